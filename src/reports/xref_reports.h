// reports/xref_reports.h -- the cross-reference reports: for every case its
// most probable class (the report by case, three cases to a line), and the
// cases grouped by most probable class with their other likely classes and
// chosen attribute values (the report by class). Both come from one table of
// the cases' class memberships, built once and re-sorted for the second.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "frame/containers.h"
#include "frame/vandrel.h"

namespace vandrel {

// A class membership above this is listed; at or below it, never.
constexpr float XREF_MIN_CLASS_PROB = 0.0099999f;

// One case of the table.
struct xref_data {
  // case_number + n_data x the report number of the case's most probable
  // class, in 64 bits: it orders by class, then by case, for any n_data x J.
  std::int64_t class_case_sort_key = 0;
  int case_number = 0;          // from 1
  int n_collector = 0;          // entries of its class pairs
  std::int64_t first_pair = 0;  // index of its first pair in the table's pairs
};

// The cases of one classification. Only the class pairs are kept per case:
// the report attributes' values are read from the case rows when printed.
// Owned by whoever built it (the report driver, for one turn).
struct xref_table {
  const classification* clsf = nullptr;  // borrowed: the cases' classification
  std::vector<int> report_attributes;    // n_attribute_data = size
  std::vector<xref_data> cases;          // case order, or class order once sorted
  // Per case in case order: (membership, report class number) for every
  // class above XREF_MIN_CLASS_PROB, largest first, equal values by smaller
  // class number; a case with none has its most probable class alone.
  std::vector<sort_cell> pairs;
  int sorted_by_class_p = 0;
};

// case_number + n_data x report_class in 64 bits: the report by class lists
// the cases by this key, so by class, then by case, for any n_data x J.
[[nodiscard]] inline std::int64_t xref_sort_key(int case_number, int n_data, int report_class) {
  return std::int64_t(case_number) + std::int64_t(n_data) * std::int64_t(report_class);
}

// The table of clsf (the test classification when predicting) for the
// report attributes (an int list): built when xref is null, else the given
// one; with type "class" sorted by class, then case. The caller owns it.
[[nodiscard]] xref_table* xref_get_data(const classification* clsf, const char* type,
                                        const int* report_attributes, xref_table* xref);

// Releases a table; null is allowed.
void free_xref_table(xref_table* xref);

// The two reports; xref may be null, and is then built (the case report
// with no report attributes). test_clsf is the test classification, or null.
void vandrel_xref_by_case_report(const classification* training_clsf, std::FILE* stream,
                                 xref_table* xref, const char* results_file_ptr,
                                 const classification* test_clsf);
void vandrel_xref_by_class_report(const classification* training_clsf, std::FILE* stream,
                                  xref_table* xref, const int* report_attributes,
                                  const char* results_file_ptr, const classification* test_clsf);

// Pages of three columns of (case, class, probability); the first page
// holds at most initial_line_cnt_max lines, the others G_line_cnt_max.
void xref_paginate_by_case(const xref_table& xref, std::FILE* stream, int initial_line_cnt_max);

// The cases by class with class heads, starting at line initial_line_cnt.
void xref_paginate_by_class(const xref_table& xref, std::FILE* stream, int initial_line_cnt);

}  // namespace vandrel
