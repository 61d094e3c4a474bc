// terms/single_normal_cn.cpp -- the single normal term: priors, builder,
// approximations, re-estimation, equivalence and influence, and the parts
// the missing-values term shares with it (priors, estimates, divergence).
// Parameters are stored as floats; the arithmetic between them is double,
// and a value is rounded to a float only where it is stored or where the
// term's constants were fixed in single precision.
#include "terms/single_normal_cn.h"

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
#include "model/properties.h"
#include "model/term_params.h"
#include "terms/numeric.h"
#include "terms/single_multinomial.h"
#include "terms/single_normal_cm.h"

namespace vandrel {

namespace {
constexpr double PI = 3.141592653589793;
constexpr double HALF_LOG_TWO_PI = 0.9189385;  // log sqrt(2 pi) as the terms store it
// log(1 + 2^-24): floor of log(sigma_max / sigma_min) when the two are equal,
// so that its log stays finite.
constexpr double LOG_RATIO_FLOOR = 1.0000000596046537;
// sqrt of twice FLOAT_MIN: below this many prior sigmas a mean offset is 0.
constexpr double TWICE_FLOAT_MIN = 2.3509888e-38;

[[nodiscard]] float sqrt_float_min() { return static_cast<float>(std::sqrt(FLOAT_MIN)); }
}  // namespace

priors_DS build_normal_priors(att_DS a, const char* faulty_priors_text,
                              const char* out_of_range_text) {
  const real_stats* rs = a->r_statistics;
  if (rs == nullptr) {
    internal_error("ERROR: no real statistics for the normal term of attribute \"%s\"\n", a->dscrp);
  }
  const priors_DS p = make_record<priors>();
  const double half_range = (double(rs->mx) - double(rs->mn)) / 2.0;
  const float range = static_cast<float>(double(rs->mx) - double(rs->mn));
  p->sigma_min = static_cast<float>(5.0 * double(a->error));
  p->sigma_max = half_range >= double(p->sigma_min) ? static_cast<float>(half_range) : p->sigma_min;
  if (p->sigma_min == p->sigma_max) {
    a->warnings_and_errors->model_expander_errors.emplace_back(faulty_priors_text);
  }
  p->known_prior = 0.0f;
  p->mean_mean = rs->mean;
  // mean_sigma = max(range / 2, 5 sigma_min / sqrt(2.1))
  p->mean_sigma = static_cast<float>(
      std::max(double(range) / 2.0,
               double(p->sigma_min) * 5.0 / double(static_cast<float>(std::sqrt(2.1)))));
  p->mean_var = static_cast<float>(double(p->mean_sigma) * double(p->mean_sigma));
  // mean_sigma is at least sigma_max and sigma_min, so a mean_var that
  // rounds to 0 or overflows a float (mean_sigma below about 3e-23 or above
  // about 1.8e19) leaves the stored squares 0 or infinite, and the mean
  // estimate r = weighted_var / (W1 mean_var) then 0 / 0 or inf / inf.
  if (!(p->mean_var > 0.0f) || std::isinf(p->mean_var)) {
    a->warnings_and_errors->model_expander_errors.emplace_back(out_of_range_text);
  }
  const double log_ratio =
      std::max(std::log(LOG_RATIO_FLOOR),
               std::max(safe_log(double(p->sigma_max) / double(p->sigma_min)), FLOAT_MIN));
  p->minus_log_log_sigmas_ratio = -static_cast<float>(std::log(log_ratio));
  p->minus_log_mean_sigma = -static_cast<float>(safe_log(double(p->mean_sigma)));
  return p;
}

priors_DS build_sn_cn_priors(att_DS a) {
  return build_normal_priors(a,
                             "          single_normal_cn is faulty due to large error-to-range\n"
                             "          ratio on sigma priors.\n",
                             "          single_normal_cn is faulty due to a range or error\n"
                             "          beyond single precision on sigma priors.\n");
}

void free_priors_DS(priors_DS p) { delete_record(p); }

tparm_DS build_normal_tparm(const term* t, int n_term, const att* a) {
  const tparm_DS tparm = make_record<new_term_params>();
  tparm->n_atts = t->n_atts;
  tparm->n_term = n_term;
  tparm->n_att = first_term_att(t, t->type, n_term);
  tparm->log_att_delta = static_cast<float>(safe_log(double(a->error)));
  tparm->log_delta = static_cast<float>(-HALF_LOG_TWO_PI + double(tparm->log_att_delta));
  tparm->log_pi = -static_cast<float>(std::log(PI));
  return tparm;
}

void store_term_priors(model_DS m, int n_term, priors_DS p) {
  const auto slot = static_cast<std::size_t>(n_term);
  if (m->priors.size() <= slot) m->priors.resize(slot + 1, nullptr);
  free_priors_DS(m->priors[slot]);
  m->priors[slot] = p;
}

int att_type_allowed_p(const char* keyword, const att* a) {
  const prop_value* types = get(keyword, "att_trans_data");
  const prop_value* n_types = get(keyword, "n_att_trans_data");
  if (types == nullptr || n_types == nullptr || types->kind != prop_value::PLIST) return 0;
  return getf(types->plist.get(), a->type, n_types->number) != nullptr ? 1 : 0;
}

float moments_centre(float mean, float prior_mean_mean) {
  // An unset mean is a poor centre for the sums; the prior mean is not.
  return unknown_value_p(double(mean)) ? prior_mean_mean : mean;
}

weighted_moments class_moments(const new_term_params* tparm, float mean, float prior_mean_mean) {
  weighted_moments wm;
  central_measures_x(tparm->data, tparm->data_stride, tparm->n_data, tparm->n_att, tparm->wts,
                     double(moments_centre(mean, prior_mean_mean)), &wm.unknown, &wm.known,
                     &wm.mean, &wm.variance, &wm.skewness, &wm.kurtosis);
  return wm;
}

weighted_moments moments_from_sums(const moment_sums& sums, float centre) {
  weighted_moments wm;
  central_measures_from_sums(sums, centre, &wm.unknown, &wm.known, &wm.mean, &wm.variance,
                             &wm.skewness, &wm.kurtosis);
  return wm;
}

template <class normal_param>
void set_normal_prior_fields(normal_param* np, const priors* p) {
  np->prior_mean_mean = p->mean_mean;
  np->prior_mean_var = p->mean_var;
  np->prior_mean_sigma = p->mean_sigma;
  // -1.5 log 2 - log log(sigma_max / sigma_min) - log(mean_sigma)
  np->prior_sigmas_term = static_cast<float>(
      -1.5 * double(static_cast<float>(std::log(2.0))) + double(p->minus_log_log_sigmas_ratio) -
      double(static_cast<float>(safe_log(double(p->mean_sigma)))));
  np->prior_sigma_min_2 = static_cast<float>(double(p->sigma_min) * double(p->sigma_min));
  np->prior_sigma_max_2 = static_cast<float>(double(p->sigma_max) * double(p->sigma_max));
}
template void set_normal_prior_fields(sn_cn_param* np, const priors* p);
template void set_normal_prior_fields(sn_cm_param* np, const priors* p);

template <class normal_param>
void estimate_normal(normal_param* np, float class_wt) {
  const double s = double(sqrt_float_min());
  const double w1 = double(static_cast<float>(double(class_wt) + 1.0));
  const double wv = double(np->weighted_var);
  // mean = (1 - r) weighted_mean + r prior_mean_mean, r = weighted_var / (W1 prior_mean_var)
  const double r = wv / (w1 * double(np->prior_mean_var));
  np->mean =
      static_cast<float>((1.0 - r) * double(np->weighted_mean) + r * double(np->prior_mean_mean));
  // variance = class_wt / W1 x weighted_var, at least S
  const double scaled = (double(class_wt) / w1) * wv;
  const double variance = s < double(static_cast<float>(double(class_wt) / w1)) * wv ? scaled : s;
  np->variance = static_cast<float>(variance);
  np->sigma = static_cast<float>(std::sqrt(variance));  // root of the unrounded variance
  np->log_variance = static_cast<float>(std::log(double(np->variance)));
  np->log_sigma = static_cast<float>(0.5 * double(np->log_variance));
  np->inv_variance = static_cast<float>(1.0 / double(np->variance));
  const double min_diff = s * double(np->variance);
  np->ll_min_diff = static_cast<float>(min_diff >= s ? min_diff : s);
}
template void estimate_normal(sn_cn_param* np, float class_wt);
template void estimate_normal(sn_cm_param* np, float class_wt);

template <class normal_param>
double normal_influence(const normal_param& p, const normal_param& g, float* class_mean,
                        float* class_sigma, float* global_mean, float* global_sigma) {
  *class_mean = p.mean;
  *class_sigma = p.sigma;
  *global_mean = g.mean;
  *global_sigma = g.sigma;
  const double d = double(p.mean) - double(g.mean);
  return double(static_cast<float>(std::log(double(g.sigma) / double(p.sigma)))) +
         (d * d + (double(p.variance) - double(g.variance))) / 2.0 / double(g.variance);
}
template double normal_influence(const sn_cn_param& p, const sn_cn_param& g, float* class_mean,
                                 float* class_sigma, float* global_mean, float* global_sigma);
template double normal_influence(const sn_cm_param& p, const sn_cm_param& g, float* class_mean,
                                 float* class_sigma, float* global_mean, float* global_sigma);

template <class normal_param>
int normal_means_equivalent_p(const normal_param& p1, const normal_param& p2, double sigma_ratio) {
  return std::fabs(double(p1.mean) - double(p2.mean)) <
                 sigma_ratio * std::min(double(p1.sigma), double(p2.sigma))
             ? 1
             : 0;
}
template int normal_means_equivalent_p(const sn_cn_param& p1, const sn_cn_param& p2,
                                       double sigma_ratio);
template int normal_means_equivalent_p(const sn_cm_param& p1, const sn_cm_param& p2,
                                       double sigma_ratio);

void single_normal_cn_model_term_builder(model_DS m, term_DS t, int n_term) {
  const int a = first_term_att(t, "single_normal_cn", n_term);
  const att_DS attribute = m->database->att_info[static_cast<std::size_t>(a)];
  const float delta = attribute->error;
  if (!att_type_allowed_p("single_normal_cn", attribute)) {
    safe_fprintf(stderr, __func__, "Attribute %d not one allowed for single_normal_cn terms\n", a);
  }
  if (attribute->missing != 0) {
    attribute->warnings_and_errors->model_expander_errors.emplace_back(
        "          using single_normal_cn model on attribute with missing values\n");
  }
  // Only the first attribute would be modelled, the others silently not.
  if (t->n_atts > 1) {
    safe_fprintf(stderr, __func__,
                 "Attribute %d using single_normal_cn model in non-singleton set\n", a);
    add_term_expander_error(m, t, "          using single_normal_cn model in non-singleton set\n");
  }
  // Without a positive error there is no variance floor and log_att_delta
  // is that of an error of 1: classes would collapse onto single values.
  // A NaN error (the log transform of a relative error below -1) is not
  // positive either, and would make every score NaN.
  if (!(delta > 0.0f)) {
    safe_fprintf(stderr, __func__,
                 "Attribute %d using single_normal_cn model with non-positive error\n", a);
    attribute->warnings_and_errors->model_expander_errors.emplace_back(
        "          using single_normal_cn model with non-positive error\n");
  }
  const tparm_DS tparm = build_normal_tparm(t, n_term, attribute);
  tparm->tppt = SN_CN;
  const priors_DS p = build_sn_cn_priors(attribute);
  set_normal_prior_fields(&tparm->sn_cn, p);
  store_term_priors(m, n_term, p);
  store_term_tparm(t, tparm);
}

double single_normal_cn_update_l_approx(const new_term_params* tparm) {
  const sn_cn_param& p = tparm->sn_cn;
  const double w = double(tparm->w_j);
  const float d = static_cast<float>(double(p.weighted_mean) - double(p.mean));
  const double d2 = std::fabs(double(d)) > std::sqrt(FLOAT_MIN) ? double(d) * double(d) : 0.0;
  return double(static_cast<float>(w * (double(tparm->log_delta) - double(p.log_sigma)) -
                                   0.5 * w * (double(p.weighted_var) + d2) / double(p.variance)));
}

double single_normal_cn_update_m_approx(const new_term_params* tparm) {
  const sn_cn_param& p = tparm->sn_cn;
  const double w = double(tparm->w_j);
  const float d = static_cast<float>(double(p.weighted_mean) - double(p.prior_mean_mean));
  const double mean_term =
      std::sqrt(TWICE_FLOAT_MIN) * double(p.prior_mean_sigma) < std::fabs(double(d))
          ? -0.5 * (double(d) / double(p.prior_mean_sigma)) *
                (double(d) / double(p.prior_mean_sigma))
          : 0.0;
  // log Gamma((w - 1) / 2) + t + w log delta - (w / 2) log(pi w)
  //   - ((w - 1) / 2) log(weighted_var) + prior_sigmas_term
  return log_gamma((w - 1.0) * 0.5, 0) + mean_term + w * double(tparm->log_att_delta) -
         0.5 * w * std::log(PI * w) -
         0.5 * (w - 1.0) * std::log(std::max(double(p.weighted_var), FLOAT_MIN)) +
         double(p.prior_sigmas_term);
}

void single_normal_cn_update_params(new_term_params* tparm, int known_parms_p) {
  sn_cn_param& p = tparm->sn_cn;
  if (tparm->class_wt > 0.0f && tparm->collect == 1) {
    single_normal_cn_take_moments(tparm, class_moments(tparm, p.mean, p.prior_mean_mean));
  }
  if (known_parms_p != 1) estimate_normal(&p, tparm->class_wt);
}

void single_normal_cn_take_moments(new_term_params* tparm, const weighted_moments& wm) {
  sn_cn_param& p = tparm->sn_cn;
  p.weighted_mean = wm.mean;
  p.skewness = wm.skewness;
  p.kurtosis = wm.kurtosis;
  // weighted_var within [sigma_min^2, sigma_max^2] and at most 5 class_wt mean_var
  p.weighted_var = static_cast<float>(
      std::max(double(p.prior_sigma_min_2),
               std::min(double(p.prior_sigma_max_2),
                        std::min(double(wm.variance),
                                 5.0 * double(tparm->class_wt) * double(p.prior_mean_var)))));
}

int single_normal_cn_class_equivalence(const new_term_params* tparm1, const new_term_params* tparm2,
                                       double sigma_ratio) {
  return normal_means_equivalent_p(tparm1->sn_cn, tparm2->sn_cn, sigma_ratio);
}

void sn_cn_params_influence_fn(model_DS m, const new_term_params* tparm, int term_index,
                               int /*n_att*/, float* v, float* class_mean, float* class_sigma,
                               float* global_mean, float* global_sigma) {
  const sn_cn_param& g = model_global_tparms(m)[static_cast<std::size_t>(term_index)]->sn_cn;
  *v = static_cast<float>(
      normal_influence(tparm->sn_cn, g, class_mean, class_sigma, global_mean, global_sigma));
}

}  // namespace vandrel
