// tests/reports/xref_reports_test.cpp -- the cross-reference reports of a
// classification of 4 classes whose memberships the tests set case by case:
// the pages of the report by case for 100 and 200 cases, how probabilities
// print, which classes the report by class lists, report attribute columns,
// class heads near the end of a page, the sort key beyond 2^31, and a case
// below the cut in every class. Two whole reports are compared with the
// files in tests/reports/expected (VANDREL_UPDATE_GOLDEN=1 rewrites them).
#include "reports/xref_reports.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/classes.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "model/model_file.h"
#include "reports_fixture.h"

namespace {

using namespace vandrel;
using vandrel_test::CapturedStream;

// depth (2) has unknown values; flag (5) has the values yes and unknown.
const char* const XREF_HEADER =
    "num_db2_format_defs 1\n"
    "number_of_attributes 6\n"
    "0 real location x error 0.01\n"
    "1 discrete nominal colour range 3\n"
    "2 real location depth error 0.05\n"
    "3 real location y error 0.01\n"
    "4 discrete nominal kind range 2\n"
    "5 discrete nominal flag range 2\n";

const char* const XREF_MODEL =
    "model_index 0 3\n"
    "single_normal_cn 0 3\n"
    "single_multinomial 1 4 5\n"
    "single_normal_cm 2\n";

std::string xref_data(int n_cases) {
  static const char* const colours[] = {"red", "green", "blue"};
  std::string data;
  for (int i = 0; i < n_cases; ++i) {
    char line[160];
    const double shift = i < n_cases / 2 ? 0.0 : 5.0;
    const std::string depth = i % 9 == 4 ? "?" : std::to_string(10 + i % 5) + ".25";
    std::snprintf(line, sizeof line, "%.2f %s %s %.2f %s %s\n", 0.5 * (i % 7) + shift,
                  colours[i % 3], depth.c_str(), 1.0 + 0.25 * (i % 4) + shift,
                  i % 2 == 0 ? "a" : "b", i % 4 == 0 ? "unknown" : "yes");
    data += line;
  }
  return data;
}

class XrefReportsTest : public vandrel_test::ReportsTest {
 protected:
  // A classification of 4 classes over n_cases cases whose file names print
  // alike in every run.
  clsf_DS four_classes(int n_cases) {
    const clsf_DS clsf = reported_clsf(XREF_HEADER, xref_data(n_cases), XREF_MODEL, 4, 0);
    EXPECT_EQ(4, clsf->n_classes);
    G_absolute_pathname = "/data/";
    clsf->database->data_file = "xref.db2";
    clsf->database->header_file = "xref.hd2";
    for (const model_DS m : clsf->models) m->model_file = "xref.mod";
    return clsf;
  }

  // Each case's memberships from memberships(i) (one per class), the class
  // weights their sums, and the report numbers by weight again.
  static void set_memberships(clsf_DS clsf,
                              const std::function<std::vector<float>(int)>& memberships) {
    for (const class_DS c : clsf->classes) c->w_j = 0.0f;
    for (int i = 0; i < clsf->database->n_data; ++i) {
      const std::vector<float> p = memberships(i);
      for (std::size_t j = 0; j < clsf->classes.size(); ++j) {
        clsf->classes[j]->wts[static_cast<std::size_t>(i)] = p[j];
        clsf->classes[j]->w_j += p[j];
      }
    }
    clsf->reports->class_wt_ordering = get_class_weight_ordering(clsf);
  }

  static std::vector<float> one_class(int j) {
    std::vector<float> p(4, 0.0f);
    p[static_cast<std::size_t>(j)] = 1.0f;
    return p;
  }

  static std::string case_report(clsf_DS clsf) {
    CapturedStream out;
    vandrel_xref_by_case_report(clsf, out.fp(), nullptr, "xref.res", nullptr);
    return out.text();
  }

  static std::string class_report(clsf_DS clsf, const std::vector<int>& atts) {
    std::vector<int> list = atts;
    list.push_back(END_OF_INT_LIST);
    CapturedStream out;
    vandrel_xref_by_class_report(clsf, out.fp(), nullptr, list.data(), "xref.res", nullptr);
    return out.text();
  }
};

// The lines of the text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// The case numbers of one line of the report by case ("%7d  %3d    %4.2f").
std::vector<int> cases_of_line(const std::string& line) {
  std::vector<int> cases;
  for (std::size_t at = 0; at + 7 <= line.size(); at += 24)
    cases.push_back(std::stoi(line.substr(at, 7)));
  return cases;
}

// The pages of the report by case: the case lines of each.
std::vector<std::vector<std::string>> case_pages(const std::string& report) {
  static const std::string head =
      " Case #  Class  Prob     Case #  Class  Prob     Case #  Class  Prob ";
  std::vector<std::vector<std::string>> pages;
  const std::vector<std::string> lines = lines_of(report);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] != head) continue;
    pages.emplace_back();
    for (std::size_t r = k + 2; r < lines.size() && lines[r].find('\f') == std::string::npos; ++r) {
      pages.back().push_back(lines[r]);
    }
  }
  return pages;
}

// The whole text against the file of that name in tests/reports/expected.
void expect_expected_file(const std::string& name, const std::string& text) {
  const std::string file = std::string(VANDREL_SOURCE_DIR) + "/tests/reports/expected/" + name;
  if (std::getenv("VANDREL_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(file, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(vandrel_test::read_file(file), text) << name;
}

TEST_F(XrefReportsTest, OneHundredCasesFillOnePageOfThirtyFourLines) {
  const clsf_DS clsf = four_classes(100);
  set_memberships(clsf, [](int i) { return one_class(i % 4); });
  const std::string report = case_report(clsf);
  const std::vector<std::vector<std::string>> pages = case_pages(report);
  ASSERT_EQ(1u, pages.size());
  ASSERT_EQ(34u, pages[0].size());
  for (int r = 0; r < 34; ++r) {
    SCOPED_TRACE(r);
    std::vector<int> want = {r + 1, r + 35};
    if (r + 69 <= 100) want.push_back(r + 69);
    EXPECT_EQ(want, cases_of_line(pages[0][static_cast<std::size_t>(r)]));
  }
  EXPECT_EQ('\f', report.back());
  expect_expected_file("case_100.cs", report);
}

TEST_F(XrefReportsTest, TwoHundredCasesFillPagesOfFortySixAndTwentyOneLines) {
  const clsf_DS clsf = four_classes(200);
  set_memberships(clsf, [](int i) { return one_class(i % 4); });
  const std::vector<std::vector<std::string>> pages = case_pages(case_report(clsf));
  ASSERT_EQ(2u, pages.size());
  EXPECT_EQ(46u, pages[0].size());
  EXPECT_EQ(21u, pages[1].size());
  EXPECT_EQ((std::vector<int>{1, 47, 93}), cases_of_line(pages[0][0]));
  EXPECT_EQ((std::vector<int>{139, 160, 181}), cases_of_line(pages[1][0]));
  EXPECT_EQ((std::vector<int>{159, 180}), cases_of_line(pages[1][20]));
}

// Case 1: 0.996 (printed 0.99 by the report by case); case 2: exactly 1;
// case 3: 0.59 and 0.4 listed, 0.0099999 never; case 4: every membership
// below the cut, still listed under its most probable class.
TEST_F(XrefReportsTest, ProbabilitiesAndTheClassesListed) {
  const clsf_DS clsf = four_classes(200);
  set_memberships(clsf, [](int i) -> std::vector<float> {
    switch (i) {
      case 0:
        return {0.996f, 0.004f, 0.0f, 0.0f};
      case 1:
        return {0.0f, 1.0f, 0.0f, 0.0f};
      case 2:
        return {0.5900001f, 0.0f, 0.4f, 0.0099999f};
      case 3:
        return {0.0099f, 0.0098f, 0.0f, 0.0097f};
      default:
        return one_class(i % 4);
    }
  });
  // Report numbers: class 0 has 50.5 + 0.0099 + ... and is the heaviest.
  ASSERT_EQ(0, map_class_num_report_to_clsf(clsf, 0));
  const int r2 = map_class_num_clsf_to_report(clsf, 2);
  const std::vector<std::string> page = case_pages(case_report(clsf))[0];
  EXPECT_EQ("      1    0    0.99    ", page[0].substr(0, 24));
  EXPECT_EQ("      2    " + std::to_string(map_class_num_clsf_to_report(clsf, 1)) + "    1.00    ",
            page[1].substr(0, 24));
  EXPECT_EQ("      4    0    0.01    ", page[3].substr(0, 24));

  const std::string by_class = class_report(clsf, {});
  char case_3[80];
  std::snprintf(case_3, sizeof case_3, "\n%11d      0.59         %4d    0.40 \n", 3, r2);
  EXPECT_NE(std::string::npos, by_class.find(case_3)) << by_class.substr(0, 2000);
  EXPECT_NE(std::string::npos, by_class.find("\n          1      1.00        \n"));
  EXPECT_NE(std::string::npos, by_class.find("\n          4      0.01        \n"));
  expect_expected_file("probabilities_200.cl", class_report(clsf, {2, 5}));
}

// Attribute 5 (flag: yes, unknown) takes the width of its longest value, 7,
// left-aligned; attribute 2 (depth) that of its description and 2, its
// unknown values printed "?".
TEST_F(XrefReportsTest, ReportAttributeColumns) {
  const clsf_DS clsf = four_classes(200);
  set_memberships(clsf, [](int i) { return one_class(i % 4); });
  const std::string report = class_report(clsf, {2, 5});
  EXPECT_NE(std::string::npos, report.find("\nCase #   depth     flag      (Cls  Prob)\n"));
  // case 1: depth 10.25, flag unknown; case 5: depth unknown, flag unknown;
  // case 2 (class 1) flag yes
  EXPECT_NE(std::string::npos, report.find("\n     1   10.25     unknown         1.00"));
  EXPECT_NE(std::string::npos, report.find("\n     5   ?         unknown         1.00"));
  EXPECT_NE(std::string::npos, report.find("\n     2   11.25     yes             1.00"));
}

// A class head with at most 9 lines left on the page begins a new page:
// the header's 16 lines, the first head's 8 and 32 cases leave 9.
TEST_F(XrefReportsTest, ClassHeadNearThePageEndStartsANewPage) {
  for (const int first_class_cases : {31, 32}) {
    SCOPED_TRACE(first_class_cases);
    const clsf_DS clsf = four_classes(100);
    set_memberships(clsf, [first_class_cases](int i) {
      return one_class(i < first_class_cases ? 0 : 1 + i % 3);
    });
    ASSERT_EQ(0, map_class_num_report_to_clsf(clsf, 0));
    const std::string report = class_report(clsf, {});
    const std::string second_head = "\n\n\n" + std::string(32, ' ') + " CLASS = 1  \n";
    const std::size_t at = report.find(second_head);
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(first_class_cases == 32, at > 0 && report[at - 1] == '\f');
    free_clsf_class_search_storage(clsf_, nullptr, 1);
    clsf_ = nullptr;
    for (database_DS d : G_db_list) free_database_DS(d);
    G_db_list.clear();
  }
}

// 10,000,000 cases and 215 classes: n_data x class passes 2^31, and the key
// still orders by class, then case.
TEST(XrefSortKeyTest, OrdersByClassThenCaseBeyondTwoToThe31) {
  const int n_data = 10000000;
  for (int c = 0; c < 215; ++c) {
    SCOPED_TRACE(c);
    EXPECT_LT(xref_sort_key(1, n_data, c), xref_sort_key(2, n_data, c));
    EXPECT_LT(xref_sort_key(n_data, n_data, c), xref_sort_key(1, n_data, c + 1));
  }
  EXPECT_GT(xref_sort_key(1, n_data, 215), std::int64_t(1) << 31);
}

}  // namespace
