// tests/reports/label_comparison_test.cpp -- the classes against a known
// label: the adjusted Rand index and the normalised mutual information on
// tables worked out by hand and against independent formulas (pair counts
// by enumerating every pair of cases, the joint entropy), the counts of a
// classification whose memberships the test sets, with an unknown label
// left out, and the report and CSV written from them.
#include "reports/label_comparison.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/classes.h"
#include "export_readers.h"
#include "frame/output.h"
#include "reports/export_csv.h"
#include "reports/exports.h"
#include "reports/xref_reports.h"
#include "reports_fixture.h"

namespace {

using namespace vandrel;
using vandrel_test::CapturedStream;
using table = std::vector<std::vector<int>>;

TEST(LabelIndicesTest, TablesWorkedOutByHand) {
  const double ln2 = std::log(2.0);
  const double ln3 = std::log(3.0);
  const double nan = std::nan("");
  const struct {
    const char* what;
    table counts;
    double ari;
    double nmi;
  } cases[] = {
      // n = 6, rows 3 3, columns 2 3 1. Pairs in cells: C(2,2) + C(2,2) = 2;
      // rows C(3,2) + C(3,2) = 6; columns 1 + 3 + 0 = 4; C(6,2) = 15.
      // E = 6 x 4 / 15 = 1.6, M = (6 + 4) / 2 = 5: ARI = 0.4 / 3.4 = 2/17.
      // I = 1/3 ln 2 + 1/6 ln(2/3) + 1/3 ln(4/3) + 1/6 ln 2
      //   = 4/3 ln 2 - 1/2 ln 3; H(C) = ln 2; H(L) = 2/3 ln 2 + 1/2 ln 3.
      {"two classes, three labels", {{2, 1, 0}, {0, 2, 1}}, 2.0 / 17.0,
       (8.0 / 3.0 * ln2 - ln3) / (5.0 / 3.0 * ln2 + 0.5 * ln3)},
      // The same grouping under other names, and an empty class.
      {"the same grouping", {{0, 3}, {2, 0}, {0, 0}}, 1.0, 1.0},
      // I = 0, E = 2 x 2 / 6, M = 2: ARI = (0 - 2/3) / (2 - 2/3) = -1/2.
      {"independent", {{1, 1}, {1, 1}}, -0.5, 0.0},
      // One group on each side: M = E; both entropies 0.
      {"one group each", {{4}}, 1.0, 1.0},
      // I = 2 = E = 6 x 2 / 6, M = 4: ARI 0. H(C) = 0, so I(C; L) = 0.
      {"one class, two labels", {{2, 2}}, 0.0, 0.0},
      {"one case", {{1, 0}}, nan, nan},
      {"no case", {}, nan, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double ari = adjusted_rand_index(c.counts);
    const double nmi = normalized_mutual_information(c.counts);
    if (std::isnan(c.ari)) {
      EXPECT_TRUE(std::isnan(ari));
      EXPECT_TRUE(std::isnan(nmi));
      continue;
    }
    // Sums of a few doubles: within a few roundings of the exact values.
    EXPECT_NEAR(c.ari, ari, 1e-14);
    EXPECT_NEAR(c.nmi, nmi, 1e-14);
  }
}

// Independent forms: the index from the four pair counts of every pair of
// cases, 2 (ad - bc) / ((a + b)(b + d) + (a + c)(c + d)), with a the pairs
// together in both groupings, b together in the classes only, c in the
// labels only, d in neither; the information as H(C) + H(L) - H(C, L).
TEST(LabelIndicesTest, AgreeWithPairCountsAndTheJointEntropy) {
  const table tables[] = {{{5, 1}, {2, 4}, {0, 3}},
                          {{7, 0, 2, 1}, {0, 6, 1, 0}, {1, 1, 5, 3}},
                          {{1, 2, 3}, {3, 2, 1}}};
  for (const table& counts : tables) {
    std::vector<std::pair<int, int>> cases;  // (class, label) of each case
    for (std::size_t i = 0; i < counts.size(); ++i) {
      for (std::size_t j = 0; j < counts[i].size(); ++j) {
        for (int k = 0; k < counts[i][j]; ++k) cases.emplace_back(int(i), int(j));
      }
    }
    double a = 0, b = 0, c = 0, d = 0;
    for (std::size_t p = 0; p < cases.size(); ++p) {
      for (std::size_t q = p + 1; q < cases.size(); ++q) {
        const bool same_class = cases[p].first == cases[q].first;
        const bool same_label = cases[p].second == cases[q].second;
        (same_class ? (same_label ? a : b) : (same_label ? c : d)) += 1.0;
      }
    }
    const double ari = 2.0 * (a * d - b * c) / ((a + b) * (b + d) + (a + c) * (c + d));
    EXPECT_NEAR(ari, adjusted_rand_index(counts), 1e-12);

    const double n = double(cases.size());
    const auto h = [n](const std::vector<double>& sums) {
      double sum = 0.0;
      for (const double x : sums) sum += x > 0.0 ? -x / n * std::log(x / n) : 0.0;
      return sum;
    };
    std::vector<double> rows, columns(counts[0].size(), 0.0), cells;
    for (const std::vector<int>& row : counts) {
      double r = 0.0;
      for (std::size_t j = 0; j < row.size(); ++j) {
        r += row[j];
        columns[j] += row[j];
        cells.push_back(row[j]);
      }
      rows.push_back(r);
    }
    const double information = h(rows) + h(columns) - h(cells);
    EXPECT_NEAR(2.0 * information / (h(rows) + h(columns)),
                normalized_mutual_information(counts), 1e-12);
  }
}

// Eight cases of two classes, the label g with values p, q and the unknown
// token ?; x is the only modelled attribute.
const char* const LABEL_HEADER =
    "num_db2_format_defs 1\n"
    "number_of_attributes 2\n"
    "0 real location x error 0.01\n"
    "1 discrete nominal g range 3\n";
const char* const LABEL_DATA =
    "1.0 p\n1.1 p\n1.2 p\n5.0 q\n5.1 q\n5.2 q\n5.3 ?\n5.4 p\n";
const char* const LABEL_MODEL =
    "model_index 0 2\n"
    "single_normal_cn 0\n"
    "ignore 1\n";

class LabelComparisonTest : public vandrel_test::ReportsTest {};

TEST_F(LabelComparisonTest, CountsTheMostProbableClassOfEveryKnownLabel) {
  const clsf_DS clsf = reported_clsf(LABEL_HEADER, LABEL_DATA, LABEL_MODEL, 2, 0);
  ASSERT_EQ(2, clsf->n_classes);
  // Cases 0-2 lean to class 0 (0.9), cases 3-7 to class 1 (0.8): class 1
  // weighs 3 x 0.1 + 5 x 0.8 = 4.3, class 0 3.7, so class 1 is report class 0.
  for (const class_DS c : clsf->classes) c->w_j = 0.0f;
  for (int i = 0; i < 8; ++i) {
    const float p0 = i < 3 ? 0.9f : 0.2f;
    clsf->classes[0]->wts[static_cast<std::size_t>(i)] = p0;
    clsf->classes[1]->wts[static_cast<std::size_t>(i)] = 1.0f - p0;
    clsf->classes[0]->w_j += p0;
    clsf->classes[1]->w_j += 1.0f - p0;
  }
  clsf->reports->class_wt_ordering = get_class_weight_ordering(clsf);
  ASSERT_EQ(1, map_class_num_report_to_clsf(clsf, 0));

  const int none[] = {END_OF_INT_LIST};
  for (const char* order : {"case", "class"}) {
    SCOPED_TRACE(order);
    xref_table* xref = xref_get_data(clsf, order, none, nullptr);
    const label_comparison c = compare_classes_with_attribute(*xref, 1);
    free_xref_table(xref);
    EXPECT_EQ(1, c.n_att);
    EXPECT_EQ("g", c.description);
    EXPECT_EQ((std::vector<std::string>{"p", "q"}), c.labels);
    // Report class 0: cases 3, 4, 5 (q) and 7 (p); case 6 (?) is left out.
    // Report class 1: cases 0, 1, 2 (p).
    EXPECT_EQ((table{{1, 3}, {3, 0}}), c.counts);
    EXPECT_EQ(7, c.n_cases);
    EXPECT_EQ(1, c.n_unknown);
    EXPECT_EQ(adjusted_rand_index(c.counts), c.ari);
    EXPECT_EQ(normalized_mutual_information(c.counts), c.nmi);
  }

  xref_table* xref = xref_get_data(clsf, "case", none, nullptr);
  const label_comparison c = compare_classes_with_attribute(*xref, 1);
  free_xref_table(xref);
  CapturedStream report;
  write_label_comparison_report(c, clsf, "t.res", nullptr, report.fp());
  const std::string text = report.text();
  for (const char* line :
       {"      CLASSES AGAINST THE VALUES OF ATTRIBUTE 1: g\n",
        "  7 cases compared; 1 with the unknown value left out.\n",
        "   Class     Cases      p      q\n", "       0         4      1      3\n",
        "       1         3      3      0\n", "     all         7      4      3\n",
        "       0         4  0.250  0.750\n", "       1         3  1.000  0.000\n"}) {
    EXPECT_NE(std::string::npos, text.find(line)) << line << text;
  }
  EXPECT_NE(std::string::npos,
            text.find(format_text("  Adjusted Rand index            %.4f\n", c.ari)));
  EXPECT_NE(std::string::npos,
            text.find(format_text("  Normalised mutual information  %.4f\n", c.nmi)));

  CapturedStream csv;
  write_comparison_csv(c, csv.fp());
  std::vector<std::vector<std::string>> rows;
  ASSERT_EQ("", vandrel_test::parse_csv(csv.text(), &rows));
  const std::vector<std::vector<std::string>> expected = {
      {"class", "value", "count", "class_share"},
      {"0", "p", "1", "0.25"},
      {"0", "q", "3", "0.75"},
      {"1", "p", "3", "1"},
      {"1", "q", "0", "0"},
      {"all", "p", "4", export_number(static_cast<float>(4.0 / 7.0))},
      {"all", "q", "3", export_number(static_cast<float>(3.0 / 7.0))}};
  EXPECT_EQ(expected, rows);
}

}  // namespace
