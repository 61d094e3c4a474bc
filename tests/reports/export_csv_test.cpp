// tests/reports/export_csv_test.cpp -- the CSV tables read back by an
// independent RFC 4180 parser: the classes table against the report
// record, the influence table against the influence records (report
// class numbers, the summed ranking's order, ignored attributes, a class
// that was not evaluated, the global rows), the cases table holding every
// membership probability in case order, and the quoting of fields.
#include "reports/export_csv.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/classes.h"
#include "data/header_file.h"
#include "export_readers.h"
#include "reports/influence_report.h"
#include "reports/influence_values.h"
#include "reports/xref_reports.h"
#include "reports_fixture.h"

namespace {

using namespace vandrel;
using vandrel_test::CapturedStream;
using vandrel_test::parse_csv;

using table = std::vector<std::vector<std::string>>;

// The fixture's header with a description that holds a comma.
std::string header_with_comma() {
  std::string header = vandrel_test::HEADER;
  const std::string old = "length_again";
  header.replace(header.find(old), old.size(), "length,again");
  return header;
}

float as_float(const std::string& text) {
  char* end = nullptr;
  const float x = std::strtof(text.c_str(), &end);
  EXPECT_TRUE(!text.empty() && *end == '\0') << "not a number: " << text;
  return x;
}

table written(void (*write)(const classification*, std::FILE*), const classification* clsf) {
  CapturedStream out;
  write(clsf, out.fp());
  table rows;
  EXPECT_EQ("", parse_csv(out.text(), &rows));
  return rows;
}

class ExportCsvTest : public vandrel_test::ReportsTest {};

TEST_F(ExportCsvTest, ClassesTableHoldsTheReportRecordsFigures) {
  const clsf_DS clsf =
      reported_clsf(vandrel_test::HEADER, vandrel_test::DATA, vandrel_test::MODEL, 3);
  const table rows = written(write_classes_csv, clsf);
  ASSERT_EQ(static_cast<std::size_t>(clsf->n_classes) + 1, rows.size());
  EXPECT_EQ(
      (std::vector<std::string>{"class", "weight", "share", "log_strength", "relative_strength"}),
      rows[0]);
  double shares = 0.0;
  float strongest = 0.0f;
  float last_weight = HUGE_VALF;
  for (int r = 0; r < clsf->n_classes; ++r) {
    SCOPED_TRACE(r);
    const std::vector<std::string>& row = rows[static_cast<std::size_t>(r) + 1];
    const int j = clsf->reports->class_wt_ordering[static_cast<std::size_t>(r)];
    const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
    EXPECT_EQ(std::to_string(r), row[0]);
    EXPECT_EQ(c->w_j, as_float(row[1]));
    EXPECT_LE(c->w_j, last_weight);  // report numbers: heaviest first
    last_weight = c->w_j;
    EXPECT_EQ(static_cast<float>(double(c->w_j) / 12.0), as_float(row[2]));
    shares += double(as_float(row[2]));
    EXPECT_EQ(clsf->reports->class_strength[static_cast<std::size_t>(j)], as_float(row[3]));
    const float relative = as_float(row[4]);
    EXPECT_GT(relative, 0.0f);
    EXPECT_LE(relative, 1.0f);
    strongest = std::max(strongest, relative);
  }
  // The shares are w_j / n_data, each rounded to a float: their sum is 1
  // within a few float roundings.
  EXPECT_NEAR(1.0, shares, 1e-6);
  EXPECT_EQ(1.0f, strongest);
}

TEST_F(ExportCsvTest, InfluenceTableHasARowPerClassAndAttributeAndTheGlobalRows) {
  const clsf_DS clsf =
      reported_clsf(header_with_comma(), vandrel_test::DATA, vandrel_test::MODEL, 2);
  // The heavier class was evaluated; say the other fell below the minimum
  // weight and was not.
  const int unevaluated = clsf->reports->class_wt_ordering[1];
  free_class_i_values(&clsf->classes[static_cast<std::size_t>(unevaluated)]->i_values);

  const table rows = written(write_influence_csv, clsf);
  const int n_atts = clsf->database->n_atts;
  ASSERT_EQ(static_cast<std::size_t>((clsf->n_classes + 1) * n_atts) + 1, rows.size());
  EXPECT_EQ((std::vector<std::string>{"class", "attribute", "description", "term_type", "influence",
                                      "normalized"}),
            rows[0]);
  const std::vector<ordered_influence_values> ranking = ordered_normalized_influence_values(clsf);
  std::size_t at = 1;
  for (int r = 0; r <= clsf->n_classes; ++r) {
    const int global_p = r == clsf->n_classes ? 1 : 0;
    const int j = global_p == 1 ? 0 : clsf->reports->class_wt_ordering[static_cast<std::size_t>(r)];
    const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
    for (const ordered_influence_values& v : ranking) {
      const std::vector<std::string>& row = rows[at++];
      SCOPED_TRACE(row[0] + " " + row[1]);
      EXPECT_EQ(global_p == 1 ? "global" : std::to_string(r), row[0]);
      EXPECT_EQ(std::to_string(v.n_att), row[1]);
      EXPECT_EQ(clsf->database->att_info[static_cast<std::size_t>(v.n_att)]->dscrp, row[2]);
      EXPECT_EQ(clsf->reports->att_model_term_types[static_cast<std::size_t>(j)]
                                                   [static_cast<std::size_t>(v.n_att)],
                row[3]);
      if (global_p == 1) {
        EXPECT_EQ(v.att_i_sum, as_float(row[4]));
        EXPECT_EQ(v.norm_att_i_sum, as_float(row[5]));
      } else if (j == unevaluated) {
        EXPECT_EQ("", row[4]);
      } else {
        const influence_values* rec = c->i_values[static_cast<std::size_t>(v.n_att)];
        EXPECT_EQ(rec == nullptr ? 0.0f : rec->influence_value, as_float(row[4]));
        EXPECT_EQ(rec == nullptr, row[3] == "ignore");
        EXPECT_EQ("", row[5]);
      }
    }
  }
  // The header's description with a comma came back whole.
  bool comma_seen = false;
  for (const auto& row : rows) comma_seen = comma_seen || row[2] == "length,again";
  EXPECT_TRUE(comma_seen);
}

TEST(CsvFieldTest, QuotesOnlyWhatMustBeQuoted) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {{"", ""},
               {"plain text", "plain text"},
               {"a,b", "\"a,b\""},
               {"say \"hi\"", "\"say \"\"hi\"\"\""},
               {"two\nlines", "\"two\nlines\""},
               {"cr\rhere", "\"cr\rhere\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.field, csv_field(c.text));
    table rows;
    ASSERT_EQ("", parse_csv(csv_field(c.text) + "\r\n", &rows));
    EXPECT_EQ(c.text, rows.at(0).at(0));
  }
}

TEST_F(ExportCsvTest, CasesTableHoldsEveryProbabilityInCaseOrder) {
  // Twelve evenly spaced values: two classes that share the middle cases.
  std::string data;
  for (int i = 0; i < 12; ++i) data += std::to_string(1.0 + 0.1 * i) + "\n";
  const clsf_DS clsf =
      reported_clsf("num_db2_format_defs 1\nnumber_of_attributes 1\n0 real location x error 0.01\n",
                    data, "model_index 0 1\nsingle_normal_cn 0\n", 2, 2);
  // Sorted by class, as the driver leaves it after the report by class.
  const int no_attributes[] = {END_OF_INT_LIST};
  xref_table* xref = xref_get_data(clsf, "class", no_attributes, nullptr);
  CapturedStream out;
  write_cases_csv(*xref, out.fp());
  free_xref_table(xref);
  table rows;
  ASSERT_EQ("", parse_csv(out.text(), &rows));
  ASSERT_EQ(13u, rows.size());
  const int n_classes = clsf->n_classes;
  ASSERT_GE(n_classes, 2);
  std::vector<std::string> header = {"case", "class", "probability"};
  for (int r = 0; r < n_classes; ++r) header.push_back("class_" + std::to_string(r));
  EXPECT_EQ(header, rows[0]);
  int below_cut = 0;  // probabilities the cross-reference reports leave out
  for (std::size_t i = 0; i < 12; ++i) {
    const std::vector<std::string>& row = rows[i + 1];
    SCOPED_TRACE(i);
    EXPECT_EQ(std::to_string(i + 1), row[0]);
    double sum = 0.0;
    for (int r = 0; r < n_classes; ++r) {
      const int j = clsf->reports->class_wt_ordering[static_cast<std::size_t>(r)];
      // Exactly the stored weight, however small (no 0.0099999 cut).
      EXPECT_EQ(clsf->classes[static_cast<std::size_t>(j)]->wts[i],
                as_float(row[3 + static_cast<std::size_t>(r)]));
      const float p = as_float(row[3 + static_cast<std::size_t>(r)]);
      sum += double(p);
      below_cut += p > 0.0f && p <= XREF_MIN_CLASS_PROB ? 1 : 0;
    }
    // Each a float of its share of the case's likelihood: 1 within a
    // float rounding per class.
    EXPECT_NEAR(1.0, sum, 1e-6 * n_classes);
  }
  EXPECT_GT(below_cut, 0);
}

}  // namespace
