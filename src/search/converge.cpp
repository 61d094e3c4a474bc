// search/converge.cpp -- the convergence strategies. Each keeps only what
// its stopping test needs from the cycles of the current call: the previous
// score ("converge"), the previous per-class values ("converge_search_3"),
// or one ring of the last n values per class position ("converge_search_4").
// Values are kept by class position: when a cycle removes an empty class the
// later ones move down, and a position is then compared with what held it
// before, which reads as a large change.
#include "search/converge.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

[[nodiscard]] inline float f32(double x) { return static_cast<float>(x); }

// The cycle counter of a trial: it goes on from the checkpoint's count
// when checkpointing is on, so a resumed trial keeps its limits.
[[nodiscard]] int first_cycle_count(const classification* clsf) {
  return G_checkpoint_file.empty() ? 0 : clsf->checkpoint->current_cycle;
}

// The counts stop at the largest int: a trial whose count gets there is past
// any max_cycles and ends, and its checkpoint still reads back.
void count_cycle(clsf_DS clsf, int* counter) {
  *counter = saturate_count(static_cast<long long>(*counter) + 1);
  if (!G_checkpoint_file.empty()) {
    clsf->checkpoint->current_cycle =
        saturate_count(static_cast<long long>(clsf->checkpoint->current_cycle) + 1);
  }
}

// r_j = log_a_w_s_h_j / w_j of each class: the class's approximate log
// marginal per unit of class weight.
void class_values(const classification* clsf, std::vector<double>* values) {
  values->resize(static_cast<std::size_t>(clsf->n_classes));
  for (int j = 0; j < clsf->n_classes; ++j) {
    const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
    (*values)[static_cast<std::size_t>(j)] = c->log_a_w_s_h_j / double(c->w_j);
  }
}

void finish(const char* tag, int counter, int converge_print_p, std::FILE* log_file_fp,
            std::FILE* stream) {
  if (converge_print_p) to_screen_and_log_file("\n", log_file_fp, stream, 1);
  to_screen_and_log_file(format_text(" [%s: cycles %d]", tag, counter), log_file_fp, stream, 1);
}

}  // namespace

int converge(clsf_DS clsf, int n_average, double halt_range, double halt_factor,
             double delta_factor, int min_cycles, int max_cycles, int converge_print_p,
             std::FILE* log_file_fp, std::FILE* stream, const converge_services& services) {
  const float hr = f32(halt_range * delta_factor);
  const float hf = f32(halt_factor * delta_factor);
  int counter = first_cycle_count(clsf);
  int n_no_change = 0;
  int complete = 1;
  float previous_ln_p = 0.0f;
  int have_previous_p = 0;
  do {
    const float ln_p = f32(services.cycle(clsf, stream, 1));
    // A score that rose by less than the threshold, or fell, is no change.
    const float scaled = f32(double(hf) * -double(ln_p));
    if (have_previous_p == 1) {
      const float threshold = std::max(hr, scaled);
      if (f32(double(ln_p) - double(previous_ln_p)) < threshold) {
        ++n_no_change;
      } else {
        n_no_change = 0;
      }
    }
    previous_ln_p = ln_p;
    have_previous_p = 1;
    count_cycle(clsf, &counter);
    if (converge_print_p) {
      to_screen_and_log_file(
          format_text("\ncnt %d n_cls %d no_chng %d ln_p %.3f h_rng %.3f, h_fact*(-ln_p) %.3f",
                      counter, clsf->n_classes, n_no_change, double(ln_p), double(hr),
                      double(scaled)),
          log_file_fp, stream, 1);
    }
    if (services.quit_requested() == 1) {
      complete = 0;
      break;
    }
  } while (counter < max_cycles && (counter < min_cycles || n_no_change < n_average));
  finish("c", counter, converge_print_p, log_file_fp, stream);
  return complete;
}

int converge_search_3(clsf_DS clsf, double rel_delta_range, int min_cycles, int max_cycles,
                      int n_average, int converge_print_p, std::FILE* log_file_fp,
                      std::FILE* stream, const converge_services& services) {
  if (rel_delta_range < 0.0) user_error("converge_search_3 called with rel_delta_range < 0.0\n");
  int counter = first_cycle_count(clsf);
  int n_no_change = 0;
  int complete = 1;
  // The first previous values are those of the classification as it stands.
  std::vector<double> previous;
  std::vector<double> current;
  class_values(clsf, &previous);
  do {
    count_cycle(clsf, &counter);
    const double ln_p = services.cycle(clsf, stream, 1);
    class_values(clsf, &current);
    double diff = 0.0;
    for (std::size_t j = 0; j < current.size(); ++j) {
      // A position that held no class before counts as a large change.
      const double change =
          j < previous.size() ? std::fabs(current[j] - previous[j]) : HUGE_VAL;
      diff = std::max(diff, change);
    }
    std::swap(previous, current);
    if (counter > 1 && diff < rel_delta_range) {
      ++n_no_change;
    } else {
      n_no_change = 0;
    }
    if (converge_print_p) {
      to_screen_and_log_file(
          format_text("\ncnt %d, n_class %d, range %.4f, diff %.4f, ln_p %.4f, n_no_chng %d",
                      counter, clsf->n_classes, rel_delta_range, diff, ln_p, n_no_change),
          log_file_fp, stream, 1);
    }
    if (services.quit_requested() == 1) {
      complete = 0;
      break;
    }
  } while (counter < min_cycles || (n_no_change < n_average && counter < max_cycles));
  finish("cs-3", counter, converge_print_p, log_file_fp, stream);
  return complete;
}

int converge_search_4(clsf_DS clsf, int min_cycles, int max_cycles, double cs4_delta_range,
                      int sigma_beta_n_values, int converge_print_p, std::FILE* log_file_fp,
                      std::FILE* stream, const converge_services& services) {
  const int n = sigma_beta_n_values;
  if (n < 2) user_error("converge_search_4 called with sigma_beta_n_values < 2\n");
  int counter = first_cycle_count(clsf);
  // The call ends by cycle max(min_cycles, max_cycles), after at least one
  // cycle, so a window longer than the cycles left is never filled and never
  // tested: it gets a ring of one place, not one sized by a value that may
  // be as large as an int.
  const int max_written = std::max(std::max(min_cycles, max_cycles) - counter, 1);
  const int testable_p = n <= max_written ? 1 : 0;
  const std::size_t window = testable_p == 1 ? static_cast<std::size_t>(n) : 1;
  // Cycles 0 .. n - 1 of the window: x_bar = (n - 1) / 2 and
  // Sxx = (1/n) sum (x_bar - k)^2 = (n^2 - 1) / 12.
  const double x_bar = double(n - 1) / 2.0;
  double sxx = 0.0;
  if (testable_p == 1) {
    for (int k = 0; k < n; ++k) sxx += (x_bar - k) * (x_bar - k);
    sxx /= double(n);
  }

  // One ring per class position, written at a common position.
  std::vector<std::vector<double>> rings(static_cast<std::size_t>(clsf->n_classes),
                                         std::vector<double>(window, 0.0));
  std::vector<double> y(window, 0.0);
  std::vector<double> values;
  std::size_t write_position = 0;
  int n_written = 0;
  int complete = 1;
  for (;;) {
    count_cycle(clsf, &counter);
    const double ln_p = services.cycle(clsf, stream, 1);
    class_values(clsf, &values);
    // Classes never grow during convergence; the guard keeps a ring for
    // every position whatever the cycle did.
    if (rings.size() < values.size()) rings.resize(values.size(), std::vector<double>(window, 0.0));
    for (std::size_t j = 0; j < values.size(); ++j) rings[j][write_position] = values[j];
    write_position = (write_position + 1) % window;
    ++n_written;

    int tested_p = 0;
    int all_in_noise_p = 1;
    int n_in_noise = 0;
    if (testable_p == 1 && n_written >= n) {
      tested_p = 1;
      for (std::size_t j = 0; j < values.size(); ++j) {
        // y_0 .. y_{n-1}: the ring from oldest to newest.
        for (std::size_t k = 0; k < window; ++k) y[k] = rings[j][(write_position + k) % window];
        double y_bar = 0.0;
        double y_variance = 0.0;
        mean_and_variance(y.data(), n, &y_bar, &y_variance);
        double sxy = 0.0;
        for (std::size_t k = 0; k < window; ++k) sxy += (double(k) - x_bar) * (y[k] - y_bar);
        // The least-squares change of r_j per cycle over the window.
        const double beta = (sxy / double(n)) / sxx;
        const int in_noise_p = std::fabs(beta) < cs4_delta_range ? 1 : 0;
        if (in_noise_p == 1) {
          ++n_in_noise;
        } else {
          all_in_noise_p = 0;
        }
        if (converge_print_p) {
          double syy = 0.0;
          for (std::size_t k = 0; k < window; ++k) syy += (y[k] - y_bar) * (y[k] - y_bar);
          // Residual variance about the line; 0.9090... = 1 / 1.1.
          const double sigma_2 =
              (syy / double(n) - (sxy / double(n)) * (sxy / double(n)) / sxx) *
              0.9090909090909091;
          const double beta_2 = beta * beta;
          to_screen_and_log_file(
              format_text("\n   n_cls %d, s^2/b^2 %.4f, beta %.4f, range %.4f, in_n %d",
                          static_cast<int>(j), beta_2 == 0.0 ? 0.0 : sigma_2 / beta_2,
                          std::fabs(beta), cs4_delta_range, in_noise_p),
              log_file_fp, stream, 1);
        } else if (in_noise_p == 0) {
          break;  // one class out of noise decides this cycle
        }
      }
    }
    if (converge_print_p) {
      to_screen_and_log_file(
          format_text("\ncnt %d, num_cls %d, ln_p %.4f, n_in_noise %d, range %.4f, "
                      "s_b_n_vals %d, h %d",
                      counter, clsf->n_classes, ln_p, n_in_noise, cs4_delta_range, n, 0),
          log_file_fp, stream, 1);
    }
    if (services.quit_requested() == 1) {
      complete = 0;
      break;
    }
    if (counter < min_cycles) continue;
    if (tested_p == 1 && all_in_noise_p == 1) break;  // converged
    if (counter >= max_cycles) break;
  }
  finish("cs-4", counter, converge_print_p, log_file_fp, stream);
  return complete;
}

}  // namespace vandrel
