// tests/reports/exports_test.cpp -- the export_formats parameter: the
// words it takes and refuses, the refusal stopping -reports and -predict
// before any report, the default leaving the reports exactly as they were,
// and the files each format adds, announced like the reports; the numbers
// of the exports reading back as the very floats stored; and the cases
// table agreeing with the report by case, for the training cases and for
// the same cases predicted.
#include "reports/exports.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "export_readers.h"
#include "reports_fixture.h"

namespace {

using namespace vandrel;
using vandrel_test::read_file;
using vandrel_test::RunResult;

TEST(ExportFormatsTest, WordsAreReadOrRefused) {
  const struct {
    const char* text;
    int ok_p;
    export_formats formats;
    const char* bad_word;
  } cases[] = {
      {"", 1, {0, 0, 0}, ""},
      {"   ", 1, {0, 0, 0}, ""},
      {"csv", 1, {1, 0, 0}, ""},
      {"json", 1, {0, 1, 0}, ""},
      {"html", 1, {0, 0, 1}, ""},
      {"csv,json,html", 1, {1, 1, 1}, ""},
      {" html , csv ", 1, {1, 0, 1}, ""},
      {"json,json", 1, {0, 1, 0}, ""},
      {"xml", 0, {0, 0, 0}, "xml"},
      {"csv,pdf,html", 0, {0, 0, 0}, "pdf"},
      {"CSV", 0, {0, 0, 0}, "CSV"},
      {"csv,", 0, {0, 0, 0}, ""},
      {",csv", 0, {0, 0, 0}, ""},
      {"csv,,json", 0, {0, 0, 0}, ""},
      {"csv json", 0, {0, 0, 0}, "csv json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    export_formats formats;
    formats.csv_p = 1;  // every call starts from nothing asked
    std::string bad = "untouched";
    EXPECT_EQ(c.ok_p, parse_export_formats(c.text, &formats, &bad));
    EXPECT_EQ(c.formats.csv_p, formats.csv_p);
    EXPECT_EQ(c.formats.json_p, formats.json_p);
    EXPECT_EQ(c.formats.html_p, formats.html_p);
    if (c.ok_p == 0) {
      EXPECT_EQ(c.bad_word, bad);
    }
  }
}

TEST(ExportNumberTest, ShortestTextReadsBackAsTheSameFloat) {
  const struct {
    float x;
    const char* text;
  } cases[] = {{0.0f, "0"},
               {1.0f, "1"},
               {0.1f, "0.1"},
               {-2.5f, "-2.5"},
               {1e-05f, "1e-05"},
               {23.99997f, "23.99997"},
               {16777216.0f, "16777216"},
               {-3.4028235e+38f, "-3.4028235e+38"},
               {1.17549435e-38f, "1.1754944e-38"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, export_number(c.x));
  }
  // Any float, normal or not, comes back bit for bit.
  std::mt19937 gen(18);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7fffffu);
  for (int k = 0; k < 20000; ++k) {
    std::uint32_t u = bits(gen) | (k % 2 == 0 ? 0x80000000u : 0u);
    float x = 0.0f;
    std::memcpy(&x, &u, sizeof x);
    const std::string text = export_number(x);
    const float back = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(0, std::memcmp(&x, &back, sizeof x)) << text;
  }
  EXPECT_EQ("inf", export_number(HUGE_VALF));
  EXPECT_EQ("-inf", export_number(-HUGE_VALF));
  EXPECT_EQ("nan", export_number(std::nanf("")));
}

// The flowers results of tests/golden (2 classes, then 1), run through the
// program with a parameter file of the test's choosing.
class ExportsRunTest : public vandrel_test::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    copy_flowers();
  }

  RunResult run(const std::string& mode_args, const std::string& params) {
    write_file("flowers.r-p", params);
    return vandrel_test::run_command(std::string(VANDREL_BINARY) + " " + mode_args, dir());
  }

  RunResult reports(const std::string& params) {
    return run("-reports flowers.res flowers.sch flowers.r-p", params);
  }

  // Every file of the directory but the inputs, by name.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) {
      const std::string name = e.path().filename().string();
      if (name == "flowers.db2" || name == "flowers.hd2" || name == "flowers.mod" ||
          name == "flowers.res" || name == "flowers.sch" || name == "flowers.r-p") {
        continue;
      }
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void remove_written() const {
    for (const std::string& name : written()) std::filesystem::remove(path(name));
  }
};

TEST_F(ExportsRunTest, EachFormatAddsItsFilesAndLeavesTheReportAsItWas) {
  const RunResult plain = reports("report_type = \"influence_values\"\n");
  ASSERT_EQ(0, plain.status) << plain.err;
  EXPECT_EQ(std::vector<std::string>{"flowers.io1"}, written());
  const std::string report = read_file(path("flowers.io1"));
  ASSERT_FALSE(report.empty());

  const struct {
    const char* formats;
    std::vector<std::string> files;  // in the order they are announced
  } cases[] = {
      {"", {}},
      {"csv", {"flowers.cases1.csv", "flowers.classes1.csv", "flowers.influence1.csv"}},
      {"json", {"flowers.clsf1.json"}},
      {"html", {"flowers.clsf1.html"}},
      {"html,json,csv",
       {"flowers.cases1.csv", "flowers.classes1.csv", "flowers.influence1.csv",
        "flowers.clsf1.json", "flowers.clsf1.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formats);
    remove_written();
    const RunResult r =
        reports(std::string("report_type = \"influence_values\"\nexport_formats = \"") + c.formats +
                "\"\nclsf_n_list = 1\n");
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> expected = c.files;
    expected.push_back("flowers.io1");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, written());
    EXPECT_EQ(report, read_file(path("flowers.io1")));
    // Announced after the report, one by one, in the order of the list.
    std::size_t at = r.out.find("\nFile written: " + dir() + "/flowers.io1\n");
    ASSERT_NE(std::string::npos, at) << r.out;
    for (const std::string& f : c.files) {
      const std::size_t next = r.out.find("\nFile written: " + dir() + "/" + f + "\n", at + 1);
      EXPECT_NE(std::string::npos, next) << f << "\n" << r.out;
      at = next;
    }
  }

  // Each reported classification gets its own files, numbered like its
  // report.
  remove_written();
  const RunResult two =
      reports("report_type = \"influence_values\"\nexport_formats = \"json\"\nn_clsfs = 2\n");
  ASSERT_EQ(0, two.status) << two.err;
  EXPECT_EQ((std::vector<std::string>{"flowers.clsf1.json", "flowers.clsf2.json", "flowers.io1",
                                      "flowers.io2"}),
            written());
}

TEST_F(ExportsRunTest, AnUnknownWordStopsEitherModeBeforeAnyReport) {
  write_file("test.db2", read_file(path("flowers.db2")));
  const char* const modes[] = {"-reports flowers.res flowers.sch flowers.r-p",
                               "-predict test.db2 flowers.res flowers.sch flowers.r-p"};
  const struct {
    const char* formats;
    const char* message;
  } cases[] = {
      {"xml",
       "ERROR: export_formats = \"xml\" holds \"xml\", which is not one of \"csv\", "
       "\"json\" or \"html\"\n"},
      {"csv,,html", "ERROR: export_formats = \"csv,,html\" holds \"\", which is not one of "},
      {"JSON", "holds \"JSON\""},
  };
  for (const char* mode : modes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode) + " / " + c.formats);
      const RunResult r = run(mode, std::string("export_formats = \"") + c.formats + "\"\n");
      EXPECT_EQ(1, r.status);
      EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
      EXPECT_EQ(std::string::npos, r.out.find("STARTING at")) << r.out;
      EXPECT_EQ(std::vector<std::string>{"test.db2"}, written());
    }
  }
  // A text longer than the parameter's 40 characters is the parameter
  // file's own error.
  const RunResult r = reports("export_formats = \"csv,json,html,csv,json,html,csv,json,html\"\n");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("export_formats")) << r.err;
  EXPECT_EQ(std::vector<std::string>{"test.db2"}, written());
}

// The probability as the report by case prints it: "%4.2f", and 0.99 for
// anything above 0.99 and below 1.
std::string as_in_case_report(float p) {
  char text[16];
  std::snprintf(text, sizeof text, "%4.2f", p > 0.99f && p < 1.0f ? 0.99 : double(p));
  return text;
}

TEST_F(ExportsRunTest, CasesTableAgreesWithTheCaseReportAndWithPrediction) {
  const std::string mn = std::string(VANDREL_SOURCE_DIR) + "/tests/golden/multi_normal_report/mn";
  for (const char* ext : {".db2", ".hd2", ".mod", ".res", ".sch"}) {
    std::filesystem::copy_file(mn + ext, path(std::string("mn") + ext));
  }
  // flowers: two well separated classes; mn: three classes of two multi
  // normal terms, with cases between them.
  for (const std::string stem : {"flowers", "mn"}) {
    SCOPED_TRACE(stem);
    write_file(stem + ".r-p", "export_formats = \"csv\"\n");
    const std::string files = stem + ".res " + stem + ".sch " + stem + ".r-p";
    const RunResult r =
        vandrel_test::run_command(std::string(VANDREL_BINARY) + " -reports " + files, dir());
    ASSERT_EQ(0, r.status) << r.err;
    const std::string cases = read_file(path(stem + ".cases1.csv"));
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ("", vandrel_test::parse_csv(cases, &rows));
    const std::vector<vandrel_test::case_line> report =
        vandrel_test::case_lines(read_file(path(stem + ".cs1")));
    ASSERT_EQ(report.size() + 1, rows.size());
    const std::size_t n_classes = rows[0].size() - 3;
    ASSERT_GE(n_classes, 2u);
    EXPECT_EQ("class_" + std::to_string(n_classes - 1), rows[0].back());
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const std::vector<std::string>& row = rows[i];
      SCOPED_TRACE(row[0]);
      EXPECT_EQ(std::to_string(i), row[0]);
      const int best = std::stoi(row[1]);
      const float p = std::strtof(row[2].c_str(), nullptr);
      // Each probability is the float of its share of the case's
      // likelihood: the sum is 1 within a float rounding per class.
      double sum = 0.0;
      float largest = 0.0f;
      for (std::size_t k = 0; k < n_classes; ++k) {
        const float q = std::strtof(row[3 + k].c_str(), nullptr);
        EXPECT_GE(q, 0.0f);
        sum += double(q);
        largest = std::max(largest, q);
      }
      EXPECT_NEAR(1.0, sum, 1e-6 * double(n_classes));
      EXPECT_EQ(largest, p);
      EXPECT_EQ(row[3 + static_cast<std::size_t>(best)], row[2]);
      EXPECT_EQ(report[i - 1], vandrel_test::case_line(int(i), best, as_in_case_report(p)));
    }

    // The training cases as test cases: the same rows, and the document
    // names the test data.
    write_file(stem + ".r-p", "export_formats = \"csv,json\"\n");
    write_file("test_" + stem + ".db2", read_file(path(stem + ".db2")));
    const RunResult predicted = vandrel_test::run_command(
        std::string(VANDREL_BINARY) + " -predict test_" + stem + ".db2 " + files, dir());
    ASSERT_EQ(0, predicted.status) << predicted.err;
    EXPECT_EQ(cases, read_file(path("test_" + stem + ".cases1.csv")));
    const nlohmann::json doc =
        nlohmann::json::parse(read_file(path("test_" + stem + ".clsf1.json")));
    EXPECT_EQ(path("test_" + stem + ".db2"), doc["sources"]["test_data_file"]);
    EXPECT_EQ(path(stem + ".db2"), doc["sources"]["data_file"]);
  }
}

}  // namespace
