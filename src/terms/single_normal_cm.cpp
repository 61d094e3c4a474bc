// terms/single_normal_cm.cpp -- the single normal term with missing values:
// priors, builder, approximations, re-estimation, equivalence and influence.
// The normal part (priors, estimates, divergence) is that of the complete-data
// term; this file adds the probability of a known value. Parameters are
// stored as floats, the arithmetic between them is double.
#include "terms/single_normal_cm.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/containers.h"
#include "frame/output.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "terms/numeric.h"
#include "terms/single_multinomial.h"
#include "terms/single_normal_cn.h"

namespace vandrel {

namespace {
constexpr double PI = 3.141592653589793;
// sqrt of twice FLOAT_MIN: below this many prior sigmas a mean offset is 0.
constexpr double TWICE_FLOAT_MIN = 2.3509888e-38;
// Smallest known weight the normal part of the marginal is evaluated at;
// a smaller one is raised to it and the marginal scaled down by the ratio.
constexpr double MIN_KNOWN_WT = 1.5750000000000002;
constexpr double FLOAT_MIN_EXACT = 1.1754943508222875e-38;  // 2^-126, the smallest normal float
}  // namespace

priors_DS build_sn_cm_priors(database_DS d_base, att_DS a) {
  const priors_DS p =
      build_normal_priors(a,
                          "          single_normal_cm is faulty due to large error-to-range\n"
                          "          ratio on sigma priors.\n",
                          "          single_normal_cm is faulty due to a range or error\n"
                          "          beyond single precision on sigma priors.\n");
  // known_prior = (0.5 + known values) / (1 + cases): the Beta(1/2, 1/2) mean
  p->known_prior = static_cast<float>((0.5 + a->r_statistics->count) / (1.0 + d_base->n_data));
  return p;
}

void single_normal_cm_model_term_builder(model_DS m, term_DS t, int n_term) {
  const int a = first_term_att(t, "single_normal_cm", n_term);
  const att_DS attribute = m->database->att_info[static_cast<std::size_t>(a)];
  const float delta = attribute->error;
  if (!att_type_allowed_p("single_normal_cm", attribute)) {
    safe_fprintf(stderr, __func__,
                 "Attribute %d: \"%s\" not one of those allowed for single_normal_cm terms.\n", a,
                 attribute->dscrp);
  }
  if (attribute->missing == 0) {
    attribute->warnings_and_errors->model_expander_warnings.emplace_back(
        "            using single_normal_cm model on att which has NO missing values\n");
  }
  // Only the first attribute would be modelled, the others silently not.
  if (t->n_atts > 1) {
    safe_fprintf(stderr, __func__,
                 "Attribute %d: \"%s\":  attempting to use single_normal_cm model in a \n"
                 "          non-singleton attribute set\n",
                 a, attribute->dscrp);
    add_term_expander_error(m, t,
                            "          attempting to use single_normal_cm model in a \n"
                            "          non-singleton attribute set\n");
  }
  // Without a positive error there is no variance floor and log_att_delta
  // is that of an error of 1: classes would collapse onto single values.
  // A NaN error (the log transform of a relative error below -1) is not
  // positive either, and would make every score NaN.
  if (!(delta > 0.0f)) {
    safe_fprintf(
        stderr, __func__,
        "Attribute %d: \"%s\", attempting to use single_normal_cm model with non-positive error value %f.\n",
        a, attribute->dscrp, double(delta));
    char text[FXLSTR_LEN];
    safe_sprintf(
        text, sizeof text, __func__,
        "          attempting to use single_normal_cm model with non-positive error value %f.\n",
        double(delta));
    attribute->warnings_and_errors->model_expander_errors.emplace_back(text);
  }
  const tparm_DS tparm = build_normal_tparm(t, n_term, attribute);
  tparm->tppt = SN_CM;
  const priors_DS p = build_sn_cm_priors(m->database, attribute);
  set_normal_prior_fields(&tparm->sn_cm, p);
  tparm->sn_cm.prior_known_prior = p->known_prior;
  store_term_priors(m, n_term, p);
  store_term_tparm(t, tparm);
}

double single_normal_cm_update_l_approx(const new_term_params* tparm) {
  const sn_cm_param& p = tparm->sn_cm;
  const double w = double(tparm->w_j);
  const double k = double(p.known_wt);
  const float d = static_cast<float>(double(p.weighted_mean) - double(p.mean));
  const double d2 = std::fabs(double(d)) > std::sqrt(FLOAT_MIN) ? double(d) * double(d) : 0.0;
  const float t2 =
      static_cast<float>(-0.5 * k * (d2 + double(p.weighted_var)) / double(p.variance));
  return (w - k) * double(p.unknown_log_prob) + k * double(p.known_log_prob) +
         k * (double(tparm->log_delta) - double(static_cast<float>(std::log(double(p.sigma))))) +
         double(t2);
}

double single_normal_cm_update_m_approx(const new_term_params* tparm) {
  const sn_cm_param& p = tparm->sn_cm;
  const double w = double(tparm->w_j);
  const double k = double(p.known_wt);
  const double t = k > MIN_KNOWN_WT ? k : double(static_cast<float>(1.575));
  const double scale = t == k ? 1.0 : double(static_cast<float>(k / t));
  const float d = static_cast<float>(double(p.weighted_mean) - double(p.prior_mean_mean));
  const double mean_term =
      double(static_cast<float>(std::sqrt(TWICE_FLOAT_MIN))) * double(p.prior_mean_sigma) <
              std::fabs(double(d))
          ? double(static_cast<float>(-0.5 * (double(d) / double(p.prior_mean_sigma)) *
                                      (double(d) / double(p.prior_mean_sigma))))
          : 0.0;
  // Known-or-missing split under Beta(1/2, 1/2), log_pi = -log pi:
  //   -log Gamma(1 + w) - log pi + log Gamma(w - t + 1/2) + log Gamma(t + 1/2)
  // then the normal part over the known weight t:
  //   log Gamma((t - 1) / 2) + mean_term + t log delta - (t / 2) log(pi t)
  //   - ((t - 1) / 2) log(weighted_var) + prior_sigmas_term
  return scale * (-log_gamma(1.0 + w, 0) + double(tparm->log_pi) + log_gamma(w - t + 0.5, 0) +
                  log_gamma(t + 0.5, 0) + log_gamma((t - 1.0) * 0.5, 0) + mean_term +
                  t * double(tparm->log_att_delta) - 0.5 * t * std::log(PI * t) -
                  0.5 * (t - 1.0) * std::log(std::max(double(p.weighted_var), FLOAT_MIN)) +
                  double(p.prior_sigmas_term));
}

void single_normal_cm_update_params(new_term_params* tparm, int known_parms_p) {
  sn_cm_param& p = tparm->sn_cm;
  if (tparm->class_wt > 0.0f && tparm->collect == 1) {
    single_normal_cm_take_moments(tparm, class_moments(tparm, p.mean, p.prior_mean_mean));
  }
  if (tparm->class_wt <= 0.0f) {
    p.known_wt = 0.0f;
    p.weighted_mean = p.prior_mean_mean;
    p.weighted_var = p.prior_mean_var;
  }
  if (known_parms_p == 1) return;
  // known_prob = (known_prior + known_wt) / (class_wt + 1), kept inside (0, 1)
  const double w1 = double(static_cast<float>(double(tparm->class_wt) + 1.0));
  double known_prob = (double(p.prior_known_prior) + double(p.known_wt)) / w1;
  if (known_prob <= FLOAT_MIN) known_prob = FLOAT_MIN_EXACT;
  p.known_prob = static_cast<float>(known_prob);
  p.known_log_prob = static_cast<float>(std::log(known_prob));
  double unknown_prob = 1.0 - known_prob;
  if (unknown_prob < FLOAT_MIN) unknown_prob = FLOAT_MIN;
  p.unknown_log_prob = static_cast<float>(std::log(unknown_prob));
  estimate_normal(&p, tparm->class_wt);
}

void single_normal_cm_take_moments(new_term_params* tparm, const weighted_moments& wm) {
  sn_cm_param& p = tparm->sn_cm;
  if (wm.known == 0.0f) {
    p.known_wt = 0.0f;
    p.weighted_mean = p.prior_mean_mean;
    p.weighted_var = p.prior_mean_var;
  } else {
    p.known_wt = wm.known;
    p.weighted_mean = wm.mean;
    p.weighted_var = static_cast<float>(std::max(
        double(p.prior_sigma_min_2), std::min(double(p.prior_sigma_max_2), double(wm.variance))));
    p.skewness = wm.skewness;
    p.kurtosis = wm.kurtosis;
  }
}

int single_normal_cm_class_equivalence(const new_term_params* tparm1, const new_term_params* tparm2,
                                       double sigma_ratio) {
  return normal_means_equivalent_p(tparm1->sn_cm, tparm2->sn_cm, sigma_ratio);
}

void sn_cm_params_influence_fn(model_DS m, const new_term_params* tparm, int term_index,
                               int /*n_att*/, float* v, float* class_mean, float* class_sigma,
                               float* class_known_prob, float* global_mean, float* global_sigma,
                               float* global_known_prob) {
  const sn_cm_param& p = tparm->sn_cm;
  const sn_cm_param& g = model_global_tparms(m)[static_cast<std::size_t>(term_index)]->sn_cm;
  *class_known_prob = p.known_prob;
  *global_known_prob = g.known_prob;
  // kp (divergence of the known values' normals) + the divergence of the
  // Bernoulli of known-or-missing
  const double kp = double(p.known_prob);
  const double normal = normal_influence(p, g, class_mean, class_sigma, global_mean, global_sigma);
  const double known = (double(p.known_log_prob) - double(g.known_log_prob)) * kp;
  const float unknown =
      static_cast<float>((1.0 - kp) * (double(p.unknown_log_prob) - double(g.unknown_log_prob)));
  *v = static_cast<float>((known + double(unknown)) + double(static_cast<float>(kp * normal)));
}

}  // namespace vandrel
