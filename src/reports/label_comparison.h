// reports/label_comparison.h -- the classes of a classification judged
// against a known label: a discrete attribute (usually one the model
// ignores) whose values are the groups the classes might find. Each case
// counts in its most probable class, as the report by case has it; the
// table of counts gives the row shares, the adjusted Rand index and the
// normalised mutual information.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

struct xref_table;

// The comparison of one classification's classes with one attribute's
// values. A plain value: it owns its texts and tables.
struct label_comparison {
  int n_att = -1;                         // the attribute compared with
  std::string description;                // its description
  std::vector<std::string> labels;        // the values that occur, in code order
  std::vector<std::vector<int>> counts;   // [report class][label]: cases
  int n_cases = 0;                        // cases counted
  int n_unknown = 0;                      // cases left out: the value is the unknown token
  double ari = 0.0;                       // adjusted Rand index; NaN below 2 cases
  double nmi = 0.0;                       // normalised mutual information; NaN below 2 cases
};

// The adjusted Rand index of a table of counts (rows one partition, columns
// the other): (I - E) / (M - E) with I = sum C(n_ij, 2), E = sum C(a_i, 2)
// sum C(b_j, 2) / C(n, 2) and M = (sum C(a_i, 2) + sum C(b_j, 2)) / 2, a
// and b the row and column sums. 1 for the same partition; about 0 for
// partitions no closer than chance; negative below. When M = E (one group
// on each side, or every case alone on each side) the partitions agree, and
// the index is 1. NaN for fewer than 2 cases.
[[nodiscard]] double adjusted_rand_index(const std::vector<std::vector<int>>& counts);

// The normalised mutual information of a table of counts, normalised by
// the arithmetic mean of the two entropies: 2 I(C; L) / (H(C) + H(L)),
// natural logs (the normalisation cancels the base). 1 for the same
// partition, 0 for independent ones; 1 when both entropies are 0 (one group
// on each side), 0 when only one is. NaN for fewer than 2 cases.
[[nodiscard]] double normalized_mutual_information(const std::vector<std::vector<int>>& counts);

// The comparison of the table's classification (the test classification
// when predicting) with its discrete attribute n_att: each case in its most
// probable class (the first class pair of the table); a case whose value is
// the data's unknown token alone is left out and counted in n_unknown.
[[nodiscard]] label_comparison compare_classes_with_attribute(const xref_table& xref, int n_att);

// The report of the comparison: the classification's header (as the other
// reports have it), the counts with the class and label totals, the row
// shares, and the two indices. test_clsf is the test classification, or
// null.
void write_label_comparison_report(const label_comparison& c, const classification* training_clsf,
                                   const char* results_file_ptr, const classification* test_clsf,
                                   std::FILE* stream);

// The report's file name for classification clsf_num: the ".cs" name of
// the reports with ".cs" replaced by ".cmp", then the number.
[[nodiscard]] std::string label_comparison_report_name(const char* xref_case_file_ptr,
                                                       int clsf_num);

}  // namespace vandrel
