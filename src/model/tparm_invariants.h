// model/tparm_invariants.h -- what every stored term-parameter record holds,
// whatever its history: finite values, and positive ones where the family's
// formulas divide by them or take their logs. The readers of results and
// checkpoint files check each record they read against it, so that a damaged
// file is refused when read instead of giving every later trial an infinite
// or NaN score.
#pragma once

#include <string>

#include "model/term_params.h"

namespace vandrel {

// The first parameter of a record that breaks its family's rules.
struct tparm_fault {
  const char* field = "";  // name of the field as the results files write it
  int index = -1;          // entry of a vector or row of a matrix; -1 for a scalar
  int index_2 = -1;        // column of a matrix; -1 otherwise
  const char* rule = "";   // "finite", "finite and above 0" or "finite and 0 or more"
  double value = 0.0;      // the value found
};

// 1 when every stored parameter of t keeps its family's rules, else 0 with
// the first that does not in *fault. The rules, by term type:
// - every type: log_pi, log_att_delta, log_delta, ranges, disc_scale, wt_m
//   and log_marginal finite; w_j and class_wt finite and 0 or more;
// - SN_CN and SN_CM: all fields finite; sigma, variance, inv_variance,
//   prior_mean_sigma and prior_mean_var above 0 (the likelihood and the
//   mean prior divide by them); weighted_var, prior_sigma_min_2 and
//   prior_sigma_max_2 0 or more; SN_CM also known_wt, known_prob and
//   prior_known_prior 0 or more;
// - SM: gamma_term, val_log_probs finite; val_wts and val_probs finite and
//   0 or more; range_m1, inv_range and range_factor finite when the range is
//   1 or more;
// - MN_CN: every scalar, vector and matrix entry finite.
// The working fields (weights, data, case, attribute list) are not checked.
[[nodiscard]] int tparm_invariants_p(const new_term_params* t, tparm_fault* fault);

// "prior_mean_sigma finite and above 0", "val_probs[3] finite and 0 or
// more" or "covariance[1][2] finite": what the fault's field should hold,
// for the readers' messages.
[[nodiscard]] std::string tparm_fault_expected(const tparm_fault& fault);

}  // namespace vandrel
