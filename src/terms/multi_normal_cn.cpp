// terms/multi_normal_cn.cpp -- the multi normal term: builder, log
// likelihood, approximations, re-estimation, equivalence and influence.
// Parameters are stored as floats, the arithmetic between them is double.
// Log determinants are sums of the logs of the pivots: their products
// leave a double at some forty attributes with variances of 1e8 or 1e-8.
// The covariance is positive definite by construction, so the factors
// without pivoting hold; when rounding breaks them (collinear attributes
// at class weights above about 1e7) the update falls back to the diagonal.
#include "terms/multi_normal_cn.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/output.h"
#include "frame/record_ledger.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "terms/numeric.h"
#include "terms/single_multinomial.h"

namespace vandrel {

namespace {

constexpr double HALF_LOG_TWO_PI = 0.9189385;  // log sqrt(2 pi) as the terms store it
constexpr double LOG_PI = 1.1447298858494002;
// log(FLOAT_MIN) + 1e-5: the log of the smallest product of floors.
const double LOG_FLOAT_MIN_FLOOR = std::log(FLOAT_MIN) + 0.00001;

[[nodiscard]] inline float f32(double x) { return static_cast<float>(x); }
[[nodiscard]] inline std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The weight the estimates divide by (w - 2) and take the log of: above 2,
// which the update cycle keeps (it removes classes of 2.1 or less first).
void check_class_weight(const char* caller, double w) {
  if (!(w > 2.0)) {
    internal_error("ERROR: %s called with class weight %f, not above 2\n", caller, w);
  }
}

// ln_root = -0.5 log det from the factors, the log rounded to a float.
[[nodiscard]] float ln_root_of(double log_det) { return f32(-0.5 * double(f32(log_det))); }

}  // namespace

tparm_DS make_mn_cn_param(int n_atts) {
  const tparm_DS tparm = make_record<new_term_params>();
  tparm->tppt = MN_CN;
  tparm->n_atts = n_atts;
  tparm->n_att_indices = n_atts;
  mn_cn_param& p = tparm->mn_cn;
  const std::size_t k = at(n_atts);
  p.emp_means.assign(k, 0.0f);
  p.means.assign(k, 0.0f);
  p.values.assign(k, 0.0f);
  p.temp_v.assign(k, 0.0f);
  p.min_sigma_2s.assign(k, 0.0f);
  p.emp_covar = make_matrix(n_atts, n_atts);
  p.covariance = make_matrix(n_atts, n_atts);
  p.factor = make_matrix(n_atts, n_atts);
  p.temp_m = make_matrix(n_atts, n_atts);
  p.moment_sums.assign(k + k * k, 0.0);
  return tparm;
}

void multi_normal_cn_model_term_builder(model_DS m, term_DS t, int n_term) {
  const int k = t->n_atts;
  if (k <= 1) user_error("multi_normal_cn: attempt to apply to non-multiple set\n");
  const tparm_DS tparm = make_mn_cn_param(k);
  mn_cn_param& p = tparm->mn_cn;
  // The floors keep the product of the k diagonal variances at least
  // FLOAT_MIN e^k: m = exp((log FLOAT_MIN + 1e-5) / k + 1).
  const double variance_floor = double(f32(safe_exp(LOG_FLOAT_MIN_FLOOR / k + 1.0)));
  float log_att_delta = 0.0f;  // both sums accumulate as floats
  float log_ranges = 0.0f;
  for (int i = 0; i < k; ++i) {
    const int a = static_cast<int>(t->att_list[at(i)]);
    const att_DS attribute = m->database->att_info[at(a)];
    const real_stats* rs = attribute->r_statistics;
    if (rs == nullptr) {
      internal_error("ERROR: no real statistics for the multi_normal_cn term of attribute %d\n", a);
    }
    // A missing value would score -infinity or NaN in every class.
    if (attribute->missing != 0) {
      attribute->warnings_and_errors->model_expander_errors.emplace_back(
          "          using multi_normal_cn model on attribute with missing values\n");
    }
    const double e = double(attribute->error);
    // As for the single normal term: without a positive error the variance
    // floor is void and log_att_delta is that of an error of 1.
    if (!(e > 0.0)) {
      safe_fprintf(stderr, __func__,
                   "Attribute %d using multi_normal_cn model with non-positive error\n", a);
      attribute->warnings_and_errors->model_expander_errors.emplace_back(
          "          using multi_normal_cn model with non-positive error\n");
    }
    log_att_delta = f32(double(log_att_delta) + double(f32(safe_log(e))));
    log_ranges = f32(double(log_ranges) + double(f32(safe_log(double(rs->mx) - double(rs->mn)))));
    p.min_sigma_2s[at(i)] = f32(std::max(e * e, variance_floor));
  }
  tparm->n_term = n_term;
  tparm->att_indices = t->att_list.data();
  tparm->log_att_delta = log_att_delta;
  tparm->log_delta = f32(-HALF_LOG_TWO_PI * k + double(log_att_delta));
  p.log_ranges = log_ranges;
  store_term_tparm(t, tparm);
}

double multi_normal_cn_log_likelihood(new_term_params* tparm) {
  mn_cn_param& p = tparm->mn_cn;
  const int k = tparm->n_atts;
  float* d = p.values.data();
  float* t = p.temp_v.data();
  const float* means = p.means.data();
  const float* att_indices = tparm->att_indices;
  const float* datum = tparm->datum;
  // d = x - means; t solves covariance t = d; q = d' t
  for (int i = 0; i < k; ++i) {
    d[i] = f32(double(datum[static_cast<int>(att_indices[i])]) - double(means[i]));
    t[i] = d[i];
  }
  solve(p.factor, t, k);
  const double q = dot_vv(d, t, k);
  return double(f32((double(tparm->log_delta) + double(p.ln_root)) - 0.5 * double(f32(q))));
}

double multi_normal_cn_update_l_approx(new_term_params* tparm) {
  mn_cn_param& p = tparm->mn_cn;
  const int k = tparm->n_atts;
  invert_factored_square_matrix(p.factor, &p.temp_m, k);
  // trace(emp_covar P), P symmetric
  const double t = double(f32(dot_mm(p.emp_covar, p.temp_m, k)));
  return double(tparm->w_j) *
         (double(f32(-0.5 * t)) + (double(tparm->log_delta) + double(p.ln_root)));
}

double multi_normal_cn_update_m_approx(const new_term_params* tparm) {
  const mn_cn_param& p = tparm->mn_cn;
  const int k = tparm->n_atts;
  const double w = double(tparm->w_j);
  check_class_weight(__func__, w);
  // S = sum over j = 1 .. k of log Gamma((w + k - j) / 2) - log Gamma((k + 1 - j) / 2)
  const double w_k = double(f32(w + k));
  const double k_1 = double(f32(1.0 + k));
  double s = 0.0;
  for (int j = 1; j <= k; ++j) s += log_gamma((w_k - j) / 2.0, 0) - log_gamma((k_1 - j) / 2.0, 0);
  const double half_k = 0.5 * k;
  return double(f32(-half_k * double(f32(std::log(w))) - half_k * (w - 1.0) * LOG_PI +
                    double(f32(s)) + half_k * double(f32(log_diagonal_product(p.emp_covar, k))) +
                    (w + k - 1.0) * (double(p.ln_root) - half_k * double(f32(std::log(w - 2.0)))) +
                    w * double(tparm->log_att_delta) - double(p.log_ranges)));
}

void multi_normal_cn_take_sums(new_term_params* tparm, float total_wt) {
  mn_cn_param& p = tparm->mn_cn;
  const int k = tparm->n_atts;
  means_and_covariance_from_sums(p.moment_sums.data(), total_wt, p.means.data(),
                                 p.emp_means.data(), &p.emp_covar, p.values.data(), k);
  limit_min_diagonal_values(&p.emp_covar, p.min_sigma_2s.data(), k);
}

void multi_normal_cn_update_params(new_term_params* tparm, int known_params_p) {
  mn_cn_param& p = tparm->mn_cn;
  const int k = tparm->n_atts;
  if (tparm->class_wt > 0.0f && tparm->collect == 1) {
    // Records read back from a file come without this work space.
    const std::size_t n_sums = at(k) + at(k) * at(k);
    if (p.moment_sums.size() < n_sums) p.moment_sums.assign(n_sums, 0.0);
    update_means_and_covariance(tparm->data, tparm->data_stride, tparm->n_data,
                                tparm->att_indices, tparm->wts, p.means.data(),
                                p.emp_means.data(), &p.emp_covar, p.values.data(),
                                p.moment_sums.data(), k);
    limit_min_diagonal_values(&p.emp_covar, p.min_sigma_2s.data(), k);
  }
  if (known_params_p == 1) return;
  const double w = double(tparm->class_wt);
  check_class_weight(__func__, w);
  setf_v_v(p.means.data(), p.emp_means.data(), k);
  // covariance = float(w s) emp_covar + s diag(emp_covar), s = float(1 / (w - 2))
  const double s = double(f32(1.0 / (w - 2.0)));
  setf_m_ms(&p.covariance, p.emp_covar, w * s, k);
  for (int i = 0; i < k; ++i) {
    float& c = p.covariance[at(i)][at(i)];
    c = f32(s * double(p.emp_covar[at(i)][at(i)]) + double(c));
  }
  copy_to_matrix(p.covariance, &p.factor, k);
  compute_factor(&p.factor, k);
  double log_det = 0.0;
  if (log_determinant_f(p.factor, k, &log_det) == 1) {
    p.ln_root = ln_root_of(log_det);
    return;
  }
  // A pivot lost to rounding: the diagonal alone, at least s (w + 1) times
  // the floors, is positive; it is its own factor.
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      if (i != j) p.covariance[at(i)][at(j)] = 0.0f;
    }
  }
  copy_to_matrix(p.covariance, &p.factor, k);
  p.ln_root = ln_root_of(log_diagonal_product(p.factor, k));
}

int multi_normal_cn_class_equivalence(const new_term_params* tparm1, const new_term_params* tparm2,
                                      double sigma_ratio) {
  const mn_cn_param& p1 = tparm1->mn_cn;
  const mn_cn_param& p2 = tparm2->mn_cn;
  const int k = tparm1->n_atts;
  const auto sigma = [](const float_matrix& c, int i) {
    return double(f32(std::sqrt(double(c[at(i)][at(i)]))));
  };
  for (int r = 0; r < k; ++r) {
    const double sigma1_r = sigma(p1.covariance, r);
    const double sigma2_r = sigma(p2.covariance, r);
    if (!(std::fabs(double(p1.means[at(r)]) - double(p2.means[at(r)])) <
          double(f32(sigma_ratio * std::min(sigma1_r, sigma2_r))))) {
      return 0;
    }
    // the two deviations within a factor of 3 of each other
    if (percent_equal(sigma1_r, sigma2_r, 1.0) == 0) return 0;
    // each covariance normalised by the other class's deviations
    for (int c = r + 1; c < k; ++c) {
      const double c1 = double(p1.covariance[at(r)][at(c)]);
      const double c2 = double(p2.covariance[at(r)][at(c)]);
      if (c1 == c2) continue;
      if (percent_equal(c1 / (sigma2_r * sigma(p1.covariance, c)),
                        c2 / (sigma1_r * sigma(p2.covariance, c)), 1.0) == 0) {
        return 0;
      }
    }
  }
  return 1;
}

void mn_cn_params_influence_fn(model_DS m, const new_term_params* tparm, int term_index, int n_att,
                               float* v, float* class_mean, float* class_sigma, float* global_mean,
                               float* global_sigma, const float** term_att_list,
                               int* n_term_att_list, const float_matrix** class_covar) {
  const mn_cn_param& p = tparm->mn_cn;
  const int k = tparm->n_atts;
  *class_covar = &p.covariance;
  *n_term_att_list = tparm->n_att_indices;
  *term_att_list = tparm->att_indices;
  int i = 0;
  while (tparm->att_indices != nullptr && i < k &&
         tparm->att_indices[i] != static_cast<float>(n_att)) {
    ++i;
  }
  if (tparm->att_indices == nullptr || i == k) {
    internal_error("ERROR: attribute %d is not one of multi_normal_cn term %d\n", n_att,
                   term_index);
  }
  const tparm_DS global = model_global_tparms(m)[at(term_index)];
  mn_cn_param& g = global->mn_cn;
  *global_mean = g.means[at(i)];
  *global_sigma = f32(std::sqrt(double(g.covariance[at(i)][at(i)])));
  // KL(class || global) = ln_root - g.ln_root + (delta' P_g delta + trace(C P_g) - k) / 2,
  // P_g the inverse of the global covariance, delta = means - g.means.
  invert_factored_square_matrix(g.factor, &g.temp_m, k);
  setf_v_v(g.temp_v.data(), p.means.data(), k);
  decf_v_v(g.temp_v.data(), g.means.data(), k);
  const double q = star_vmv(g.temp_m, g.temp_v.data(), k);
  const double trace = trace_star_mm(p.covariance, g.temp_m, k);
  *v = f32(((double(p.ln_root) - double(g.ln_root)) +
            0.5 * (double(f32(q)) + double(f32(trace)) - k)) /
           k);
  *class_mean = p.means[at(i)];
  *class_sigma = f32(std::sqrt(double(p.covariance[at(i)][at(i)])));
}

}  // namespace vandrel
