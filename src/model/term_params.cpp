// model/term_params.cpp -- the term-type names and the dispatchers that run
// a whole class's terms. Each dispatcher is a plain switch on the record's
// term type: log_likelihood_fn runs N x J times per update cycle, so it
// allocates nothing, looks nothing up and touches no text.
#include "model/term_params.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "frame/failure.h"
#include "frame/output.h"
#include "model/model_file.h"
#include "model/model_registry.h"

namespace vandrel {

namespace {

[[nodiscard]] inline float f32(double x) { return static_cast<float>(x); }

}  // namespace

MODEL_TYPES model_type(const char* str) {
  if (std::strcmp(str, "multi_multinomial_d") == 0) return MM_D;
  if (std::strcmp(str, "multi_multinomial_s") == 0) return MM_S;
  if (std::strcmp(str, "multi_normal_cn") == 0) return MN_CN;
  if (std::strcmp(str, "single_multinomial") == 0) return SM;
  if (std::strcmp(str, "single_normal_cm") == 0) return SN_CM;
  if (std::strcmp(str, "single_normal_cn") == 0) return SN_CN;
  if (std::strcmp(str, "ignore") == 0) return IGNORE;
  return UNKNOWN;
}

void model_term_builder_fn(model_DS m, term_DS t, int n_term) {
  const MODEL_TYPES type = model_type(t->type);
  switch (type) {
    case SM:
      single_multinomial_model_term_builder(m, t, n_term);
      return;
    case SN_CM:
      single_normal_cm_model_term_builder(m, t, n_term);
      return;
    case SN_CN:
      single_normal_cn_model_term_builder(m, t, n_term);
      return;
    case MN_CN:
      multi_normal_cn_model_term_builder(m, t, n_term);
      return;
    case UNKNOWN:
    case IGNORE:
    case MM_D:
    case MM_S:
      break;
  }
  // A model file may name the registered-only multinomial types: the term
  // check accepts their attributes, but no family can build them.
  user_error("ERROR: unkown type in expand_model_terms: %s\n", t->type);
}

void update_params_fn(class_DS c, int n_classes, database_DS data_base, int collect) {
  // pi_j = (1 / J + w_j) / (N + 1)
  c->pi_j = f32((1.0 / n_classes + double(c->w_j)) / (data_base->n_data + 1.0));
  c->log_pi_j = f32(std::log(double(c->pi_j)));
  const float disc_scale = f32(1.0 / (1.0 + double(c->w_j)));
  const int n_tparms = class_num_tparms(c);
  for (int i = 0; i < n_tparms; ++i) {
    const tparm_DS tparm = c->tparms[static_cast<std::size_t>(i)];
    tparm->collect = collect;
    tparm->data = data_base->data.data();
    tparm->data_stride = row_stride(data_base);
    tparm->n_data = data_base->n_data;
    tparm->wts = c->wts.data();
    tparm->class_wt = c->w_j;
    tparm->disc_scale = disc_scale;
    switch (tparm->tppt) {
      case SM:
        single_multinomial_update_params(tparm, c->known_parms_p);
        break;
      case SN_CM:
        single_normal_cm_update_params(tparm, c->known_parms_p);
        break;
      case SN_CN:
        single_normal_cn_update_params(tparm, c->known_parms_p);
        break;
      case MN_CN:
        multi_normal_cn_update_params(tparm, c->known_parms_p);
        break;
      case UNKNOWN:
      case IGNORE:
      case MM_D:
      case MM_S:
        internal_error("ERROR: unknown type in update_params;i,t=%d %d", i,
                       static_cast<int>(tparm->tppt));
    }
  }
}

double log_likelihood_fn(const float* datum, class_DS c, double limit) {
  // The cut-off is compared as the float the caller's running maximum is
  // kept in; every term's value is rounded to a float before it is summed.
  const double float_limit = double(f32(limit));
  const int n_tparms = class_num_tparms(c);
  tparm_DS const* tparms = c->tparms.data();
  double sum = 0.0;
  for (int i = 0; i < n_tparms; ++i) {
    const tparm_DS tparm = tparms[i];
    tparm->datum = datum;
    double value = 0.0;
    switch (tparm->tppt) {
      case SM:
        value = single_multinomial_log_likelihood(tparm);
        break;
      case SN_CM:
        value = single_normal_cm_log_likelihood(tparm);
        break;
      case SN_CN:
        value = single_normal_cn_log_likelihood(tparm);
        break;
      case MN_CN:
        value = multi_normal_cn_log_likelihood(tparm);
        break;
      case UNKNOWN:
      case IGNORE:
      case MM_D:
      case MM_S:
        internal_error("ERROR: unknown type in log_likelihood; parm=%d, type= %d", i,
                       static_cast<int>(tparm->tppt));
    }
    sum += double(f32(value));
    if (i < n_tparms - 1 && sum < float_limit) break;
  }
  return sum + double(c->log_pi_j);
}

namespace {

// Sets every term's w_j to the class's and sums the family results: the
// expected complete-data log likelihoods (marginal_p 0) or the log
// marginals (marginal_p 1).
double sum_term_approximations(class_DS c, int marginal_p) {
  double sum = 0.0;
  const int n_tparms = class_num_tparms(c);
  for (int i = 0; i < n_tparms; ++i) {
    const tparm_DS tparm = c->tparms[static_cast<std::size_t>(i)];
    tparm->w_j = c->w_j;
    switch (tparm->tppt) {
      case SM:
        sum += marginal_p == 1 ? single_multinomial_update_m_approx(tparm)
                               : single_multinomial_update_l_approx(tparm);
        break;
      case SN_CM:
        sum += marginal_p == 1 ? single_normal_cm_update_m_approx(tparm)
                               : single_normal_cm_update_l_approx(tparm);
        break;
      case SN_CN:
        sum += marginal_p == 1 ? single_normal_cn_update_m_approx(tparm)
                               : single_normal_cn_update_l_approx(tparm);
        break;
      case MN_CN:
        sum += marginal_p == 1 ? multi_normal_cn_update_m_approx(tparm)
                               : multi_normal_cn_update_l_approx(tparm);
        break;
      case UNKNOWN:
      case IGNORE:
      case MM_D:
      case MM_S:
        if (marginal_p == 1) {
          internal_error("ERROR: unknown type in update_m_approx; parm=%d, type=%d", i,
                         static_cast<int>(tparm->tppt));
        }
        internal_error("ERROR: unknown type in update_l_approx; parm=%d, type=%d", i,
                       static_cast<int>(tparm->tppt));
    }
  }
  return sum;
}

}  // namespace

double update_l_approx_fn(class_DS c) {
  const double sum =
      sum_term_approximations(c, 0) + double(c->w_j) * double(c->log_pi_j);
  c->log_a_w_s_h_pi_theta = sum;
  return sum;
}

double update_m_approx_fn(class_DS c) {
  if (c->known_parms_p == 1) {
    c->log_a_w_s_h_j = c->log_a_w_s_h_pi_theta;
  } else if (c->w_j > 1.0f) {
    c->log_a_w_s_h_j = sum_term_approximations(c, 1);
  } else {
    // The marginals of the families need more than one case's weight; a
    // lighter class keeps its last value.
    safe_fprintf(stderr, __func__,
                 "update_m_approx-fn called with w_j = %f, log_a_w_s_h_j not updated.\n",
                 double(c->w_j));
  }
  return c->log_a_w_s_h_j;
}

int class_equivalence_fn(class_DS class_1, class_DS class_2, double percent_ratio,
                         double sigma_ratio) {
  if (model_DS_equal_p(class_1->model, class_2->model) == 0) return 0;
  const int n_tparms = class_num_tparms(class_1);
  // Equal models have equal term lists; records that disagree in number
  // cannot be compared term by term and are not equivalent.
  if (n_tparms == 0 || n_tparms != class_num_tparms(class_2)) return 0;
  for (int i = 0; i < n_tparms; ++i) {
    const tparm_DS tparm_1 = class_1->tparms[static_cast<std::size_t>(i)];
    const tparm_DS tparm_2 = class_2->tparms[static_cast<std::size_t>(i)];
    if (tparm_1->tppt != tparm_2->tppt) {
      internal_error("ERROR: unequal type in class_equiv;i,s=%d %d != %d", i,
                     static_cast<int>(tparm_1->tppt), static_cast<int>(tparm_2->tppt));
    }
    tparm_1->w_j = class_1->w_j;
    tparm_2->w_j = class_2->w_j;
    int equal_p = 0;
    switch (tparm_1->tppt) {
      case SM:
        equal_p = single_multinomial_class_equivalence(tparm_1, tparm_2, percent_ratio);
        break;
      case SN_CM:
        equal_p = single_normal_cm_class_equivalence(tparm_1, tparm_2, sigma_ratio);
        break;
      case SN_CN:
        equal_p = single_normal_cn_class_equivalence(tparm_1, tparm_2, sigma_ratio);
        break;
      case MN_CN:
        equal_p = multi_normal_cn_class_equivalence(tparm_1, tparm_2, sigma_ratio);
        break;
      case UNKNOWN:
      case IGNORE:
      case MM_D:
      case MM_S:
        internal_error("ERROR: unknown type in class_equivalence;i,s=%d %d", i,
                       static_cast<int>(tparm_1->tppt));
    }
    if (equal_p == 0) return 0;
  }
  return 1;
}

const std::vector<tparm_DS>& model_global_tparms(model_DS m) {
  const clsf_DS global = m->global_clsf;
  if (global == nullptr || global->n_classes < 1 || global->classes.empty() ||
      global->classes[0] == nullptr) {
    internal_error("ERROR: model %s has no global classification\n", m->id);
  }
  return global->classes[0]->tparms;
}

void arrange_model_function_terms(model_DS /*m*/) {}

}  // namespace vandrel
