// reports/influence_values.h -- how strongly each attribute sets each class
// apart from the whole data set: the divergence of the class's term for the
// attribute from the same term of the model's one-class global
// classification, with the figures the report prints beside it. Only
// classes whose weight reaches the classification's minimum are evaluated;
// the values are summed and maximised per class, per attribute and overall.
#pragma once

#include <vector>

#include "frame/vandrel.h"
#include "terms/multi_normal_cn.h"

namespace vandrel {

// Which family of figures an influence record holds.
enum I_VALUE_KIND { I_DISCRETE, I_REAL };

// The influence of one attribute in one class. Owned by the class's
// i_values; the covariance matrix and attribute list of a multi normal term
// are borrowed from the class's term parameters and never released here.
struct influence_values {
  I_VALUE_KIND kind = I_DISCRETE;
  float influence_value = 0.0f;  // |divergence| of the term for this attribute
  // I_DISCRETE: per value in value order the triple (value index, class
  // probability, global probability); n_p_p_star_list = size.
  std::vector<float> p_p_star_list;
  // I_REAL: class mean, class sigma, global mean, global sigma, and for a
  // single normal term with missing values also the class's and the global
  // probability that the value is known (4 or 6 entries).
  std::vector<float> mean_sigma_list;
  int n_term_att_list = 0;                    // multi normal: attributes of the term, else 0
  const float_matrix* class_covar = nullptr;  // multi normal: borrowed, else null
  const float* term_att_list = nullptr;       // multi normal: borrowed att_list, else null
  float last_sorted_term_n_att = -1.0f;       // set by the report's multi normal ordering
};

// Fills the influence tables of every class whose w_j reaches min_class_wt
// (i_values, i_sum, max_i_value) and the per-attribute sums and maxima of the
// classification's report record, which must exist. Classes below the
// minimum keep no table. An attribute type other than "discrete", "real" or
// "ignore" ends the run abnormally.
void compute_influence_values(clsf_DS clsf);

// The influence value (never negative) of attribute n_att in class n_class,
// whose report type att_type is "discrete" or "real"; *record receives the
// new record (the caller owns it). An unknown term type or attribute type
// ends the run abnormally.
[[nodiscard]] float influence_value(int n_class, int n_att, clsf_DS clsf, const char* att_type,
                                    i_value_DS* record);

// The index of the term of class n_class's model that models attribute
// n_att (the model's location text read as a number); *class_ptr receives
// the class. The attribute must not be ignored.
[[nodiscard]] int find_attribute_modeling_class(const classification* clsf, int n_class, int n_att,
                                                class_DS* class_ptr);

// A new record of the kind, every figure 0 or empty.
[[nodiscard]] i_value_DS create_i_value_DS(I_VALUE_KIND kind);

// Releases one record by its kind; null is allowed.
void free_i_value_DS(i_value_DS record);

// Releases every record of a class's table and empties it.
void free_class_i_values(std::vector<i_value_DS>* i_values);

}  // namespace vandrel
