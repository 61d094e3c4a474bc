// data/table_import.h -- the -import mode: from a table read by
// data/table_file.h it chooses each column's kind and model term, and
// writes the header, data, model, search-parameter and report-parameter
// files beside the table, ready for a search. Everything is decided and
// checked before the first file is written, so a run that fails writes
// nothing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "data/table_file.h"

namespace vandrel {

enum import_kind {
  IMPORT_REAL_LOCATION,  // real location with an error
  IMPORT_REAL_SCALAR,    // positive real over more than two decades, relative error
  IMPORT_DISCRETE,       // discrete nominal, one code per distinct text
  IMPORT_DUMMY           // not read (ARFF string and date)
};

// What the importer makes of one column. Owned by its import_plan.
struct import_column {
  std::string description;  // unique, writable, at most 40 characters
  import_kind kind = IMPORT_REAL_LOCATION;
  std::string error_text;   // real: the error (location) or relative error (scalar) as written
  double error = 0.0;       // real: error_text's value
  int n_values = 0;         // discrete: distinct known texts
  int range = 0;            // discrete: n_values, and one more for the unknown token when used
  std::vector<std::string> written;  // discrete: the text written for code i
  int n_mapped = 0;         // discrete: texts changed so that the data file holds them
  std::string term;         // model term keyword, or "ignore"
  int group = 0;            // multi_normal_cn group number from 1; 0 for none
  std::string reason;       // "ignore": why
};

// Correlation of two columns of a multi_normal_cn group.
struct import_correlation {
  int a = 0;       // attribute numbers
  int b = 0;
  double r = 0.0;  // Pearson's r over every row, on the logarithm of a scalar
};

// The whole import, decided before anything is written.
struct import_plan {
  std::vector<import_column> columns;  // one per table column = attribute number
  std::vector<std::vector<int>> groups;               // attribute numbers of each group
  std::vector<std::vector<import_correlation>> group_correlations;  // every pair of a group
  int n_modeled = 0;    // columns with a term
  int max_n_tries = 0;  // the search's trial limit
  std::vector<int> report_atts;  // attributes the report by class shows
  int label_att = -1;   // the label column (-label), ignored by the model; -1 for none
};

// Columns whose absolute correlation reaches this are linked into one
// multi_normal_cn group.
constexpr double IMPORT_LINK_CORRELATION = 0.5;

// Chooses kind, error, values and term of every column. label_column, when
// 0 or more, is the label: a discrete column (label_table made it so) that
// the model ignores, shown in the report by class and named as the reports'
// compare_with_attribute.
[[nodiscard]] import_plan plan_import(const table& tb, int label_column = -1);

// The table with its column label_column as the label: a numeric column's
// values become the texts of their numbers (the shortest text of each
// float), in order of first appearance, so that each number is a group.
// Returns "" on success, else the message for a column whose values the
// table does not hold (an ARFF string or date attribute).
[[nodiscard]] std::string label_table(table* tb, int label_column);

// The five files, written to the streams. The data file's lines must fit
// (import_data_line_fault).
void write_import_header(std::FILE* fp, const table& tb, const import_plan& plan);
void write_import_data(std::FILE* fp, const table& tb, const import_plan& plan);
void write_import_model(std::FILE* fp, const table& tb, const import_plan& plan);
void write_import_search_params(std::FILE* fp, const table& tb, const import_plan& plan);
void write_import_reports_params(std::FILE* fp, const table& tb, const import_plan& plan);

// "" when every data line fits the data reader's line, else the message
// naming the first row that does not.
[[nodiscard]] std::string import_data_line_fault(const table& tb, const import_plan& plan);

// The one-line-per-column summary.
void print_import_summary(std::FILE* fp, const table& tb, const import_plan& plan);

// The -import mode on the named table: reads it, plans, refuses to
// overwrite (every existing file listed, nothing written, status 1), writes
// the five files and prints the summary and the search command. label, when
// not empty, names the label column (the first whose name is that text).
// Every fault ends the run with status 1.
void vandrel_import(const char* table_file, const char* label = "");

}  // namespace vandrel
