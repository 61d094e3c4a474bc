// tests/reports/exports_test.cpp -- the export_formats parameter: the
// words it takes and refuses, the refusal stopping -reports and -predict
// before any report, the default leaving the reports exactly as they were,
// and the files each format adds, announced like the reports; and the
// numbers of the exports reading back as the very floats stored.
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
  } cases[] = {{0.0f, "0"},        {1.0f, "1"},           {0.1f, "0.1"},
               {-2.5f, "-2.5"},    {1e-05f, "1e-05"},     {23.99997f, "23.99997"},
               {16777216.0f, "16777216"}, {-3.4028235e+38f, "-3.4028235e+38"},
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
    for (const char* ext : {".db2", ".hd2", ".mod", ".res", ".sch"}) {
      std::filesystem::copy_file(vandrel_test::report_golden_dir() + "/flowers" + ext,
                                 path(std::string("flowers") + ext));
    }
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
      {"csv", {"flowers.classes1.csv", "flowers.influence1.csv"}},
      {"json", {"flowers.clsf1.json"}},
      {"html", {"flowers.clsf1.html"}},
      {"html,json,csv",
       {"flowers.classes1.csv", "flowers.influence1.csv", "flowers.clsf1.json",
        "flowers.clsf1.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formats);
    remove_written();
    const RunResult r = reports(std::string("report_type = \"influence_values\"\nexport_formats = \"") +
                                c.formats + "\"\nclsf_n_list = 1\n");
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
  const RunResult two = reports(
      "report_type = \"influence_values\"\nexport_formats = \"json\"\nn_clsfs = 2\n");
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
      {"xml", "ERROR: export_formats = \"xml\" holds \"xml\", which is not one of \"csv\", "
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

}  // namespace
