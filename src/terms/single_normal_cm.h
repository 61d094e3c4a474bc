// terms/single_normal_cm.h -- the "single_normal_cm" term: one real attribute
// that may have missing values. A class says whether a value is known (a
// Bernoulli probability under a Beta(1/2, 1/2) prior centred by the global
// fraction of known values) and gives known values a normal distribution.
#pragma once

#include "frame/vandrel.h"

namespace vandrel {

// The sn_cm member of a term-parameter record.
struct sn_cm_param {
  float known_wt = 0.0f;
  float known_prob = 0.0f;
  float known_log_prob = 0.0f;
  float unknown_log_prob = 0.0f;
  float weighted_mean = 0.0f;
  float weighted_var = 0.0f;
  float mean = 0.0f;
  float sigma = 0.0f;
  float log_sigma = 0.0f;
  float variance = 0.0f;
  float log_variance = 0.0f;
  float inv_variance = 0.0f;
  float ll_min_diff = 0.0f;
  float skewness = 0.0f;
  float kurtosis = 0.0f;
  float prior_sigma_min_2 = 0.0f;
  float prior_mean_mean = 0.0f;
  float prior_mean_sigma = 0.0f;
  float prior_sigmas_term = 0.0f;
  float prior_sigma_max_2 = 0.0f;
  float prior_mean_var = 0.0f;
  float prior_known_prior = 0.0f;
};

[[nodiscard]] priors_DS build_sn_cm_priors(database_DS d_base, att_DS a);
void single_normal_cm_model_term_builder(model_DS m, term_DS t, int n_term);
[[nodiscard]] double single_normal_cm_log_likelihood(const new_term_params* tparm);
[[nodiscard]] double single_normal_cm_update_l_approx(const new_term_params* tparm);
[[nodiscard]] double single_normal_cm_update_m_approx(const new_term_params* tparm);
void single_normal_cm_update_params(new_term_params* tparm, int known_parms_p);
[[nodiscard]] int single_normal_cm_class_equivalence(const new_term_params* tparm1,
                                                     const new_term_params* tparm2,
                                                     double sigma_ratio);
void sn_cm_params_influence_fn(model_DS m, const new_term_params* tparm, int term_index,
                               int n_att, float* v, float* class_mean, float* class_sigma,
                               float* class_known_prob, float* global_mean,
                               float* global_sigma, float* global_known_prob);

}  // namespace vandrel
