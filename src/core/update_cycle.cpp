// core/update_cycle.cpp -- the update cycle: case weights from the class
// parameters, removal of empty classes, parameters from the weights, and the
// score. The weight update is the innermost loop of the program (cases x
// classes x terms): before the case loop each class's terms are laid out in
// one contiguous table of the few values their log likelihoods read, so the
// loop neither allocates nor follows pointers into the term records. The
// table's arithmetic is that of the term families' log likelihoods, term for
// term, with the same roundings and the same order of additions as the
// dispatcher log_likelihood_fn; a class with a term the table does not
// cover goes through log_likelihood_fn itself. Likewise the parameter
// update lets a class that holds few of the cases gather its statistics
// over those cases alone, which gives the same sums in the same order.
#include "core/update_cycle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "frame/clock.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "model/term_params.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

// Starting value of a running maximum of log probabilities (and the cutoff
// that cuts nothing): about -2^127, a finite float.
constexpr double START_MAX = -1.70141175e38;
// Running maximum of the case weights: just below 0, so that class 0 wins
// when every weight is 0.
constexpr double START_MAX_WT = -1.1754943508222875e-38;
// Lower bound of the tolerance ratio before its log is taken (an inherited
// value, about 2^-53).
constexpr double TOLERANCE_FLOOR = 1.1102230246255157e-16;
// log w_j of a class whose weight is exactly 0: ln(FLOAT_MIN) + 0.00001,
// about -87.3365347, finite so that later sums stay finite.
const float LOG_EMPTY_WEIGHT = static_cast<float>(std::log(FLOAT_MIN) + 0.00001);
// Smallest class weight, and the share of the cases below which a class is
// empty (N x 0.001 / J).
constexpr float MIN_CLASS_WT_FLOOR = 2.1f;
constexpr double CLASS_WT_FRACTION = 0.001;

// The term kinds the case loop evaluates from its table.
enum STEP_KIND { STEP_SN_CN, STEP_SN_CM, STEP_SM };

// One term of one class, as the case loop reads it. The float parameters
// are held widened to double (exactly), so the loop does not convert them.
struct term_step {
  STEP_KIND kind = STEP_SN_CN;
  int n_att = 0;                     // attribute read from the case
  double log_delta = 0.0;            // normal terms
  double mean = 0.0;                 // normal terms
  double inv_variance = 0.0;         // normal terms
  double log_variance = 0.0;         // normal terms
  double known_log_prob = 0.0;       // SN_CM
  double unknown_log_prob = 0.0;     // SN_CM
  double ll_min_diff = 0.0;          // SN_CM
  const float* log_probs = nullptr;  // SM: val_log_probs of the class's record
};

// One class: its steps in the table, or the general path.
struct class_plan {
  class_DS c = nullptr;
  std::size_t first = 0;  // index of its first step
  int n_steps = 0;
  int general_p = 0;  // 1: a term outside the table, evaluate by log_likelihood_fn
};

// The table of every class of the classification, built once per call.
struct likelihood_plan {
  std::vector<term_step> steps;
  std::vector<class_plan> classes;
};

// The normal part that both normal families' records name alike.
template <class normal_param>
void take_normal_parameters(term_step* s, const normal_param& p) {
  s->mean = double(p.mean);
  s->inv_variance = double(p.inv_variance);
  s->log_variance = double(p.log_variance);
}

[[nodiscard]] likelihood_plan build_likelihood_plan(const classification* clsf) {
  likelihood_plan plan;
  plan.classes.resize(static_cast<std::size_t>(clsf->n_classes));
  for (int j = 0; j < clsf->n_classes; ++j) {
    class_plan& cp = plan.classes[static_cast<std::size_t>(j)];
    cp.c = clsf->classes[static_cast<std::size_t>(j)];
    cp.first = plan.steps.size();
    for (const tparm_DS tparm : cp.c->tparms) {
      term_step s;
      s.n_att = tparm->n_att;
      s.log_delta = double(tparm->log_delta);
      switch (tparm->tppt) {
        case SN_CN:
          s.kind = STEP_SN_CN;
          take_normal_parameters(&s, tparm->sn_cn);
          break;
        case SN_CM:
          s.kind = STEP_SN_CM;
          take_normal_parameters(&s, tparm->sn_cm);
          s.known_log_prob = double(tparm->sn_cm.known_log_prob);
          s.unknown_log_prob = double(tparm->sn_cm.unknown_log_prob);
          s.ll_min_diff = double(tparm->sn_cm.ll_min_diff);
          break;
        case SM:
          s.kind = STEP_SM;
          s.log_probs = tparm->sm.val_log_probs.data();
          break;
        case MN_CN:
        case UNKNOWN:
        case IGNORE:
        case MM_D:
        case MM_S:
          cp.general_p = 1;
          break;
      }
      plan.steps.push_back(s);
    }
    cp.n_steps = static_cast<int>(plan.steps.size() - cp.first);
  }
  return plan;
}

// The log likelihood of one term for the case x, as its family computes it,
// rounded to a float as the dispatcher adds it.
[[nodiscard]] inline float step_log_likelihood(const term_step& s, const float* x) {
  switch (s.kind) {
    case STEP_SN_CN: {
      // log_delta - ((mean - x)^2 / variance + log variance) / 2
      const double d = s.mean - double(x[s.n_att]);
      return static_cast<float>(s.log_delta - 0.5 * (d * d * s.inv_variance + s.log_variance));
    }
    case STEP_SN_CM: {
      // missing: log(1 - known_prob); known: log_delta + log(known_prob)
      // - (t + log variance) / 2, t = (mean - x)^2 / variance beyond ll_min_diff
      const float v = x[s.n_att];
      if (unknown_value_p(double(v))) return static_cast<float>(s.unknown_log_prob);
      const double d = s.mean - double(v);
      const double t = std::fabs(d) > s.ll_min_diff ? d * d * s.inv_variance : 0.0;
      return static_cast<float>(s.log_delta + s.known_log_prob - 0.5 * (t + s.log_variance));
    }
    case STEP_SM:
      return s.log_probs[static_cast<std::size_t>(static_cast<int>(x[s.n_att]))];
  }
  return 0.0f;  // not reached: every kind is handled above
}

// log_likelihood_fn(x, class, limit) for one planned class: the terms' log
// likelihoods, each rounded to a float, summed in order in a double; after
// each term but the last the sum stops once it is below limit (as a float);
// then log_pi_j is added.
[[nodiscard]] inline double class_log_likelihood(const likelihood_plan& plan, const class_plan& cp,
                                                 const float* x, double limit) {
  if (cp.general_p == 1) return log_likelihood_fn(x, cp.c, limit);
  const term_step* s = plan.steps.data() + cp.first;
  const int n = cp.n_steps;
  double sum = 0.0;
  if (n > 0) {
    const double limit_f = double(static_cast<float>(limit));
    int t = 0;
    for (; t < n - 1; ++t) {
      sum += double(step_log_likelihood(s[t], x));
      if (sum < limit_f) break;
    }
    if (t == n - 1) sum += double(step_log_likelihood(s[t], x));
  }
  return sum + double(cp.c->log_pi_j);
}

// Case weights of the classes, as read for the visiting order; a class
// without a weight for the case counts as weight 0 there.
struct class_weights {
  std::vector<const float*> rows;
  std::vector<std::size_t> sizes;
};

[[nodiscard]] class_weights gather_weights(const class_DS* classes, int n_classes) {
  class_weights w;
  for (int j = 0; j < n_classes; ++j) {
    w.rows.push_back(classes[j]->wts.data());
    w.sizes.push_back(classes[j]->wts.size());
  }
  return w;
}

[[nodiscard]] inline int most_probable_class(const class_weights& w, int i) {
  const auto n = static_cast<std::size_t>(i);
  double max_wt = START_MAX_WT;
  int best = 0;
  for (std::size_t j = 0; j < w.rows.size(); ++j) {
    const double wt = n < w.sizes[j] ? double(w.rows[j][n]) : 0.0;
    if (wt > max_wt) {
      max_wt = wt;
      best = static_cast<int>(j);
    }
  }
  return best;
}

// The class visited k-th: j_max first, class 0 in j_max's place, the others
// in order.
[[nodiscard]] inline int visited_class(int k, int j_max) {
  if (k == 0) return j_max;
  return k == j_max ? 0 : k;
}

// The rows and weights of the cases of positive weight of one class, in
// case order. The families' collection skips every case of weight 0 or
// less, so over these rows it adds the same values in the same order as
// over all the cases, and gives the same statistics to the last bit.
struct active_cases {
  std::vector<int> cases;  // their numbers
  std::vector<float> rows;
  std::vector<float> wts;
};

// When the class holds at most half the cases and all its terms are single
// terms, gathers those cases and has every term collect its weighted
// statistics over them (known_parms_p 1 for the family: statistics only);
// the result is 1. Otherwise nothing is done and the result is 0.
[[nodiscard]] int collect_over_active_cases(class_DS c, const database* d_base,
                                            active_cases* active) {
  const int n_data = d_base->n_data;
  if (c->wts.size() != static_cast<std::size_t>(n_data)) return 0;
  for (const tparm_DS tparm : c->tparms)
    if (tparm->tppt != SM && tparm->tppt != SN_CM && tparm->tppt != SN_CN) return 0;
  // First the case numbers, without a branch per case, then the rows by
  // number: the loads of the rows do not wait on one another.
  active->cases.resize(c->wts.size());
  int n_active = 0;
  for (int i = 0; i < n_data; ++i) {
    active->cases[static_cast<std::size_t>(n_active)] = i;
    n_active += c->wts[static_cast<std::size_t>(i)] > 0.0f ? 1 : 0;
  }
  if (n_active > n_data / 2) return 0;
  const auto row_length = static_cast<std::size_t>(d_base->row_length);
  active->rows.resize(static_cast<std::size_t>(n_active) * row_length);
  active->wts.resize(static_cast<std::size_t>(n_active));
  for (std::size_t k = 0; k < static_cast<std::size_t>(n_active); ++k) {
    const int i = active->cases[k];
    const float* row = datum_row(d_base, i);
    float* to_row = active->rows.data() + k * row_length;
    for (std::size_t a = 0; a < row_length; ++a) to_row[a] = row[a];
    active->wts[k] = c->wts[static_cast<std::size_t>(i)];
  }
  for (const tparm_DS tparm : c->tparms) {
    tparm->collect = 1;
    tparm->data = active->rows.data();
    tparm->data_stride = d_base->row_length;
    tparm->n_data = n_active;
    tparm->wts = active->wts.data();
    tparm->class_wt = c->w_j;
    switch (tparm->tppt) {
      case SM:
        single_multinomial_update_params(tparm, 1);
        break;
      case SN_CM:
        single_normal_cm_update_params(tparm, 1);
        break;
      case SN_CN:
        single_normal_cn_update_params(tparm, 1);
        break;
      case MN_CN:
      case UNKNOWN:
      case IGNORE:
      case MM_D:
      case MM_S:
        break;  // not reached: such a class was sent the other way above
    }
  }
  return 1;
}

}  // namespace

float min_class_wt_for(int n_data, int n_classes) {
  const double wt = double(n_data) * CLASS_WT_FRACTION / double(n_classes);
  return wt < double(MIN_CLASS_WT_FLOOR) ? MIN_CLASS_WT_FLOOR : static_cast<float>(wt);
}

double log_tolerance() {
  return std::log(std::max(double(G_likelihood_tolerance_ratio), TOLERANCE_FLOOR));
}

double base_cycle(clsf_DS clsf, std::FILE* stream, int converge_cycle_p) {
  update_wts(clsf, clsf);
  delete_null_classes(clsf);
  update_parameters(clsf);
  update_approximations(clsf);
  if (!G_checkpoint_file.empty() && converge_cycle_p == 1 && clsf->n_classes > 1 &&
      get_universal_time() - G_last_checkpoint_written > G_min_checkpoint_period) {
    checkpoint_clsf(clsf);
  }
  if (converge_cycle_p == 1 && stream != nullptr) safe_fprintf(stream, __func__, ".");
  std::fflush(stream);  // with no stream, every open output stream
  return clsf->log_a_x_h;
}

void update_wts(clsf_DS training_clsf, clsf_DS test_clsf) {
  const int n_classes = training_clsf->n_classes;
  if (n_classes == 0) internal_error("ERROR: update_weights called without any classes\n");
  if (test_clsf->n_classes != n_classes) {
    internal_error("ERROR: update_weights: %d classes receive the weights of %d\n",
                   test_clsf->n_classes, n_classes);
  }
  const database* d_base = test_clsf->database;
  const int n_data = d_base->n_data;
  const double log_tol = log_tolerance();
  const auto n_j = static_cast<std::size_t>(n_classes);

  // Working arrays, once per call. Each receiving class holds one weight per
  // case of the data it receives; that is settled before the previous
  // weights are read, which may be the same arrays.
  std::vector<float*> receiving(n_j);
  for (std::size_t j = 0; j < n_j; ++j) {
    class_record* c = test_clsf->classes[j];
    if (c->wts.size() != static_cast<std::size_t>(n_data)) {
      c->wts.assign(static_cast<std::size_t>(n_data), 0.0f);
      c->num_wts = n_data;
    }
    receiving[j] = c->wts.data();
  }
  const likelihood_plan plan = build_likelihood_plan(training_clsf);
  const class_weights prior_wts = gather_weights(training_clsf->classes.data(), n_classes);
  std::vector<double> log_l(n_j);  // l_j of the case
  std::vector<double> prob(n_j);   // p_j of the case
  std::vector<double> class_wt(n_j, 0.0);
  double log_p_total = 0.0;

  for (int i = 0; i < n_data; ++i) {
    const float* x = datum_row(d_base, i);
    const int j_max = most_probable_class(prior_wts, i);
    double max = START_MAX;
    double cutoff = START_MAX;  // cuts nothing
    int best = j_max;           // stays so only if no likelihood exceeds START_MAX
    for (int k = 0; k < n_classes; ++k) {
      const int j = visited_class(k, j_max);
      const double l =
          class_log_likelihood(plan, plan.classes[static_cast<std::size_t>(j)], x, cutoff);
      log_l[static_cast<std::size_t>(j)] = l;
      if (l > max) {
        max = l;
        cutoff = max + log_tol;
        best = j;
      }
    }
    // p_best = 1; another class's p_j = exp(l_j - max) above the cutoff,
    // else exactly 0; s = 1 + the other p_j in class order.
    double s = 1.0;
    int others_p = 0;
    for (std::size_t j = 0; j < n_j; ++j) {
      if (static_cast<int>(j) == best) {
        prob[j] = 1.0;
      } else if (log_l[j] > cutoff) {
        prob[j] = safe_exp(log_l[j] - max);
        s += prob[j];
        if (prob[j] > 0.0) others_p = 1;
      } else {
        prob[j] = 0.0;
      }
    }
    if (others_p == 1) {
      log_p_total += max + std::log(s);
      for (std::size_t j = 0; j < n_j; ++j)
        if (prob[j] > 0.0) prob[j] /= s;
    } else {
      log_p_total += max;
    }
    for (std::size_t j = 0; j < n_j; ++j) {
      const float wt = static_cast<float>(prob[j]);
      receiving[j][i] = wt;
      class_wt[j] += double(wt);
    }
  }

  training_clsf->log_p_x_h_pi_theta = log_p_total;
  for (std::size_t j = 0; j < n_j; ++j) {
    class_record* c = training_clsf->classes[j];
    c->w_j = static_cast<float>(class_wt[j]);
    c->log_w_j = c->w_j == 0.0f ? LOG_EMPTY_WEIGHT : static_cast<float>(std::log(double(c->w_j)));
  }
}

int most_probable_class_for_datum_i(int i, const class_DS* classes, int n_classes) {
  return most_probable_class(gather_weights(classes, n_classes), i);
}

int delete_null_classes(clsf_DS clsf) {
  const float min_wt = std::max(MIN_CLASS_WT_FLOOR, clsf->min_class_wt);
  const int max_n_classes = clsf_DS_max_n_classes(clsf);
  int n_removed = 0;
  std::size_t j = 0;
  while (j < clsf->classes.size()) {
    const class_DS c = clsf->classes[j];
    if (c->w_j <= min_wt && c->known_parms_p != 1) {
      store_class_DS(c, max_n_classes);
      clsf->classes.erase(clsf->classes.begin() + static_cast<std::ptrdiff_t>(j));
      ++n_removed;
    } else {
      ++j;
    }
  }
  clsf->n_classes = static_cast<int>(clsf->classes.size());
  return n_removed;
}

void update_parameters(clsf_DS clsf) {
  const int n_classes = clsf->n_classes;
  const database_DS d_base = clsf->database;
  clsf->min_class_wt = min_class_wt_for(d_base->n_data, n_classes);
  active_cases active;  // reused by every class
  for (const class_DS c : clsf->classes) {
    // A class that holds at most half the cases collects its statistics
    // over its own cases alone, and then re-estimates from them.
    if (collect_over_active_cases(c, d_base, &active) == 1) {
      update_params_fn(c, n_classes, d_base, 0);
    } else {
      update_params_fn(c, n_classes, d_base, 1);
    }
  }
}

void update_approximations(clsf_DS clsf) {
  const int n_classes = clsf->n_classes;
  const double n_data = double(clsf->database->n_data);
  const double j = double(n_classes);
  const double c = -1.0 / j;
  // A = log Gamma(J - 1) - log Gamma(J + N - 1) - J log Gamma(1 + c), or
  // -log Gamma(N) for one class
  double a = n_classes == 1 ? -log_gamma(n_data, 0)
                            : log_gamma(j - 1.0, 0) - log_gamma(j + n_data - 1.0, 0) -
                                  j * log_gamma(1.0 + c, 0);
  double sum_l = 0.0;
  for (const class_DS cl : clsf->classes) {
    sum_l += update_l_approx_fn(cl);
    const double m = update_m_approx_fn(cl);
    a += m + log_gamma(double(cl->w_j) + 1.0 + c, 0);
  }
  a += log_gamma(j + 1.0, 0);
  // log marginal of the completed data, corrected by the log probability of
  // the real data less that of the completed data
  clsf->log_a_x_h = a + clsf->log_p_x_h_pi_theta - sum_l;
}

void update_ln_p_x_pi_theta(clsf_DS clsf, int no_change) {
  const int n_classes = clsf->n_classes;
  if (n_classes == 0) internal_error("ERROR: update_ln_p_x_pi_theta called without any classes\n");
  const database* d_base = clsf->database;
  const double log_tol = log_tolerance();
  const auto n_j = static_cast<std::size_t>(n_classes);
  const likelihood_plan plan = build_likelihood_plan(clsf);
  const class_weights prior_wts = gather_weights(clsf->classes.data(), n_classes);
  std::vector<double> log_l(n_j);
  double log_p_total = 0.0;

  for (int i = 0; i < d_base->n_data; ++i) {
    const float* x = datum_row(d_base, i);
    const int j_max = most_probable_class(prior_wts, i);
    double max = START_MAX;
    int best = j_max;
    for (int k = 0; k < n_classes; ++k) {
      const int j = visited_class(k, j_max);
      const double l =
          class_log_likelihood(plan, plan.classes[static_cast<std::size_t>(j)], x, max + log_tol);
      log_l[static_cast<std::size_t>(j)] = l;
      if (l > max) {
        max = l;
        best = j;
      }
    }
    double s = 1.0;
    for (std::size_t j = 0; j < n_j; ++j) {
      if (static_cast<int>(j) != best && log_l[j] - max > log_tol) s += safe_exp(log_l[j] - max);
    }
    log_p_total += max + std::log(s);
  }
  if (no_change == 0) clsf->log_p_x_h_pi_theta = log_p_total;
}

}  // namespace vandrel
