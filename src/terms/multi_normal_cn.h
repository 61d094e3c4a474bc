// terms/multi_normal_cn.h -- the "multi_normal_cn" term: a group of real
// attributes without missing values modelled in a class by one multivariate
// normal with a full covariance matrix. A case's probability is the density
// times the product of the attributes' measurement errors. The record keeps
// work spaces of its own, so that the log likelihood, run for every case and
// class in every cycle, and the re-estimation allocate nothing.
#pragma once

#include <vector>

#include "frame/vandrel.h"
#include "terms/matrix_utils.h"

namespace vandrel {

// The mn_cn member of a term-parameter record; k = the term's attributes.
struct mn_cn_param {
  float ln_root = 0.0f;      // -0.5 log det(covariance)
  float log_ranges = 0.0f;   // sum of log(mx - mn) over the attributes
  std::vector<float> emp_means;  // k
  float_matrix emp_covar;        // k x k
  std::vector<float> means;      // k
  float_matrix covariance;       // k x k
  float_matrix factor;           // k x k, LU factors of covariance
  std::vector<float> values;     // k, work space
  std::vector<float> temp_v;     // k, work space
  float_matrix temp_m;           // k x k, work space
  std::vector<float> min_sigma_2s;  // k, lower bounds of the diagonal variances
  std::vector<double> moment_sums;  // work space: k + k x k double sums, sized at first use
};

// A new record of type MN_CN over n_atts attributes: every scalar 0, every
// vector and matrix of mn_cn allocated with zeros (min_sigma_2s too; the
// builder fills it). Owned by the caller; released by free_tparm_DS.
[[nodiscard]] tparm_DS make_mn_cn_param(int n_atts);

// Builds the term's own record over its attributes: the summed log errors
// and log ranges, and the floors of the diagonal variances. A term over
// fewer than two attributes ends the run (status 1). An attribute with
// missing values, or with an error of 0 or below, gets a model-expander
// error, which the input check reports and stops on.
void multi_normal_cn_model_term_builder(model_DS m, term_DS t, int n_term);

// log p(x) = log_delta + ln_root - d' covariance^-1 d / 2, d = x - means,
// x the case's values of the term's attributes, rounded to a float. Uses
// values and temp_v as work space; allocates nothing.
[[nodiscard]] double multi_normal_cn_log_likelihood(new_term_params* tparm);

// w_j (log_delta + ln_root - trace(emp_covar covariance^-1) / 2): the
// expected log likelihood of the class's weighted cases. Uses temp_m.
[[nodiscard]] double multi_normal_cn_update_l_approx(new_term_params* tparm);

// Log marginal of the class's weighted cases with means and covariance
// integrated out; w_j must be above 2 (internal error otherwise).
[[nodiscard]] double multi_normal_cn_update_m_approx(const new_term_params* tparm);

// With collect 1 and a positive class weight, the weighted means and
// covariance of the class's complete cases, the diagonal floored by
// min_sigma_2s; then, unless known_params_p is 1, the estimates: means, the
// covariance (class_wt emp_covar + diag(emp_covar)) / (class_wt - 2), its
// factors and ln_root. A factorisation that fails by rounding falls back to
// the diagonal of the covariance. The estimates need class_wt above 2: a
// lighter class is an internal error (the update cycle removes classes
// below 2.1 before it re-estimates).
void multi_normal_cn_update_params(new_term_params* tparm, int known_params_p);

// The collection step of multi_normal_cn_update_params from sums gathered
// elsewhere: moment_sums holds S1 and S2 about the current means over the
// class's complete cases of positive weight, in case order, and total_wt
// their float total weight. Sets emp_means and emp_covar (the diagonal
// floored) as the collection would.
void multi_normal_cn_take_sums(new_term_params* tparm, float total_wt);

// 1 when, attribute by attribute, the means are within sigma_ratio of the
// smaller deviation, the deviations within a factor of 3 of each other and
// the covariances, each normalised by the other class's deviations, within
// a factor of 3 too.
[[nodiscard]] int multi_normal_cn_class_equivalence(const new_term_params* tparm1,
                                                    const new_term_params* tparm2,
                                                    double sigma_ratio);

// For attribute n_att of the term: *v = the Kullback-Leibler divergence of
// the class's distribution from the global class's, divided by k (the term's
// influence is spread over its attributes), with the attribute's class and
// global mean and deviation, and the term's attribute list, its length and
// the class's covariance (borrowed from the record). Writes the global
// record's temp_v and temp_m. An attribute outside the term is an internal
// error.
void mn_cn_params_influence_fn(model_DS m, const new_term_params* tparm, int term_index, int n_att,
                               float* v, float* class_mean, float* class_sigma, float* global_mean,
                               float* global_sigma, const float** term_att_list,
                               int* n_term_att_list, const float_matrix** class_covar);

}  // namespace vandrel
