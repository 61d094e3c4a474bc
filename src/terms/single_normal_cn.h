// terms/single_normal_cn.h -- the "single_normal_cn" term: one real attribute
// without missing values modelled in a class by a normal distribution; a
// value's probability is the density times the measurement error delta.
// Mean and variance get priors built from the attribute's global statistics.
// The log likelihood, called for every case and class in every cycle, is
// defined here, inline, for the dispatcher.
#pragma once

#include <type_traits>

#include "frame/vandrel.h"
#include "terms/numeric.h"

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
  float minus_log_log_sigmas_ratio = 0.0f;  // -log log(sigma_max / sigma_min), floored
  float minus_log_mean_sigma = 0.0f;        // -log(mean_sigma)
};

// The sn_cn member of a term-parameter record.
struct sn_cn_param {
  float weighted_mean = 0.0f;      // weighted mean of the class's cases
  float weighted_var = 0.0f;       // weighted variance, clamped to the prior bounds
  float mean = 0.0f;               // estimated class mean
  float sigma = 0.0f;              // estimated standard deviation
  float log_sigma = 0.0f;          // log(sigma)
  float variance = 0.0f;           // estimated variance
  float log_variance = 0.0f;       // log(variance)
  float inv_variance = 0.0f;       // 1 / variance
  float ll_min_diff = 0.0f;        // sqrt(FLOAT_MIN) x max(1, variance)
  float skewness = 0.0f;           // from the weighted statistics (always 0)
  float kurtosis = 0.0f;           // from the weighted statistics (always 0)
  float prior_sigma_min_2 = 0.0f;  // sigma_min squared
  float prior_mean_mean = 0.0f;    // the priors' mean_mean
  float prior_mean_sigma = 0.0f;   // the priors' mean_sigma
  float prior_sigmas_term = 0.0f;  // constant of the variance prior
  float prior_sigma_max_2 = 0.0f;  // sigma_max squared
  float prior_mean_var = 0.0f;     // the priors' mean_var
};

// Priors of a single_normal_cn term from the attribute's real statistics
// (mx, mn, mean) and its error delta. sigma_max equal to sigma_min, and a
// mean_var that is 0 or infinite as a float, are model-expander errors of
// the attribute (faulty priors). Owned by the caller
// (the model's priors); released by free_priors_DS.
[[nodiscard]] priors_DS build_sn_cn_priors(att_DS a);
void free_priors_DS(priors_DS p);

// Builds the term's own parameter record and its priors (in the model's
// priors at n_term) for the first attribute of the term. Missing values and
// an error of 0 or below are model-expander errors of the attribute, a term
// over more than one attribute one of each of its attributes (the last two
// also noted on standard error); a type the term does not accept is noted on
// standard error.
void single_normal_cn_model_term_builder(model_DS m, term_DS t, int n_term);

// w (log_delta - log_sigma) - w (weighted_var + d^2) / (2 variance), with
// d = weighted_mean - mean and w = w_j, rounded to a float.
[[nodiscard]] double single_normal_cn_update_l_approx(const new_term_params* tparm);

// Log marginal of the class's weighted cases with mean and variance
// integrated out under the priors; meaningful for w_j > 1.
[[nodiscard]] double single_normal_cn_update_m_approx(const new_term_params* tparm);

// With collect 1 and a positive class weight, the weighted mean and the
// clamped weighted variance of the known values; then, unless known_parms_p
// is 1, the estimates (also for a class of weight 0, from the last statistics).
void single_normal_cn_update_params(new_term_params* tparm, int known_parms_p);

// The statistics update_params keeps from the class's moments (its
// collection step, for a class of positive weight; reads class_wt), for
// moments gathered elsewhere (weighted_moments: below).
struct weighted_moments;
void single_normal_cn_take_moments(new_term_params* tparm, const weighted_moments& wm);

// 1 when |mean1 - mean2| < sigma_ratio x min(sigma1, sigma2).
[[nodiscard]] int single_normal_cn_class_equivalence(const new_term_params* tparm1,
                                                     const new_term_params* tparm2,
                                                     double sigma_ratio);

// *v = the divergence of the class's normal from the global class's, with
// the two means and sigmas.
void sn_cn_params_influence_fn(model_DS m, const new_term_params* tparm, int term_index, int n_att,
                               float* v, float* class_mean, float* class_sigma, float* global_mean,
                               float* global_sigma);

// Shared by the two single normal terms, whose records name these fields
// alike; the templates are defined for sn_cn_param and sn_cm_param.

// The priors of a single normal term; faulty_priors_text is the
// model-expander error recorded when sigma_max equals sigma_min,
// out_of_range_text the one recorded when mean_var (the square of the
// range or error scale) is 0 or infinite as a float.
[[nodiscard]] priors_DS build_normal_priors(att_DS a, const char* faulty_priors_text,
                                            const char* out_of_range_text);

// The term's own record with the fields common to both normal terms
// (n_atts, n_term, n_att, log_att_delta, log_delta, log_pi); the caller sets
// tppt and the family record.
[[nodiscard]] tparm_DS build_normal_tparm(const term* t, int n_term, const att* a);

// Stores p in the model's priors at n_term, releasing what was there.
void store_term_priors(model_DS m, int n_term, priors_DS p);

// 1 when the attribute's type is one of those the term type (keyword)
// accepts in the registry's "att_trans_data".
[[nodiscard]] int att_type_allowed_p(const char* keyword, const att* a);

// Weighted moments of the term's attribute over the class's cases of
// positive weight (central_measures_x on tparm's data, wts, n_data), about
// mean, or about prior_mean_mean while mean is unset (unknown).
struct weighted_moments {
  float unknown = 0.0f;   // weight of the cases whose value is missing
  float known = 0.0f;     // weight of the cases whose value is known
  float mean = 0.0f;      // weighted mean of the known values
  float variance = 0.0f;  // weighted variance of the known values
  float skewness = 0.0f;  // always 0
  float kurtosis = 0.0f;  // always 0
};
[[nodiscard]] weighted_moments class_moments(const new_term_params* tparm, float mean,
                                             float prior_mean_mean);

// The centre of the sums of class_moments: mean, or prior_mean_mean while
// mean is unset, rounded to a float.
[[nodiscard]] float moments_centre(float mean, float prior_mean_mean);

// The moments of class_moments from sums gathered about centre.
[[nodiscard]] weighted_moments moments_from_sums(const moment_sums& sums, float centre);

// Copies the priors into the record, with the constant of the variance prior.
template <class normal_param>
void set_normal_prior_fields(normal_param* np, const priors* p);

// The estimates from the weighted statistics (mean shrunk towards the prior
// mean, variance scaled by class_wt / (class_wt + 1) and floored).
template <class normal_param>
void estimate_normal(normal_param* np, float class_wt);

// Kullback-Leibler divergence of the class's normal p from the global
// class's g: log(g.sigma / p.sigma) (rounded to a float)
// + ((p.mean - g.mean)^2 + (p.variance - g.variance)) / (2 g.variance);
// the four outputs receive both means and sigmas.
template <class normal_param>
[[nodiscard]] double normal_influence(const normal_param& p, const normal_param& g,
                                      float* class_mean, float* class_sigma, float* global_mean,
                                      float* global_sigma);

// 1 when |p1.mean - p2.mean| < sigma_ratio x min(p1.sigma, p2.sigma).
template <class normal_param>
[[nodiscard]] int normal_means_equivalent_p(const normal_param& p1, const normal_param& p2,
                                            double sigma_ratio);

// log p(x) = log_delta - ((mean - x)^2 / variance + log(variance)) / 2,
// x the case's value: the density times the measurement error delta.
// A template over the record only because model/term_params.h includes this
// header before it defines new_term_params; every call passes one.
template <class tparm_record>
[[nodiscard]] inline double single_normal_cn_log_likelihood(const tparm_record* tparm) {
  static_assert(std::is_same_v<tparm_record, new_term_params>);
  const sn_cn_param& p = tparm->sn_cn;
  const double d = double(p.mean) - double(tparm->datum[tparm->n_att]);
  return double(tparm->log_delta) - 0.5 * (d * d * double(p.inv_variance) + double(p.log_variance));
}

}  // namespace vandrel
