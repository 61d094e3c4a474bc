// terms/multi_normal_cn.h -- the "multi_normal_cn" term: a group of real
// attributes without missing values modelled in a class by one multivariate
// normal with a full covariance matrix.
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

}  // namespace vandrel
