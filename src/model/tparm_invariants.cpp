// model/tparm_invariants.cpp -- the rules every stored term-parameter record
// keeps, one function per family. The rules are only those that the
// families' own updates guarantee: estimate_normal keeps the variance at
// least sqrt(FLOAT_MIN), the prior builders refuse a mean_var that is 0 or
// infinite, a multinomial probability is (1/K + count) / (weight + 1), so a
// record written by a search always passes, and one that fails was damaged.
#include "model/tparm_invariants.h"

#include <cmath>
#include <vector>

#include "frame/output.h"

namespace vandrel {

namespace {

enum RULE { FINITE, ABOVE_0, AT_LEAST_0 };

const char* rule_text(RULE rule) {
  switch (rule) {
    case FINITE: return "finite";
    case ABOVE_0: return "finite and above 0";
    case AT_LEAST_0: return "finite and 0 or more";
  }
  return "";
}

// 1 when the value keeps the rule; else 0 with *fault naming it.
int keeps(double value, RULE rule, const char* field, tparm_fault* fault, int index = -1,
          int index_2 = -1) {
  const int kept_p = std::isfinite(value) && (rule != ABOVE_0 || value > 0.0) &&
                             (rule != AT_LEAST_0 || value >= 0.0)
                         ? 1
                         : 0;
  if (kept_p == 0) *fault = tparm_fault{field, index, index_2, rule_text(rule), value};
  return kept_p;
}

int vector_keeps(const std::vector<float>& values, RULE rule, const char* field,
                 tparm_fault* fault) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (keeps(double(values[i]), rule, field, fault, static_cast<int>(i)) == 0) return 0;
  }
  return 1;
}

int matrix_keeps(const float_matrix& matrix, const char* field, tparm_fault* fault) {
  for (std::size_t r = 0; r < matrix.size(); ++r) {
    for (std::size_t c = 0; c < matrix[r].size(); ++c) {
      if (keeps(double(matrix[r][c]), FINITE, field, fault, static_cast<int>(r),
                static_cast<int>(c)) == 0) {
        return 0;
      }
    }
  }
  return 1;
}

// The diagonal of a square matrix keeps the rule.
int diagonal_keeps(const float_matrix& matrix, RULE rule, const char* field, tparm_fault* fault) {
  for (std::size_t i = 0; i < matrix.size() && i < matrix[i].size(); ++i) {
    if (keeps(double(matrix[i][i]), rule, field, fault, static_cast<int>(i),
              static_cast<int>(i)) == 0) {
      return 0;
    }
  }
  return 1;
}

int common_keeps(const new_term_params* t, tparm_fault* fault) {
  return keeps(double(t->log_pi), FINITE, "log_pi", fault) &&
         keeps(double(t->log_att_delta), FINITE, "log_att_delta", fault) &&
         keeps(double(t->log_delta), FINITE, "log_delta", fault) &&
         keeps(double(t->w_j), AT_LEAST_0, "w_j", fault) &&
         keeps(double(t->ranges), FINITE, "ranges", fault) &&
         keeps(double(t->class_wt), AT_LEAST_0, "class_wt", fault) &&
         keeps(double(t->disc_scale), FINITE, "disc_scale", fault) &&
         keeps(double(t->wt_m), FINITE, "wt_m", fault) &&
         keeps(double(t->log_marginal), FINITE, "log_marginal", fault);
}

// The fields the two single normal families share.
template <class normal_param>
int normal_keeps(const normal_param& p, tparm_fault* fault) {
  return keeps(double(p.weighted_mean), FINITE, "weighted_mean", fault) &&
         keeps(double(p.weighted_var), AT_LEAST_0, "weighted_var", fault) &&
         keeps(double(p.mean), FINITE, "mean", fault) &&
         keeps(double(p.sigma), ABOVE_0, "sigma", fault) &&
         keeps(double(p.log_sigma), FINITE, "log_sigma", fault) &&
         keeps(double(p.variance), ABOVE_0, "variance", fault) &&
         keeps(double(p.log_variance), FINITE, "log_variance", fault) &&
         keeps(double(p.inv_variance), ABOVE_0, "inv_variance", fault) &&
         keeps(double(p.ll_min_diff), FINITE, "ll_min_diff", fault) &&
         keeps(double(p.skewness), FINITE, "skewness", fault) &&
         keeps(double(p.kurtosis), FINITE, "kurtosis", fault) &&
         keeps(double(p.prior_sigma_min_2), AT_LEAST_0, "prior_sigma_min_2", fault) &&
         keeps(double(p.prior_mean_mean), FINITE, "prior_mean_mean", fault) &&
         keeps(double(p.prior_mean_sigma), ABOVE_0, "prior_mean_sigma", fault) &&
         keeps(double(p.prior_sigmas_term), FINITE, "prior_sigmas_term", fault) &&
         keeps(double(p.prior_sigma_max_2), AT_LEAST_0, "prior_sigma_max_2", fault) &&
         keeps(double(p.prior_mean_var), ABOVE_0, "prior_mean_var", fault);
}

int sn_cn_keeps(const sn_cn_param& p, tparm_fault* fault) { return normal_keeps(p, fault); }

int sn_cm_keeps(const sn_cm_param& p, tparm_fault* fault) {
  return keeps(double(p.known_wt), AT_LEAST_0, "known_wt", fault) &&
         keeps(double(p.known_prob), AT_LEAST_0, "known_prob", fault) &&
         keeps(double(p.known_log_prob), FINITE, "known_log_prob", fault) &&
         keeps(double(p.unknown_log_prob), FINITE, "unknown_log_prob", fault) &&
         normal_keeps(p, fault) &&
         keeps(double(p.prior_known_prior), AT_LEAST_0, "prior_known_prior", fault);
}

// K = 0 leaves 1/K infinite in a record no value can use; it is not refused.
int sm_keeps(const sm_param& p, tparm_fault* fault) {
  return keeps(double(p.gamma_term), FINITE, "gamma_term", fault) &&
         (p.range < 1 || (keeps(double(p.range_m1), FINITE, "range_m1", fault) &&
                          keeps(double(p.inv_range), FINITE, "inv_range", fault) &&
                          keeps(double(p.range_factor), FINITE, "range_factor", fault))) &&
         vector_keeps(p.val_wts, AT_LEAST_0, "val_wts", fault) &&
         vector_keeps(p.val_probs, AT_LEAST_0, "val_probs", fault) &&
         vector_keeps(p.val_log_probs, FINITE, "val_log_probs", fault);
}

// The update keeps every pivot of the factor above 0 (when rounding loses one
// it falls back to the positive diagonal), and the log likelihood divides by
// them; the variance floors are squares of errors or a positive minimum.
int mn_cn_keeps(const mn_cn_param& p, tparm_fault* fault) {
  return keeps(double(p.ln_root), FINITE, "ln_root", fault) &&
         keeps(double(p.log_ranges), FINITE, "log_ranges", fault) &&
         vector_keeps(p.emp_means, FINITE, "emp_means", fault) &&
         matrix_keeps(p.emp_covar, "emp_covar", fault) &&
         vector_keeps(p.means, FINITE, "means", fault) &&
         matrix_keeps(p.covariance, "covariance", fault) &&
         matrix_keeps(p.factor, "factor", fault) &&
         diagonal_keeps(p.emp_covar, AT_LEAST_0, "emp_covar", fault) &&
         diagonal_keeps(p.covariance, ABOVE_0, "covariance", fault) &&
         diagonal_keeps(p.factor, ABOVE_0, "factor", fault) &&
         vector_keeps(p.min_sigma_2s, ABOVE_0, "min_sigma_2s", fault);
}

}  // namespace

int tparm_invariants_p(const new_term_params* t, tparm_fault* fault) {
  if (common_keeps(t, fault) == 0) return 0;
  switch (t->tppt) {
    case SN_CN: return sn_cn_keeps(t->sn_cn, fault);
    case SN_CM: return sn_cm_keeps(t->sn_cm, fault);
    case SM: return sm_keeps(t->sm, fault);
    case MN_CN: return mn_cn_keeps(t->mn_cn, fault);
    case UNKNOWN:
    case IGNORE:
    case MM_D:
    case MM_S:
      // No family record: the readers refuse these types before they ask.
      return 1;
  }
  return 1;
}

std::string tparm_fault_expected(const tparm_fault& fault) {
  std::string text = fault.field;
  if (fault.index >= 0) text += format_text("[%d]", fault.index);
  if (fault.index_2 >= 0) text += format_text("[%d]", fault.index_2);
  return text + " " + fault.rule;
}

}  // namespace vandrel
