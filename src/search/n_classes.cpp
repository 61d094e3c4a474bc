// search/n_classes.cpp -- the log-normal choice of J and the statistics of
// the progress report. Scores and log J are handled as the single-precision
// values the trials store; sums and estimates are doubles.
#include "search/n_classes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/random.h"
#include "search/trials.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

[[nodiscard]] inline float f32(double x) { return static_cast<float>(x); }

constexpr double PI = 3.141592653589793;

// The fallback J when no trial has been recorded yet (every start-list trial
// was discarded by the '~' key): the smallest real mixture.
constexpr int J_WITHOUT_TRIALS = 2;

}  // namespace

const p_z_pair cut_where_above_table[CUT_WHERE_ABOVE_TABLE_LEN] = {
    {0.5f, 0.0f},     {0.496f, 0.01f},  {0.4602f, 0.1f},  {0.4207f, 0.2f},  {0.3821f, 0.3f},
    {0.3446f, 0.4f},  {0.3085f, 0.5f},  {0.2742f, 0.6f},  {0.2420f, 0.7f},  {0.2119f, 0.8f},
    {0.1841f, 0.9f},  {0.1587f, 1.0f},  {0.1357f, 1.1f},  {0.1151f, 1.2f},  {0.0968f, 1.3f},
    {0.0808f, 1.4f},  {0.0668f, 1.5f},  {0.0548f, 1.6f},  {0.0446f, 1.7f},  {0.0359f, 1.8f},
    {0.0287f, 1.9f},  {0.0228f, 2.0f},  {0.0179f, 2.1f},  {0.0139f, 2.2f},  {0.0107f, 2.3f},
    {0.0082f, 2.4f},  {0.0062f, 2.5f},  {0.0047f, 2.6f},  {0.0035f, 2.7f},  {0.0026f, 2.8f},
    {0.0019f, 2.9f}};

int random_j_from_ln_normal(int n_tries, const search_try_DS* tries, int max_j, int explain_p,
                            std::string* n_classes_explain) {
  int n_best = 0;
  const std::vector<search_try_DS> best = safe_subseq_of_tries(tries, 0, 10, n_tries, &n_best);
  if (n_best <= 0) {
    const int j = static_cast<int>(within(1.0, J_WITHOUT_TRIALS, std::max(1, max_j)));
    if (explain_p == 1) {
      if (n_classes_explain != nullptr) {
        *n_classes_explain = format_text("as %d, since no trial has been recorded yet", j);
      }
      return 0;
    }
    return j;
  }
  // ln J of each; a J below 1 (a start-list entry of 0 or less) counts as 1,
  // so the log stays finite.
  std::vector<float> ln_j(static_cast<std::size_t>(n_best));
  for (int i = 0; i < n_best; ++i) {
    ln_j[static_cast<std::size_t>(i)] = f32(std::log(double(std::max(1, best[static_cast<std::size_t>(i)]->j_in))));
  }
  const double ln_j_avg = average(ln_j.data(), n_best);
  const double s = sigma(ln_j.data(), n_best, ln_j_avg);
  // The spread is at least ln(1 + 1.5 / J_mean), J_mean = exp(ln_j_avg), and at most 10.
  const double ln_j_sigma = within(std::log(1.0 + 1.5 * safe_exp(-ln_j_avg)), s, 10.0);
  if (explain_p == 1) {
    if (n_classes_explain != nullptr) {
      *n_classes_explain = format_text(
          "randomly from a log_normal [M-S, M, M+S] = \n [%.1f, %.1f, %.1f]",
          double(f32(safe_exp(ln_j_avg - ln_j_sigma))), double(f32(safe_exp(ln_j_avg))),
          double(f32(safe_exp(ln_j_avg + ln_j_sigma))));
    }
    return 0;
  }
  const double j = std::ceil(safe_exp(random_from_normal(ln_j_avg, ln_j_sigma)));
  // A draw far in the tail can exceed any int; the caller limits J to max_j,
  // so limiting it here first keeps the conversion defined.
  if (max_j >= 1 && j > double(max_j)) return max_j;
  return static_cast<int>(std::min(j, 2147483647.0));
}

double random_from_normal(double mean, double sigma) {
  // Each u is uniform on -1 .. 1 with variance 1/3; sqrt(0.15) t has variance 1.
  const double normalizer = G_rand_base_normalizer / 2.0;
  double t = 0.0;
  for (int i = 0; i < 20; ++i) t += double(next_random()) / normalizer - 1.0;
  return mean + sigma * std::sqrt(0.15) * t;
}

double typical_best(int n_samples, double mean, double sigma) {
  return mean + sigma * cut_where_above(1.0 / double(n_samples));
}

double cut_where_above(double percent) {
  float v = f32(interpolate(cut_where_above_table, CUT_WHERE_ABOVE_TABLE_LEN, percent));
  if (v == -1.0f) {
    v = f32(double(f32(inverse_erfc(2.0 * percent))) * double(f32(std::sqrt(2.0))));
  }
  return double(v);
}

double interpolate(const p_z_pair* table, int length, double key) {
  int i = 0;
  while (i < length && key < double(table[i].p)) ++i;
  if (i == length) return -1.0;
  const double p_i = double(table[i].p);
  const double z_i = double(table[i].z);
  if (key == p_i) return z_i;
  if (i == 0) return -1.0;
  const double p_prev = double(table[i - 1].p);
  const double z_prev = double(table[i - 1].z);
  return z_i - (z_i - z_prev) * (p_i - key) / (p_i - p_prev);
}

double inverse_erfc(double area) {
  const double accuracy = area * area;
  if (area * area >= 3.0) return 3.0;
  // The step contracts quickly for the small areas it is used on (below
  // the table's end, about 0.004). An area whose step has no real value
  // (a NaN, areas above about 1) or a step that does not settle stops the
  // loop instead of running forever; 1000 steps is far beyond what a
  // converging case needs (a handful).
  double z = 3.0;
  double z_new = approx_inverse_erfc(area, z);
  for (int step = 0; step < 1000 && std::fabs(z_new - z) > accuracy && !std::isnan(z_new);
       ++step) {
    z = z_new;
    z_new = approx_inverse_erfc(area, z);
  }
  return z_new;
}

double approx_inverse_erfc(double area, double z_try) {
  // erfc(z) ~ exp(-z^2) erfc_poly(z) / (z sqrt(pi)), solved for z.
  return std::sqrt(std::log(erfc_poly(z_try) / area / std::sqrt(PI) / z_try));
}

double erfc_poly(double z) {
  const double a = 2.0 * z * z;
  return 1.0 - 1.0 / a + 3.0 / (a * a) - 15.0 / (a * a * a);
}

void upper_end_normal_fit(const search_try_DS* tries, int n_tries, float* ln_p_avg,
                          float* ln_p_sigma) {
  std::vector<float> values(static_cast<std::size_t>(std::max(0, n_tries)));
  for (int i = 0; i < n_tries; ++i) values[static_cast<std::size_t>(i)] = f32(tries[i]->ln_p);
  randomize_list(values.data(), n_tries);
  if (n_tries <= 5) {
    const double avg = average(values.data(), n_tries);
    *ln_p_avg = f32(avg);
    *ln_p_sigma = f32(sigma(values.data(), n_tries, avg));
    return;
  }
  // The maximum of each pair in the shuffled order; an odd last value is not used.
  const int n_max = n_tries / 2;
  std::vector<float> maxima(static_cast<std::size_t>(n_max));
  for (int k = 0; k < n_max; ++k) {
    maxima[static_cast<std::size_t>(k)] =
        std::max(values[static_cast<std::size_t>(2 * k)], values[static_cast<std::size_t>(2 * k + 1)]);
  }
  const float m = f32(average(maxima.data(), n_max));
  const float s = f32(sigma(maxima.data(), n_max, double(m)));
  // The maximum of two samples of N(mu, sd) has mean mu + 0.5642 sd and
  // standard deviation 0.8256 sd: mu = m - 0.6969... s, sd = s / 0.825.
  *ln_p_avg = f32(double(m) - 0.6969696969696969 * double(s));
  *ln_p_sigma = f32(double(s) / 0.825);
}

double average(const float* list, int length) {
  if (length <= 0) internal_error("ERROR: average called for a zero length list!\n");
  double sum = 0.0;
  for (int i = 0; i < length; ++i) sum += double(list[i]);
  return sum / double(length);
}

double variance(const float* list, int length, double avg) {
  if (length < 2) return 0.0;
  float sum = 0.0f;
  for (int i = 0; i < length; ++i) {
    const double d = double(list[i]) - avg;
    sum = f32(double(sum) + d * d);
  }
  return double(sum) / double(length - 1);
}

double sigma(const float* list, int num, double ln_p_avg) {
  const double v = variance(list, num, ln_p_avg);
  return v == 0.0 ? 0.0 : std::sqrt(v);
}

int min_n_peaks(int n_dups, int n_dup_tries) {
  return vandrel::round(double(n_dup_tries) / double(1 + n_dups));
}

double avg_time_till_improve(int time_so_far, int n_peaks_seen) {
  return double(time_so_far) * double(n_peaks_seen) / double(n_peaks_seen + 1);
}

double ln_avg_p(double ln_p_avg, double ln_p_sigma) {
  return ln_p_avg + 0.5 * ln_p_sigma * ln_p_sigma;
}

double min_best_peak(int min_n_peak, double ln_p_avg, double ln_p_sigma) {
  return typical_best(min_n_peak, ln_p_avg, ln_p_sigma);
}

double next_best_delta(int n_samples, double sigma) {
  return (typical_best(2 * n_samples, 0.0, 1.0) - typical_best(n_samples, 0.0, 1.0)) * sigma;
}

double avg_improve_delta_ln_p(int n_peaks, double ln_p_sigma) {
  return next_best_delta(n_peaks, ln_p_sigma);
}

int min_time_till_best(int time_so_far, int min_n_peak, int n_peaks_seen) {
  if (n_peaks_seen <= 0) return 0;
  const double factor =
      std::max(0.0, double(min_n_peak - n_peaks_seen) / double(n_peaks_seen));
  // Limited to the int range so that a very large estimate stays defined.
  return static_cast<int>(std::min(double(time_so_far) * factor, 2147483647.0));
}

}  // namespace vandrel
