// reports/report_record.h -- the record that a classification carries while
// it is reported: the order in which the reports number its classes, the
// term type of every class and attribute, the class strengths and the
// influence sums. The reports number classes by weight, heaviest first, so
// the accessors here translate between class indices and report numbers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// The report data of one classification. Owned by the classification's
// reports field and released with it (free_clsf_DS).
struct reports {
  std::string current_results;         // results file the classification was read from
  std::vector<int> class_wt_ordering;  // report class r is class class_wt_ordering[r];
                                       // n_class_wt_ordering = size
  // [class][attribute]: the keyword of the term that models the attribute in
  // the class's model, or "ignore"; empty for a test classification.
  std::vector<std::vector<std::string>> att_model_term_types;
  float max_class_strength = 0.0f;      // largest class_strength; 0 for a test classification
  std::vector<float> class_strength;    // per class: log_a_w_s_h_pi_theta / w_j
  std::vector<float> att_i_sums;        // per attribute: influence summed over evaluated classes
  float att_max_i_sum = 0.0f;           // largest att_i_sums entry, 0 when none is positive
  std::vector<float> att_max_i_values;  // per attribute: its largest influence value
  float max_i_value = 0.0f;             // largest influence value of any class and attribute
};

[[nodiscard]] inline int n_class_wt_ordering(const reports* r) {
  return static_cast<int>(r->class_wt_ordering.size());
}

// The strength of a class of weight 0, whose quotient would be 0/0: the
// most negative float, so that its relative strength prints as 0.
constexpr float EMPTY_CLASS_STRENGTH = -3.4028235e+38f;

// Gives the classification its report record and returns it. Without
// prediction every class's marginal approximation is recomputed, then its
// strength, the term-type table and the influence values; with prediction
// only the class ordering is made.
clsf_DS init_clsf_for_reports(clsf_DS clsf, int prediction_p);

// Releases a report record; null is allowed.
void free_reports_DS(rpt_DS rpt);

// Class indices by w_j, heaviest first, equal weights by smaller index.
[[nodiscard]] std::vector<int> get_class_weight_ordering(const classification* clsf);

// The [class][attribute] table of term-type keywords ("ignore" where the
// model's location text for the attribute is not a number).
[[nodiscard]] std::vector<std::vector<std::string>> get_attribute_model_term_types(
    const classification* clsf);

// class_wt_ordering[report_n_class]: the class index of a report number.
[[nodiscard]] int map_class_num_report_to_clsf(const classification* clsf, int report_n_class);
// The report number of a class index, or n_class_wt_ordering when absent.
[[nodiscard]] int map_class_num_clsf_to_report(const classification* clsf, int n_class);

// The attribute's type ("real", "discrete", "dummy"), or "ignore" when the
// class's term type for it is "ignore".
[[nodiscard]] const char* report_att_type(const classification* clsf, int n_class, int n_att);
// The class's term-type keyword for the attribute.
[[nodiscard]] const char* rpt_att_model_term_type(const classification* clsf, int n_class,
                                                  int n_att);

// exp(strength - max_class_strength) of class index n_class (safe_exp): 1
// for the strongest class.
[[nodiscard]] double relative_strength(const classification* clsf, int n_class);

// The text of value index v of a discrete attribute: its translation, or
// the index in decimal when the table has none for it (a range wider than
// the values seen, or binary data, which carry no translations).
[[nodiscard]] std::string report_value_name(const att* a, int v);

// One line per model: eight blanks, the model file behind the directory
// prefix and " - index = %d".
void get_models_source_info(const std::vector<model_DS>& models, std::FILE* stream);
// "  <prefix><model file>  -  index = <file_index>" of the class's model.
[[nodiscard]] std::string get_class_model_source_info(const class_record* c);

}  // namespace vandrel
