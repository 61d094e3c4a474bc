// reports/label_comparison.cpp -- classes against a known label. The
// comparison uses the hard assignment of the cross-reference table (each
// case in its most probable class), so its counts are those a reader of the
// report by case would tally. Both indices are computed from the table of
// counts alone, in double: ARI from pair counts, NMI from the entropies.
#include "reports/label_comparison.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/classification.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/output.h"
#include "reports/exports.h"
#include "reports/influence_report.h"
#include "reports/report_record.h"
#include "reports/xref_reports.h"

namespace vandrel {

namespace {

// C(x, 2) = x (x - 1) / 2, the pairs among x cases.
double pairs(double x) { return x * (x - 1.0) / 2.0; }

struct margins {
  std::vector<double> rows;
  std::vector<double> columns;
  double n = 0.0;
};

margins margins_of(const std::vector<std::vector<int>>& counts) {
  margins m;
  m.rows.assign(counts.size(), 0.0);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (m.columns.size() < counts[i].size()) m.columns.resize(counts[i].size(), 0.0);
    for (std::size_t j = 0; j < counts[i].size(); ++j) {
      m.rows[i] += counts[i][j];
      m.columns[j] += counts[i][j];
    }
    m.n += m.rows[i];
  }
  return m;
}

// H = -sum (x / n) log(x / n) over the nonzero x.
double entropy(const std::vector<double>& sums, double n) {
  double h = 0.0;
  for (const double x : sums) {
    if (x > 0.0) h -= x / n * std::log(x / n);
  }
  return h;
}

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The index as the report prints it.
std::string index_text(double x) {
  return std::isnan(x) ? "undefined (fewer than 2 cases)" : format_text("%.4f", x);
}

// A column of the tables: at least 7 characters, the label's length plus 2.
int column_width(const std::string& label) {
  const int w = static_cast<int>(label.size()) + 2;
  return w < 7 ? 7 : w;
}

}  // namespace

double adjusted_rand_index(const std::vector<std::vector<int>>& counts) {
  const margins m = margins_of(counts);
  if (m.n < 2.0) return NOT_A_NUMBER;
  double index = 0.0;
  for (const std::vector<int>& row : counts) {
    for (const int x : row) index += pairs(x);
  }
  double row_pairs = 0.0;
  for (const double a : m.rows) row_pairs += pairs(a);
  double column_pairs = 0.0;
  for (const double b : m.columns) column_pairs += pairs(b);
  const double expected = row_pairs * column_pairs / pairs(m.n);
  const double most = (row_pairs + column_pairs) / 2.0;
  if (most == expected) return 1.0;
  return (index - expected) / (most - expected);
}

double normalized_mutual_information(const std::vector<std::vector<int>>& counts) {
  const margins m = margins_of(counts);
  if (m.n < 2.0) return NOT_A_NUMBER;
  // I = sum (n_ij / n) log(n n_ij / (a_i b_j)) over the nonzero cells
  double information = 0.0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    for (std::size_t j = 0; j < counts[i].size(); ++j) {
      const double x = counts[i][j];
      if (x > 0.0) information += x / m.n * std::log(m.n * x / (m.rows[i] * m.columns[j]));
    }
  }
  const double h_sum = entropy(m.rows, m.n) + entropy(m.columns, m.n);
  if (h_sum == 0.0) return 1.0;
  // 0 <= I <= (H(C) + H(L)) / 2; a value beyond by a rounding (the two
  // sums take their logs of the same shares in other forms) is the bound.
  return std::clamp(2.0 * information / h_sum, 0.0, 1.0);
}

label_comparison compare_classes_with_attribute(const xref_table& xref, int n_att) {
  const classification* clsf = xref.clsf;
  const database* db = clsf->database;
  const att* a = db->att_info[static_cast<std::size_t>(n_att)];
  const std::string unknown(1, db->unknown_token);
  label_comparison c;
  c.n_att = n_att;
  c.description = a->dscrp;
  // The value code of every counted case, and its most probable class.
  std::vector<std::pair<int, int>> cases;  // (report class, code)
  std::map<int, std::size_t> columns;      // code -> column, filled in code order below
  for (const xref_data& d : xref.cases) {
    const int code = static_cast<int>(datum_row(db, d.case_number - 1)[n_att]);
    if (report_value_name(a, code) == unknown) {
      ++c.n_unknown;
      continue;
    }
    cases.emplace_back(xref.pairs[static_cast<std::size_t>(d.first_pair)].int_value, code);
    columns[code] = 0;
  }
  for (auto& [code, column] : columns) {
    column = c.labels.size();
    c.labels.push_back(report_value_name(a, code));
  }
  c.counts.assign(static_cast<std::size_t>(clsf->n_classes),
                  std::vector<int>(c.labels.size(), 0));
  for (const auto& [report_class, code] : cases) {
    ++c.counts[static_cast<std::size_t>(report_class)][columns[code]];
  }
  c.n_cases = static_cast<int>(cases.size());
  c.ari = adjusted_rand_index(c.counts);
  c.nmi = normalized_mutual_information(c.counts);
  return c;
}

void write_label_comparison_report(const label_comparison& c, const classification* training_clsf,
                                   const char* results_file_ptr, const classification* test_clsf,
                                   std::FILE* stream) {
  safe_fprintf(stream, __func__, "\n\n\n%6cCLASSES AGAINST THE VALUES OF ATTRIBUTE %d: %s\n\n\n",
               ' ', c.n_att, c.description.c_str());
  classification_header(training_clsf, results_file_ptr, stream, test_clsf);
  safe_fprintf(stream, __func__,
               "\n\n  Each case counts in its most probable class, as in the report by case.\n");
  if (c.n_unknown > 0) {
    safe_fprintf(stream, __func__, "  %d cases compared; %d with the unknown value left out.\n",
                 c.n_cases, c.n_unknown);
  } else {
    safe_fprintf(stream, __func__, "  %d cases compared.\n", c.n_cases);
  }

  std::vector<int> widths;
  std::string labels_line;
  for (const std::string& label : c.labels) {
    widths.push_back(column_width(label));
    labels_line += format_text("%*s", widths.back(), label.c_str());
  }
  std::vector<int> column_sums(c.labels.size(), 0);
  safe_fprintf(stream, __func__, "\n\n  CASES BY CLASS AND VALUE\n\n   Class     Cases%s\n",
               labels_line.c_str());
  for (std::size_t r = 0; r < c.counts.size(); ++r) {
    int row_sum = 0;
    std::string line;
    for (std::size_t j = 0; j < c.counts[r].size(); ++j) {
      row_sum += c.counts[r][j];
      column_sums[j] += c.counts[r][j];
      line += format_text("%*d", widths[j], c.counts[r][j]);
    }
    safe_fprintf(stream, __func__, "  %6d  %8d%s\n", static_cast<int>(r), row_sum, line.c_str());
  }
  std::string totals;
  for (std::size_t j = 0; j < column_sums.size(); ++j) {
    totals += format_text("%*d", widths[j], column_sums[j]);
  }
  safe_fprintf(stream, __func__, "     all  %8d%s\n", c.n_cases, totals.c_str());

  safe_fprintf(stream, __func__,
               "\n\n  ROW SHARES: each class's cases by value\n\n   Class     Cases%s\n",
               labels_line.c_str());
  for (std::size_t r = 0; r < c.counts.size(); ++r) {
    int row_sum = 0;
    for (const int x : c.counts[r]) row_sum += x;
    std::string line;
    for (std::size_t j = 0; j < c.counts[r].size(); ++j) {
      line += row_sum > 0 ? format_text("%*.3f", widths[j], double(c.counts[r][j]) / row_sum)
                          : format_text("%*s", widths[j], "-");
    }
    safe_fprintf(stream, __func__, "  %6d  %8d%s\n", static_cast<int>(r), row_sum, line.c_str());
  }

  safe_fprintf(stream, __func__,
               "\n\n  Adjusted Rand index            %s\n"
               "      1 for the same grouping, about 0 for one no closer than chance\n",
               index_text(c.ari).c_str());
  safe_fprintf(stream, __func__,
               "  Normalised mutual information  %s\n"
               "      2 I(C;V) / (H(C) + H(V)): the information the classes C and the\n"
               "      values V share, over the mean of their entropies; 1 for the same\n"
               "      grouping, 0 for independent ones\n",
               index_text(c.nmi).c_str());
}

std::string label_comparison_report_name(const char* xref_case_file_ptr, int clsf_num) {
  return export_stem(xref_case_file_ptr) + ".cmp" + std::to_string(clsf_num);
}

}  // namespace vandrel
