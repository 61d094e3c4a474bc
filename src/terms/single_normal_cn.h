// terms/single_normal_cn.h -- the "single_normal_cn" term: one real attribute
// without missing values modelled in a class by a normal distribution; a
// value's probability is the density times the measurement error delta.
// Mean and variance get priors built from the attribute's global statistics.
#pragma once

#include "frame/vandrel.h"

namespace vandrel {

// Priors of one single normal term, kept in the model's priors at the term's
// index. Owned by the model.
struct priors {
  float known_prior = 0.0f;  // prior probability that a value is known (missing-values term)
  float sigma_min = 0.0f;    // 5 delta
  float sigma_max = 0.0f;    // max(half the range, sigma_min)
  float mean_mean = 0.0f;    // the attribute's global mean
  float mean_sigma = 0.0f;   // prior deviation of the class mean
  float mean_var = 0.0f;     // mean_sigma squared
  float minus_log_log_sigmas_ratio = 0.0f;
  float minus_log_mean_sigma = 0.0f;
};

// The sn_cn member of a term-parameter record.
struct sn_cn_param {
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
};

[[nodiscard]] priors_DS build_sn_cn_priors(att_DS a);
void free_priors_DS(priors_DS p);
void single_normal_cn_model_term_builder(model_DS m, term_DS t, int n_term);
[[nodiscard]] double single_normal_cn_log_likelihood(const new_term_params* tparm);
[[nodiscard]] double single_normal_cn_update_l_approx(const new_term_params* tparm);
[[nodiscard]] double single_normal_cn_update_m_approx(const new_term_params* tparm);
void single_normal_cn_update_params(new_term_params* tparm, int known_parms_p);
[[nodiscard]] int single_normal_cn_class_equivalence(const new_term_params* tparm1,
                                                     const new_term_params* tparm2,
                                                     double sigma_ratio);
void sn_cn_params_influence_fn(model_DS m, const new_term_params* tparm, int term_index,
                               int n_att, float* v, float* class_mean, float* class_sigma,
                               float* global_mean, float* global_sigma);

}  // namespace vandrel
