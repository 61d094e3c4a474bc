// terms/single_normal_cm.h -- the "single_normal_cm" term: one real attribute
// that may have missing values. A class says whether a value is known (a
// Bernoulli probability under a Beta(1/2, 1/2) prior centred by the global
// fraction of known values) and gives known values a normal distribution.
// The log likelihood, called for every case and class in every cycle, is
// defined here, inline, for the dispatcher.
#pragma once

#include <cmath>
#include <type_traits>

#include "frame/containers.h"
#include "frame/vandrel.h"

namespace vandrel {

// The sn_cm member of a term-parameter record.
struct sn_cm_param {
  float known_wt = 0.0f;           // weight of the class's cases whose value is known
  float known_prob = 0.0f;         // probability that a value is known
  float known_log_prob = 0.0f;     // log(known_prob)
  float unknown_log_prob = 0.0f;   // log(1 - known_prob)
  float weighted_mean = 0.0f;      // weighted mean of the known values
  float weighted_var = 0.0f;       // weighted variance of the known values, clamped
  float mean = 0.0f;               // estimated class mean
  float sigma = 0.0f;              // estimated standard deviation
  float log_sigma = 0.0f;          // log(sigma)
  float variance = 0.0f;           // estimated variance
  float log_variance = 0.0f;       // log(variance)
  float inv_variance = 0.0f;       // 1 / variance
  float ll_min_diff = 0.0f;        // smallest deviation from the mean that counts
  float skewness = 0.0f;           // from the weighted statistics (always 0)
  float kurtosis = 0.0f;           // from the weighted statistics (always 0)
  float prior_sigma_min_2 = 0.0f;  // sigma_min squared
  float prior_mean_mean = 0.0f;    // the priors' mean_mean
  float prior_mean_sigma = 0.0f;   // the priors' mean_sigma
  float prior_sigmas_term = 0.0f;  // constant of the variance prior
  float prior_sigma_max_2 = 0.0f;  // sigma_max squared
  float prior_mean_var = 0.0f;     // the priors' mean_var
  float prior_known_prior = 0.0f;  // the priors' known_prior
};

// The priors of single_normal_cn (build_sn_cn_priors) with its own
// faulty-priors text and known_prior = (0.5 + known values) / (1 + n_data).
// Owned by the caller (the model's priors).
[[nodiscard]] priors_DS build_sn_cm_priors(database_DS d_base, att_DS a);

// Builds the term's own parameter record and its priors (in the model's
// priors at n_term). No missing values is a model-expander warning of the
// attribute; a term over more than one attribute and an error of 0 or below
// are model-expander errors (also noted on standard error, like a type the
// term does not accept).
void single_normal_cm_model_term_builder(model_DS m, term_DS t, int n_term);

// (w - k) log(1 - known_prob) + k log(known_prob) + k (log_delta - log sigma)
// - k (weighted_var + d^2) / (2 variance), k = known_wt, w = w_j,
// d = weighted_mean - mean.
[[nodiscard]] double single_normal_cm_update_l_approx(const new_term_params* tparm);

// Log marginal of the class's cases: the split into known and missing values
// under the Beta(1/2, 1/2) prior, and the normal part over the known weight
// (at least 1.575, the whole then scaled by known_wt / 1.575).
[[nodiscard]] double single_normal_cm_update_m_approx(const new_term_params* tparm);

// With collect 1 and a positive class weight, the known weight, weighted
// mean and clamped variance of the known values (the prior mean and variance
// when none is known); a class of weight 0 or less gets those prior values.
// Then, unless known_parms_p is 1, the probability of a known value and the
// estimates of the normal.
void single_normal_cm_update_params(new_term_params* tparm, int known_parms_p);

// The statistics update_params keeps from the class's moments (its
// collection step, for a class of positive weight), for moments gathered
// elsewhere (weighted_moments: terms/single_normal_cn.h).
struct weighted_moments;
void single_normal_cm_take_moments(new_term_params* tparm, const weighted_moments& wm);

// 1 when |mean1 - mean2| < sigma_ratio x min(sigma1, sigma2).
[[nodiscard]] int single_normal_cm_class_equivalence(const new_term_params* tparm1,
                                                     const new_term_params* tparm2,
                                                     double sigma_ratio);

// *v = the divergence of the class's distribution over known-or-missing and
// value from the global class's, with both classes' means, sigmas and
// probabilities of a known value.
void sn_cm_params_influence_fn(model_DS m, const new_term_params* tparm, int term_index, int n_att,
                               float* v, float* class_mean, float* class_sigma,
                               float* class_known_prob, float* global_mean, float* global_sigma,
                               float* global_known_prob);

// A missing value: log(1 - known_prob). A known value x: log_delta +
// log(known_prob) - (t + log(variance)) / 2, t = (mean - x)^2 / variance, or
// 0 when |mean - x| <= ll_min_diff.
// A template over the record only because model/term_params.h includes this
// header before it defines new_term_params; every call passes one.
template <class tparm_record>
[[nodiscard]] inline double single_normal_cm_log_likelihood(const tparm_record* tparm) {
  static_assert(std::is_same_v<tparm_record, new_term_params>);
  const sn_cm_param& p = tparm->sn_cm;
  const float x = tparm->datum[tparm->n_att];
  if (unknown_value_p(double(x))) return double(p.unknown_log_prob);
  const double d = double(p.mean) - double(x);
  const double t = std::fabs(d) > double(p.ll_min_diff) ? d * d * double(p.inv_variance) : 0.0;
  return double(tparm->log_delta) + double(p.known_log_prob) - 0.5 * (t + double(p.log_variance));
}

}  // namespace vandrel
