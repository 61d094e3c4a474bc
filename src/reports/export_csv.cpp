// reports/export_csv.cpp -- the CSV tables. A record is built whole as text
// and written with one call; numbers are the shortest text of the stored
// float (export_number), so a table reads back to the report's own values.
#include "reports/export_csv.h"

#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/output.h"
#include "reports/exports.h"
#include "reports/influence_report.h"
#include "reports/influence_values.h"
#include "reports/label_comparison.h"
#include "reports/report_record.h"
#include "reports/xref_reports.h"

namespace vandrel {

namespace {

// All rows of all four tables go through here, so callers pass raw text and the quoting is decided
// in one place. The "%s" keeps a percent sign in a description from being read as a format.
void write_record(std::FILE* stream, const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) line += ',';
    line += csv_field(fields[k]);
  }
  line += "\r\n";
  safe_fprintf(stream, __func__, "%s", line.c_str());
}

}  // namespace

std::string csv_field(const std::string& text) {
  // Text with none of the four special characters comes back unchanged, an empty field included.
  // Otherwise each inner quote is doubled, so say "hi" is written as "say ""hi""".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void write_cases_csv(const xref_table& xref, std::FILE* stream) {
  const classification* clsf = xref.clsf;
  std::vector<std::string> header = {"case", "class", "probability"};
  for (int r = 0; r < clsf->n_classes; ++r) header.push_back("class_" + std::to_string(r));
  write_record(stream, header);
  // The table may be in class order; the rows go in case order.
  std::vector<const xref_data*> by_case(xref.cases.size(), nullptr);
  // The case numbers must run from 1 to the table's size with no gap or repeat. A gap would leave
  // a null slot, which the row loop below dereferences without a test.
  for (const xref_data& d : xref.cases) by_case[static_cast<std::size_t>(d.case_number - 1)] = &d;
  // Looked up once, in report order, so that column 3 + r of a row lines up with the header
  // class_r.
  std::vector<const class_record*> classes;
  for (int r = 0; r < clsf->n_classes; ++r) {
    classes.push_back(
        clsf->classes[static_cast<std::size_t>(map_class_num_report_to_clsf(clsf, r))]);
  }
  // One buffer serves all rows: it has a slot per header column, and the loop overwrites each slot
  // for each case.
  std::vector<std::string> row(header.size());
  for (const xref_data* d : by_case) {
    const sort_cell& best = xref.pairs[static_cast<std::size_t>(d->first_pair)];
    const auto i = static_cast<std::size_t>(d->case_number - 1);
    row[0] = std::to_string(d->case_number);
    row[1] = std::to_string(best.int_value);
    row[2] = export_number(best.float_value);
    for (std::size_t r = 0; r < classes.size(); ++r) {
      // A weight vector too short to reach this case counts as membership 0, so the row keeps its
      // full number of columns.
      row[3 + r] = export_number(i < classes[r]->wts.size() ? classes[r]->wts[i] : 0.0f);
    }
    write_record(stream, row);
  }
}

void write_classes_csv(const classification* clsf, std::FILE* stream) {
  write_record(stream, {"class", "weight", "share", "log_strength", "relative_strength"});
  const double n_data = double(clsf->database->n_data);
  for (int r = 0; r < clsf->n_classes; ++r) {
    // r is the number printed, j the position in the classification. The record and both strengths
    // are looked up by j, so the two must not be mixed.
    const int j = map_class_num_report_to_clsf(clsf, r);
    const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
    write_record(stream, {std::to_string(r), export_number(c->w_j),
                          export_number(static_cast<float>(double(c->w_j) / n_data)),
                          export_number(clsf->reports->class_strength[static_cast<std::size_t>(j)]),
                          export_number(static_cast<float>(relative_strength(clsf, j)))});
  }
}

void write_influence_csv(const classification* clsf, std::FILE* stream) {
  write_record(stream,
               {"class", "attribute", "description", "term_type", "influence", "normalized"});
  const std::vector<ordered_influence_values> ranking = ordered_normalized_influence_values(clsf);
  for (int r = 0; r < clsf->n_classes; ++r) {
    const int j = map_class_num_report_to_clsf(clsf, r);
    const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
    for (const ordered_influence_values& v : ranking) {
      std::string influence;
      // With an empty list the cell stays blank; a null record in a filled list becomes 0, which
      // keeps the two cases apart in the table.
      if (!c->i_values.empty()) {
        const influence_values* rec = c->i_values[static_cast<std::size_t>(v.n_att)];
        influence = export_number(rec != nullptr ? rec->influence_value : 0.0f);
      }
      write_record(stream, {std::to_string(r), std::to_string(v.n_att), v.att_dscrp_ptr,
                            rpt_att_model_term_type(clsf, j, v.n_att), influence, ""});
    }
  }
  for (const ordered_influence_values& v : ranking) {
    write_record(stream, {"global", std::to_string(v.n_att), v.att_dscrp_ptr,
                          rpt_att_model_term_type(clsf, 0, v.n_att), export_number(v.att_i_sum),
                          export_number(v.norm_att_i_sum)});
  }
}

void write_comparison_csv(const label_comparison& comparison, std::FILE* stream) {
  write_record(stream, {"class", "value", "count", "class_share"});
  const std::size_t n_labels = comparison.labels.size();
  std::vector<int> totals(n_labels, 0);
  for (std::size_t r = 0; r < comparison.counts.size(); ++r) {
    // The row sum has to be known before the first record goes out, because each record carries
    // its share: counts 3 and 9 give 12, and shares 0.25 and 0.75.
    int row_sum = 0;
    for (const int x : comparison.counts[r]) row_sum += x;
    for (std::size_t j = 0; j < n_labels; ++j) {
      const int x = comparison.counts[r][j];
      // Gathered while the class rows are written; the "all" rows after the loop are built from
      // these sums.
      totals[j] += x;
      write_record(stream, {std::to_string(r), comparison.labels[j], std::to_string(x),
                            row_sum > 0 ? export_number(static_cast<float>(double(x) / row_sum))
                                        : ""});
    }
  }
  for (std::size_t j = 0; j < n_labels; ++j) {
    write_record(stream,
                 {"all", comparison.labels[j], std::to_string(totals[j]),
                  comparison.n_cases > 0
                      ? export_number(static_cast<float>(double(totals[j]) / comparison.n_cases))
                      : ""});
  }
}

}  // namespace vandrel
