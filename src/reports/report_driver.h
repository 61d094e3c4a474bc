// reports/report_driver.h -- the -reports and -predict run modes: the
// reports-parameters file, the classifications to report read from a
// results file and checked against their search file, and per
// classification the report files named after the parameters (or test
// data) file and the classification's number in the results file.
#pragma once

#include <string>
#include <vector>

#include "frame/param_file.h"
#include "frame/vandrel.h"

namespace vandrel {

// The whole mode; the file names are the full names made from the command
// line (test_data_file empty for -reports, influ_vals_file empty for
// -predict). Returns 0; every fault ends the run with status 1 after its
// message, and a report file is announced only once it is complete.
int vandrel_reports(const char* results_file_ptr, const char* search_file_ptr,
                    const char* reports_params_file_ptr, const char* influ_vals_file_ptr,
                    const char* xref_class_file_ptr, const char* xref_case_file_ptr,
                    const char* test_data_file);

// The classifications of the results file whose numbers (from 1) are in
// clsf_n_list (an int list), in file order, each expanded with its weights
// recomputed and given its report record (prediction_p 0), or left as read
// with a bare ordering (prediction_p 1). The others are released at once.
// Entries with no classification get a warning on standard output;
// *numbers receives the number of each classification returned.
[[nodiscard]] std::vector<clsf_DS> initialize_reports_from_results_pathname(
    const char* results_file_ptr, const int* clsf_n_list, std::vector<int>* numbers,
    int prediction_p);

// The influence report's file name for classification clsf_num: the ".if"
// name without its last character, then "o" (ordered by influence) or "n",
// then the number. A name over 159 characters ends the run with status 1.
[[nodiscard]] std::string influence_report_name(const char* influ_vals_file_ptr,
                                                int order_attributes_by_influence_p, int clsf_num);

// A cross-reference report's name: the ".cs" or ".cl" name, then the number.
[[nodiscard]] std::string xref_report_name(const char* xref_file_ptr, int clsf_num);

// Fills params with the report parameters table, each entry bound to a
// record of the defaults that lives as long as the program and is reset by
// every call: for listing the parameters, their kinds and their defaults.
void declare_default_report_params(PARAM* params);

}  // namespace vandrel
