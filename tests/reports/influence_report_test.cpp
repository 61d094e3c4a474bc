// tests/reports/influence_report_test.cpp -- the influence-values report
// beyond the golden case: paging of the summed ranking, the attributes a
// class listing shows, a long model path, value names without a
// translation (a range wider than the values seen, binary data), equal
// influence values, and a class without influence values.
#include "reports/influence_report.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/classes.h"
#include "data/data_fixture.h"
#include "model/model_file.h"
#include "reports/influence_values.h"
#include "reports_fixture.h"

namespace {

using namespace vandrel;
using vandrel_test::CapturedStream;

using vandrel_test::DATA;
using vandrel_test::HEADER;
using vandrel_test::MODEL;

class InfluenceReportTest : public vandrel_test::ReportsTest {
 protected:
  // The whole report of clsf.
  std::string report_of(clsf_DS clsf, int num_atts_to_list = 999, int ordered_p = 1) {
    CapturedStream out;
    vandrel_influence_values_report(clsf, one_trial_search(clsf), num_atts_to_list,
                                    path("t.res").c_str(), 0, out.fp(), nullptr, ordered_p);
    return out.text();
  }
};

// The text from the first occurrence of from up to the next occurrence of to.
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t begin = text.find(from);
  if (begin == std::string::npos) return "";
  const std::size_t end = text.find(to, begin + from.size());
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

bool digit_or_blank(char c) { return c == ' ' || (c >= '0' && c <= '9'); }

// The attribute numbers of the entries of a class listing, in order: lines
// that begin "%2d %2d D " or "%2d %2d R ".
std::vector<int> listed_attributes(const std::string& listing) {
  std::vector<int> atts;
  for (const std::string& l : lines_of(listing)) {
    if (l.size() > 8 && digit_or_blank(l[0]) && digit_or_blank(l[1]) && l[2] == ' ' &&
        digit_or_blank(l[3]) && digit_or_blank(l[4]) && l[5] == ' ' &&
        (l[6] == 'D' || l[6] == 'R') && l[7] == ' ') {
      atts.push_back(std::stoi(l.substr(3, 2)));
    }
  }
  return atts;
}

// The rows of the summed ranking in the text: lines "   %3d: ...".
int ranking_rows(const std::string& text) {
  int n = 0;
  for (const std::string& l : lines_of(text)) {
    if (l.size() > 8 && l.compare(0, 3, "   ") == 0 && digit_or_blank(l[3]) &&
        digit_or_blank(l[4]) && l[5] >= '0' && l[5] <= '9' && l[6] == ':') {
      ++n;
    }
  }
  return n;
}

std::vector<std::string> class_listings(const std::string& report) {
  std::vector<std::string> listings;
  std::size_t at = report.find("\n\nCLASS  0 - weight");
  while (at != std::string::npos) {
    const std::size_t next = report.find("\n\nCLASS ", at + 2);
    listings.push_back(
        report.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return listings;
}

// A value name as a class listing prints one shorter than 20 characters.
std::string padded(const std::string& name) {
  return name + " " + std::string(19 - name.size(), '.') + " ";
}

const char* const RANKING_HEAD =
    "\n   num                        description                          I-*k \n";

// 70 attributes: the ranking's line count starts at 11, so the page is full
// after 55 rows and the 56th row begins a new page with the column head.
TEST_F(InfluenceReportTest, SeventyAttributesBreakTheRankingBeforeRow56) {
  std::string header = "num_db2_format_defs 1\nnumber_of_attributes 70\n";
  for (int a = 0; a < 70; ++a) {
    header += std::to_string(a) + " discrete nominal a" + std::to_string(a) + " range 2\n";
  }
  std::string data;
  for (int i = 0; i < 8; ++i) {
    for (int a = 0; a < 70; ++a)
      data += (a > 0 ? " " : "") + std::string((i + a) % 3 == 0 ? "x" : "y");
    data += "\n";
  }
  const std::string report =
      report_of(reported_clsf(header, data, "model_index 0 1\nsingle_multinomial default\n", 2));
  const std::string ranking = section(report, "ORDERED LIST", "\f\n\nCLASS LISTINGS");
  ASSERT_FALSE(ranking.empty());
  const std::size_t first_head = ranking.find(RANKING_HEAD);
  const std::size_t page_break = ranking.find("\f" + std::string(RANKING_HEAD));
  ASSERT_NE(std::string::npos, first_head);
  ASSERT_NE(std::string::npos, page_break);
  const auto rows = [](const std::string& text) { return ranking_rows(text); };
  EXPECT_EQ(55, rows(ranking.substr(first_head, page_break - first_head)));
  EXPECT_EQ(15, rows(ranking.substr(page_break)));
}

TEST_F(InfluenceReportTest, NumAttsToListLimitsTheClassListingsOnly) {
  const clsf_DS clsf = reported_clsf(HEADER, DATA, MODEL, 2);
  const struct {
    int ordered_p;
    int n_to_list;
    std::size_t n_listed;
  } cases[] = {{1, 2, 2}, {0, 2, 2}, {1, 0, 1}, {1, 999, 4}, {0, 50, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ordered_p << " " << c.n_to_list);
    const std::string report = report_of(clsf, c.n_to_list, c.ordered_p);
    const std::vector<std::string> listings = class_listings(report);
    ASSERT_EQ(2u, listings.size());
    for (int r = 0; r < 2; ++r) {
      const int j = map_class_num_report_to_clsf(clsf, r);
      const std::vector<int> atts = listed_attributes(listings[static_cast<std::size_t>(r)]);
      ASSERT_EQ(c.n_listed, atts.size());
      if (c.ordered_p == 0) {
        EXPECT_EQ(0, atts[0]);  // attribute order
        if (atts.size() > 1) {
          EXPECT_EQ(1, atts[1]);
        }
      } else {
        // The most influential first; length before its twin length_again.
        const class_record* cl = clsf->classes[static_cast<std::size_t>(j)];
        for (std::size_t k = 1; k < atts.size(); ++k) {
          const float before = cl->i_values[static_cast<std::size_t>(atts[k - 1])]->influence_value;
          const float after = cl->i_values[static_cast<std::size_t>(atts[k])]->influence_value;
          EXPECT_GE(before, after);
          if (before == after) {
            EXPECT_LT(atts[k - 1], atts[k]);
          }
        }
      }
    }
    // The ranking always lists every attribute, the ignored one with dashes.
    const std::string ranking = section(report, "ORDERED LIST", "\f\n\nCLASS LISTINGS");
    EXPECT_EQ(5, ranking_rows(ranking));
    EXPECT_NE(std::string::npos,
              ranking.find("\n     3: tag" + std::string(52, ' ') + "    -----"));
  }
}

// A 159-character model file name behind a 77-character directory prefix
// is printed whole in every class listing's head.
TEST_F(InfluenceReportTest, LongModelPathPrintsWhole) {
  const clsf_DS clsf = reported_clsf(HEADER, DATA, MODEL, 2);
  G_absolute_pathname = "/" + std::string(75, 'p') + "/";
  ASSERT_EQ(77u, G_absolute_pathname.size());
  const std::string model_file(159, 'm');
  clsf->classes[0]->model->model_file = model_file;
  const std::string report = report_of(clsf);
  const std::string line =
      "   Model file:   " + G_absolute_pathname + model_file + "  -  index = 0 \n";
  const std::vector<std::string> listings = class_listings(report);
  ASSERT_EQ(2u, listings.size());
  for (const std::string& l : listings) EXPECT_NE(std::string::npos, l.find(line));
  EXPECT_NE(std::string::npos,
            report.find("        " + G_absolute_pathname + model_file + " - index = 0\n"));
}

// A value index without a translation is named by its index: the range 5
// of colour holds two codes no case has. The input check warns about the
// range and asks whether to exit: the child answers no.
TEST_F(InfluenceReportTest, ValuesWithoutTranslationAreNamedByIndex) {
  std::string header = HEADER;
  header.replace(header.find("range 3"), 7, "range 5");
  const std::string report_file = path("report.txt");
  const vandrel_test::RunResult r = vandrel_test::run_in_child(
      [&] {
        const std::string report = report_of(reported_clsf(header, DATA, MODEL, 2));
        (void)write_file("report.txt", report);
      },
      "n\nn\nn\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string report = vandrel_test::read_file(report_file);
  for (const char* name : {"red", "green", "blue", "3", "4"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::string::npos, report.find(padded(name)));
  }
}

TEST_F(InfluenceReportTest, BinaryDataValuesAreNamedByIndex) {
  const char* const header =
      "num_db2_format_defs 1\n"
      "number_of_attributes 2\n"
      "0 discrete nominal kind range 3\n"
      "1 real location size error 0.01\n";
  std::vector<float> values;
  for (int i = 0; i < 12; ++i) {
    values.push_back(float(i < 6 ? i % 2 : 2 - i % 2));
    values.push_back(i < 6 ? 1.0f + 0.1f * float(i) : 6.0f + 0.1f * float(i));
  }
  const std::string report = report_of(
      reported_clsf(header, vandrel_test::binary_data_file(8, values),
                    "model_index 0 2\nsingle_multinomial 0\nsingle_normal_cn 1\n", 2, 6, "t.dbb"));
  for (const char* name : {"0", "1", "2"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::string::npos, report.find(padded(name)));
  }
}

// A class whose recomputed weight is below the minimum has no influence
// values: its listing is its head and one line saying why.
TEST_F(InfluenceReportTest, ClassWithoutInfluenceValuesSaysWhy) {
  const clsf_DS clsf = reported_clsf(HEADER, DATA, MODEL, 2);
  clsf->classes[1]->w_j = 0.0f;
  (void)init_clsf_for_reports(clsf, 0);
  const std::string report = report_of(clsf);
  const std::vector<std::string> listings = class_listings(report);
  ASSERT_EQ(2u, listings.size());
  const std::string& empty = listings[1];
  EXPECT_NE(std::string::npos, empty.find("CLASS  1 - weight   0   normalized weight 0.000   "
                                          "relative strength  0.00e+00 *******"));
  EXPECT_NE(std::string::npos,
            empty.find("(single_normal_cm SNcm)\n\n\n  No influence values: the class weight "
                       "0.000 is below the minimum class weight 2.100.\n"));
  EXPECT_TRUE(listed_attributes(empty).empty());
  EXPECT_EQ(4u, listed_attributes(listings[0]).size());
  EXPECT_NE(std::string::npos, report.find("CLASSIFICATION HAS 1 POPULATED CLASSES:"));
}

}  // namespace
