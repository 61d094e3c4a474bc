// reports/influence_report.h -- the influence-values report of one
// classification: which files it came from, the search that made it, the
// classes by weight and strength, their divergences from the global class,
// the attributes ranked by their summed influence, and one listing per
// class of how it differs from the data set, attribute by attribute. Also
// the opening block that the cross-reference reports share.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// Writes the whole report of clsf, whose report record and influence values
// are in place, to stream. num_atts_to_list limits each class listing (999
// lists all); order_attributes_by_influence_p 0 lists attributes by number.
// header_information_p is passed on to the class listings (0 from the
// driver); test_clsf is null here. The stream's writes are not checked here
// (the caller's stream does that).
void vandrel_influence_values_report(clsf_DS clsf, const search* search, int num_atts_to_list,
                                     const char* results_file_ptr, int header_information_p,
                                     std::FILE* stream, clsf_DS test_clsf,
                                     int order_attributes_by_influence_p);

// The opening block: the cases and files of the classification (and of the
// test data when test_clsf is not null), its score, the results file and
// the models.
void classification_header(const classification* clsf, const char* results_file_ptr,
                           std::FILE* stream, const classification* test_clsf);

// 1 when the class's w_j + 0.001 is at least the classification's
// min_class_wt. class_number_type "clsf": class_number is a class index;
// "report": a report class number.
[[nodiscard]] int populated_class_p(int class_number, const char* class_number_type,
                                    const classification* clsf);

// One attribute of the summed ranking.
struct ordered_influence_values {
  float att_i_sum = 0.0f;               // influence summed over the evaluated classes
  int n_att = 0;                        // attribute number
  const char* att_dscrp_ptr = nullptr;  // borrowed description
  const char* model_term_type_ptr =
      nullptr;                  // print string of its term in class 0; null if ignored
  float norm_att_i_sum = 0.0f;  // att_i_sum / att_max_i_sum, 0 when that is 0
};

// Every attribute, by att_i_sum, larger first, equal sums by number.
[[nodiscard]] std::vector<ordered_influence_values> ordered_normalized_influence_values(
    const classification* clsf);

// The index of the first term of the model whose attribute list holds
// n_att; the number of terms when none does.
[[nodiscard]] int attribute_model_term_number(int n_att, const model* m);

}  // namespace vandrel
