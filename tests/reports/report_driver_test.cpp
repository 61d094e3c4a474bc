// tests/reports/report_driver_test.cpp -- the -reports and -predict modes
// run on the flowers results (two classifications: 2 classes, then 1):
// which report files each parameter file asks for, the refusals with their
// status, results and search files of different runs, an unwritable report
// folder, and the report names; and, in the process, the classifications
// prepared for a list that skips the first one.
#include "reports/report_driver.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/classes.h"
#include "export_readers.h"
#include "frame/output.h"
#include "reports/label_comparison.h"
#include "reports_fixture.h"

namespace {

using namespace vandrel;
using vandrel_test::RunResult;
using table_of_counts = std::vector<std::vector<int>>;

class ReportDriverTest : public vandrel_test::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    copy_flowers();
  }

  // vandrel -reports on the flowers files with the given parameters.
  RunResult reports(const std::string& params) {
    write_file("flowers.r-p", params);
    return vandrel_test::run_command(
        std::string(VANDREL_BINARY) + " -reports flowers.res flowers.sch flowers.r-p", dir());
  }

  // The report files in the directory.
  std::vector<std::string> report_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) {
      const std::string ext = e.path().extension().string();
      if (ext.size() > 3 && (ext.compare(0, 3, ".io") == 0 || ext.compare(0, 3, ".in") == 0 ||
                             ext.compare(0, 3, ".cs") == 0 || ext.compare(0, 3, ".cl") == 0 ||
                             ext.compare(0, 4, ".cmp") == 0)) {
        names.push_back(e.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

using ReportDriverDeathTest = ReportDriverTest;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ReportDriverTest, ParameterFilesChooseTheReports) {
  const struct {
    const char* what;
    const char* params;
    int refused_p;  // a parameter error: the run stops after the parameter check
    int status;
    std::vector<std::string> files;
    const char* out;  // part of standard output, or ""
    const char* err;  // part of standard error, or ""
  } cases[] = {
      {"only comments: every report of classification 1", "; nothing\n# but comments\n", 0, 0,
       {"flowers.cl1", "flowers.cs1", "flowers.io1"}, "\nFile written: ", ""},
      {"n_clsfs 3 on a file of 2", "report_type = \"influence_values\"\nn_clsfs = 3\n", 0, 0,
       {"flowers.io1", "flowers.io2"},
       "\nWARNING: requested clsf number 3 not found -- max number is 2\n\n", ""},
      {"the second alone", "report_type = \"influence_values\"\nclsf_n_list = 2\n", 0, 0,
       {"flowers.io2"}, "", ""},
      {"by attribute number",
       "report_type = \"influence_values\"\norder_attributes_by_influence_p = false\n", 0, 0,
       {"flowers.in1"}, "", ""},
      {"an entry below 1", "report_type = \"influence_values\"\nclsf_n_list = 0, 1\n", 0, 0,
       {"flowers.io1"}, "\nWARNING: requested clsf number 0 not found -- max number is 2\n\n",
       ""},
      {"cross-reference by case", "report_type = \"xref_case\"\n", 0, 0, {"flowers.cs1"}, "",
       ""},
      {"cross-reference by class", "report_type = \"xref_class\"\n", 0, 0, {"flowers.cl1"}, "",
       ""},
      {"report attributes", "report_type = \"xref_class\"\nxref_class_report_att_list = 3, 0\n",
       0, 0, {"flowers.cl1"}, "", ""},
      {"nothing requested exists", "clsf_n_list = 3, 4\n", 0, 1, {},
       "\nWARNING: requested clsf number 4 not found -- max number is 2\n\n",
       "ERROR: none of the requested classifications is in "},
      {"a report attribute past the last", "xref_class_report_att_list = 0, 4\n", 0, 1, {}, "",
       "ERROR: xref_class_report_att_list holds 4, which is not an attribute number 0 .. 3\n"},
      {"a negative report attribute", "xref_class_report_att_list = -1\n", 1, 1, {}, "",
       "ERROR: xref_class_report_att_list holds -1, which is not an attribute number\n"},
      {"unknown type", "report_type = \"influence\"\n", 1, 1, {}, "",
       "ERROR: report_type = \"influence\" is not one of \"all\", \"influence_values\",\n"},
      {"n_clsfs 0", "n_clsfs = 0\n", 1, 1, {}, "", "ERROR: n_clsfs = 0 is not in 1 .. 10\n"},
      {"n_clsfs 11", "n_clsfs = 11\n", 1, 1, {}, "", "ERROR: n_clsfs = 11 is not in 1 .. 10\n"},
      {"an empty list", "clsf_n_list\n", 1, 1, {}, "", "ERROR: clsf_n_list is empty"},
      {"a parameter error", "num_atts_to_list = many\n", 1, 1, {}, "",
       "ERROR: for parameter num_atts_to_list, number read, many, \n"},
      {"classes against the tag", "report_type = \"xref_case\"\ncompare_with_attribute = 3\n",
       0, 0, {"flowers.cmp1", "flowers.cs1"}, "\nFile written: ", ""},
      {"the comparison beside the influence report alone",
       "report_type = \"influence_values\"\ncompare_with_attribute = 0\nclsf_n_list = 2\n", 0,
       0, {"flowers.cmp2", "flowers.io2"}, "", ""},
      {"compared with no attribute", "compare_with_attribute = -2\n", 1, 1, {}, "",
       "ERROR: compare_with_attribute = -2 is neither an attribute number nor -1 for none\n"},
      {"compared with an attribute past the last", "compare_with_attribute = 4\n", 0, 1, {}, "",
       "ERROR: compare_with_attribute = 4 is not an attribute number 0 .. 3\n"},
      {"compared with a real attribute", "compare_with_attribute = 1\n", 0, 1, {}, "",
       "ERROR: compare_with_attribute = 1 names attribute \"length\" of type real; the classes "
       "are\n       compared with the values of a discrete attribute\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : report_files()) std::filesystem::remove(path(f));
    const RunResult r = reports(c.params);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.files, report_files());
    EXPECT_TRUE(has(r.out, c.out)) << r.out;
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    // A refused parameter file stops before any classification is read.
    EXPECT_EQ(c.refused_p == 0, has(r.out, "STARTING at")) << r.out;
  }
}

// The classes against the ignored tag, from -reports and from -predict of
// the training cases as test cases: the same counts, which are those of the
// report by case; the CSV and JSON exports carry them, the document valid
// against its schema.
TEST_F(ReportDriverTest, ComparisonWithALabelInReportsPredictionAndExports) {
  const std::string params =
      "report_type = \"xref_case\"\ncompare_with_attribute = 3\nexport_formats = "
      "\"csv,json\"\n";
  ASSERT_EQ(0, reports(params).status);
  write_file("test.db2", vandrel_test::read_file(path("flowers.db2")));
  const RunResult predicted = vandrel_test::run_command(
      std::string(VANDREL_BINARY) + " -predict test.db2 flowers.res flowers.sch flowers.r-p",
      dir());
  ASSERT_EQ(0, predicted.status) << predicted.err;

  // The tag of every case, and its class in the report by case.
  std::vector<std::string> tags;
  std::istringstream data(vandrel_test::read_file(path("flowers.db2")));
  for (std::string line; std::getline(data, line);) {
    if (line.empty() || line[0] == ';') continue;
    tags.push_back(line.substr(line.rfind(' ') + 1));
  }
  std::map<std::pair<int, std::string>, int> tally;
  for (const auto& [n, report_class, prob] :
       vandrel_test::case_lines(vandrel_test::read_file(path("flowers.cs1")))) {
    ++tally[{report_class, tags.at(static_cast<std::size_t>(n - 1))}];
  }
  for (const char* stem : {"flowers", "test"}) {
    SCOPED_TRACE(stem);
    const std::string report = vandrel_test::read_file(path(std::string(stem) + ".cmp1"));
    EXPECT_TRUE(has(report, "CLASSES AGAINST THE VALUES OF ATTRIBUTE 3: tag")) << report;
    EXPECT_TRUE(has(report, format_text("  %d cases compared.\n", int(tags.size())))) << report;
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ("", vandrel_test::parse_csv(
                      vandrel_test::read_file(path(std::string(stem) + ".compare1.csv")), &rows));
    std::map<std::pair<int, std::string>, int> from_csv;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (rows[i][0] != "all" && rows[i][2] != "0") {
        from_csv[{std::stoi(rows[i][0]), rows[i][1]}] = std::stoi(rows[i][2]);
      }
    }
    EXPECT_EQ(tally, from_csv);
    const nlohmann::json doc = nlohmann::json::parse(
        vandrel_test::read_file(path(std::string(stem) + ".clsf1.json")));
    EXPECT_EQ(std::vector<std::string>{},
              vandrel_test::schema_findings(
                  nlohmann::json::parse(vandrel_test::read_file(
                      std::string(VANDREL_SOURCE_DIR) + "/docs/classification.schema.json")),
                  doc));
    const nlohmann::json& c = doc["comparison"];
    EXPECT_EQ(3, c["attribute"]);
    EXPECT_EQ("arithmetic", c["nmi_normalization"]);
    table_of_counts counts = c["counts"].get<table_of_counts>();
    EXPECT_EQ(adjusted_rand_index(counts), c["adjusted_rand_index"].get<double>());
    EXPECT_EQ(normalized_mutual_information(counts),
              c["normalized_mutual_information"].get<double>());
    EXPECT_TRUE(has(report, format_text("  Adjusted Rand index            %.4f\n",
                                        adjusted_rand_index(counts))))
        << report;
  }
}

// A search file whose trial scores are not those of the results: the run
// stops before any report of the first classification.
TEST_F(ReportDriverTest, ResultsAndSearchOfDifferentRunsStopBeforeAnyReport) {
  std::string search = vandrel_test::read_file(path("flowers.sch"));
  const std::size_t at = search.find("-4.80");
  ASSERT_NE(std::string::npos, at);
  search.replace(at, 5, "-4.81");
  write_file("flowers.sch", search);
  const RunResult r = reports("report_type = \"influence_values\"\n");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("ERROR: .results[-bin] file and .search file not from the same run\n", r.err);
  EXPECT_TRUE(report_files().empty());
  EXPECT_FALSE(has(r.out, "File written"));
}

// Writing the report into a folder without write permission: the run stops
// naming the file, and no report is announced or left behind.
void reports_without_permission(const std::string& folder) {
  chmod(folder.c_str(), 0555);
  if (geteuid() == 0) {  // the superuser ignores folder permissions
    if (setuid(65534) != 0) std::_Exit(3);
    prctl(PR_SET_DUMPABLE, 1);  // the leak checker attaches to the process
  }
  if (chdir(folder.c_str()) != 0) std::_Exit(4);  // the results name their files relative to it
  const std::string d = folder + "/";
  (void)vandrel_reports((d + "flowers.res").c_str(), (d + "flowers.sch").c_str(),
                        (d + "flowers.r-p").c_str(), (d + "flowers.if").c_str(),
                        (d + "flowers.cl").c_str(), (d + "flowers.cs").c_str(), "");
}

TEST_F(ReportDriverDeathTest, UnwritableReportFolderStopsNamingTheFile) {
  write_file("flowers.r-p", "report_type = \"influence_values\"\n");
  EXPECT_EXIT(
      reports_without_permission(dir()), ::testing::ExitedWithCode(1),
      "ERROR: report file: " + path("flowers.io1") + " could not be written: Permission denied");
  ASSERT_EQ(0, chmod(dir().c_str(), 0700));
  EXPECT_TRUE(report_files().empty());
  const RunResult r = vandrel_test::run_in_child([&] { reports_without_permission(dir()); });
  ASSERT_EQ(0, chmod(dir().c_str(), 0700));
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(has(r.out, "File written")) << r.out;
}

TEST_F(ReportDriverTest, ReportNamesCarryTheClassificationNumber) {
  EXPECT_EQ("/d/stem.io1", influence_report_name("/d/stem.if", 1, 1));
  EXPECT_EQ("/d/stem.in7", influence_report_name("/d/stem.if", 0, 7));
  EXPECT_EQ("stem.io1000", influence_report_name("stem.if", 1, 1000));
  EXPECT_EQ("stem.cs1000", xref_report_name("stem.cs", 1000));
  EXPECT_EQ("stem.cl12", xref_report_name("stem.cl", 12));
  // 155 characters and ".if": the name of result 1 has 159, that of result
  // 10 one more.
  const std::string stem(155, 's');
  EXPECT_EQ(159u, influence_report_name((stem + ".if").c_str(), 1, 1).size());
}

TEST_F(ReportDriverDeathTest, ReportNameOverTheLimitIsRefused) {
  const std::string stem(155, 's');
  EXPECT_EXIT((void)influence_report_name((stem + ".if").c_str(), 1, 10),
              ::testing::ExitedWithCode(1),
              "ERROR: pathname " + stem + ".io10 is greater than 159 chars -- see vandrel \n");
}

// Classification 2 alone: the first is released as read, never expanded,
// while the second is expanded with its weights recomputed and its report
// record; releasing the first touches nothing the second holds (the
// sanitizer build checks every access).
TEST_F(ReportDriverTest, ListOfTheSecondReleasesTheFirstUnexpanded) {
  // The results name their data files relative to the folder of the run.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir());
  G_reports_mode_p = 1;
  const int list[] = {2, END_OF_INT_LIST};
  std::vector<int> numbers;
  std::vector<clsf_DS> clsfs =
      initialize_reports_from_results_pathname(path("flowers.res").c_str(), list, &numbers, 0);
  G_reports_mode_p = 0;
  std::filesystem::current_path(cwd);
  ASSERT_EQ(1u, clsfs.size());
  EXPECT_EQ(std::vector<int>{2}, numbers);
  const clsf_DS c = clsfs[0];
  clsf_ = c;  // released by the fixture
  EXPECT_EQ(1, c->n_classes);
  EXPECT_EQ(0, c->database->compressed_p);
  EXPECT_EQ(40, c->database->n_data);
  ASSERT_NE(nullptr, c->reports);
  EXPECT_EQ(path("flowers.res"), c->reports->current_results);
  EXPECT_EQ(40u, c->classes[0]->wts.size());
  EXPECT_FLOAT_EQ(40.0f, c->classes[0]->w_j);
}

}  // namespace
