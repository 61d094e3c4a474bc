// tests/reports/prediction_test.cpp -- the -predict mode run on the flowers
// results and on small searches made here: predicting the training data
// repeats the classes of -reports, a test file larger than the training
// file, test values the trained terms cannot score, two classifications,
// two models, binary training data with a text test file, a test value at
// the log transform's zero point; and same_model_and_attributes itself.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/classification.h"
#include "data/data_file.h"
#include "data/data_fixture.h"
#include "data/header_file.h"
#include "model/model_file.h"
#include "reports/prediction.h"
#include "reports_fixture.h"

namespace {

using namespace vandrel;
using vandrel_test::RunResult;

// Most tests here write their input files into the test's directory, run the built program there
// as a separate command, and judge it by exit status, output text and the report files left
// behind. The flowers results are copied in ready made; other stems must go through search before
// predict, because a prediction is given the stem's .res and .sch files. Reports take the stem of
// the test file, so again.db2 yields again.cs1 beside the flowers.cs1 of a -reports run, and the
// two can be compared. The last three tests instead call the library directly on a classification
// built in the test process.
class PredictionTest : public vandrel_test::ReportsTest {
 protected:
  // Every test gets the flowers files, since the default stem of predict and the rows from
  // first_rows both depend on them.
  void SetUp() override {
    ReportsTest::SetUp();
    copy_flowers();
  }

  RunResult vandrel(const std::string& args) {
    return vandrel_test::run_command(std::string(VANDREL_BINARY) + " " + args, dir(), "y\n");
  }

  RunResult predict(const std::string& test_file, const std::string& params = "# defaults\n",
                    const std::string& stem = "flowers") {
    // Replaces any stem.r-p written earlier in the test, so a report_type set for a preceding
    // -reports run does not carry over into the prediction.
    write_file(stem + ".r-p", params);
    return vandrel("-predict " + test_file + " " + stem + ".res " + stem + ".sch " + stem +
                   ".r-p");
  }

  // A search of one trial of two classes over stem.hd2, stem.mod and the
  // data file data_file, with text results.
  void search(const std::string& stem, const std::string& data_file) {
    // With randomize_random_p off the trial should come out the same on each run, and with
    // interactive_p off the search does not depend on someone at the keyboard.
    write_file(stem + ".s-p",
               "save_compact_p = false\nrandomize_random_p = false\ninteractive_p = false\n"
               "screen_output_p = false\nstart_j_list = 2\nmax_n_tries = 1\n");
    const RunResult r = vandrel("-search " + data_file + " " + stem + ".hd2 " + stem + ".mod " +
                                stem + ".s-p");
    // A failed ASSERT leaves only this helper, not the test that called it; the test carries on
    // and then fails again at its own checks for want of results.
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  // Gives fewer than n rows when the file is shorter. Each row ends in a newline, even one that
  // had none at the end of the file, so results can be joined or added to directly.
  std::string first_rows(int n) const {
    std::istringstream in(vandrel_test::read_file(path("flowers.db2")));
    std::string rows, line;
    for (int i = 0; i < n && std::getline(in, line); ++i) rows += line + "\n";
    return rows;
  }
};

using PredictionDeathTest = PredictionTest;

using vandrel_test::case_line;
using vandrel_test::case_lines;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(PredictionTest, TheTrainingDataGetTheClassesOfReports) {
  write_file("flowers.r-p", "report_type = \"xref_case\"\n");
  ASSERT_EQ(0, vandrel("-reports flowers.res flowers.sch flowers.r-p").status);
  // The same rows under a new name: the prediction then writes again.cs1 and leaves flowers.cs1 in
  // place for the comparison.
  std::filesystem::copy_file(path("flowers.db2"), path("again.db2"));
  const RunResult r = predict("again.db2");
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<case_line> trained = case_lines(vandrel_test::read_file(path("flowers.cs1")));
  ASSERT_EQ(40u, trained.size());
  EXPECT_EQ(trained, case_lines(vandrel_test::read_file(path("again.cs1"))));
  EXPECT_TRUE(has(vandrel_test::read_file(path("again.cs1")),
                  "Vandrel PREDICTION for the 40 \"TEST\" cases in:\n"));
  // The run used the default parameters, not the xref_case setting above, so the .cl1 report is
  // expected as well; a prediction writes no .io1 file.
  EXPECT_TRUE(std::filesystem::exists(path("again.cl1")));
  EXPECT_FALSE(std::filesystem::exists(path("again.io1")));
}

// Twice the training cases: every test class has a weight per test case,
// and case k + 40 is classified as case k.
TEST_F(PredictionTest, ATestFileLargerThanTheTrainingFile) {
  write_file("twice.db2", first_rows(40) + first_rows(40));
  const RunResult r = predict("twice.db2");
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<case_line> cases = case_lines(vandrel_test::read_file(path("twice.cs1")));
  ASSERT_EQ(80u, cases.size());
  for (int k = 0; k < 40; ++k) {
    SCOPED_TRACE(k);
    // Element 1 of a case_line is the class.
    EXPECT_EQ(std::get<1>(cases[static_cast<std::size_t>(k)]),
              std::get<1>(cases[static_cast<std::size_t>(k + 40)]));
    EXPECT_EQ(std::get<2>(cases[static_cast<std::size_t>(k)]),
              std::get<2>(cases[static_cast<std::size_t>(k + 40)]));
  }
}

TEST_F(PredictionTest, ValuesTheTrainedTermsCannotScoreAreRefused) {
  std::string rows = first_rows(6);
  // Cases count from 0. The row goes in after the first newline and becomes datum #1, the old rows
  // 1 to 5 move to 2 to 6, and the row appended below is datum #7.
  rows.replace(rows.find("\n") + 1, 0, "purple 2.0 10.0 a\n");
  rows += "red ? 9.5 b\n";
  write_file("odd.db2", rows);
  const RunResult r = predict("odd.db2");
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(has(r.out,
                  "ERROR[1]: in datum #1, type = discrete attribute[ 0] colour_of_the_flower_head "
                  "has\n           value purple, which the training data do not have\n"))
      << r.out;
  // Both bad rows are reported in one run: the check goes on past the first error and gives up
  // only after reading the rest.
  EXPECT_TRUE(has(r.out,
                  "ERROR[1]: in datum #7, type = real attribute[ 1] length has\n"
                  "           an unknown value, which its single_normal_cn term cannot score\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "\nThere is NO continuation possible\n"));
  EXPECT_FALSE(std::filesystem::exists(path("odd.cs1")));
}

TEST_F(PredictionTest, TwoClassificationsGiveTwoReportPairsTheSecondTurnSilent) {
  write_file("some.db2", first_rows(12));
  const RunResult r = predict("some.db2", "n_clsfs = 2\n");
  ASSERT_EQ(0, r.status) << r.err;
  for (const char* f : {"some.cs1", "some.cl1", "some.cs2", "some.cl2"}) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(std::filesystem::exists(path(f)));
  }
  // The test data are checked and read once and serve both classifications; only the report files
  // are written per classification, two for each, hence four.
  EXPECT_EQ(1, count_of(r.out, "Starting Input Check"));
  EXPECT_EQ(1, count_of(r.out, "read 12 datum from"));
  EXPECT_EQ(4, count_of(r.out, "\nFile written: "));
  // The second classification has one class: every case is in class 0.
  for (const case_line& c : case_lines(vandrel_test::read_file(path("some.cs2")))) {
    EXPECT_EQ(0, std::get<1>(c));
  }
}

TEST_F(PredictionTest, TwoModelsAreRefused) {
  write_file("two.hd2", vandrel_test::read_file(path("flowers.hd2")));
  // The second number of a model_index line is the count of term lines that follow it, four in
  // both models. The models differ only in attribute 2, which the second one ignores.
  write_file("two.mod",
             "model_index 0 4\nsingle_multinomial 0\nsingle_normal_cn 1\nsingle_normal_cm 2\n"
             "ignore 3\nmodel_index 1 4\nsingle_multinomial 0\nsingle_normal_cn 1\nignore 2\n"
             "ignore 3\n");
  search("two", "flowers.db2");
  const RunResult r = predict("flowers.db2", "# defaults\n", "two");
  EXPECT_EQ(1, r.status);
  // This refusal goes to the error stream, unlike the data errors of the input check, which are
  // looked for in r.out.
  EXPECT_TRUE(has(r.err, "ERROR: -predict assumes only one model\n")) << r.err;
}

// Binary training data and a text test file: each is read in its own form.
TEST_F(PredictionTest, BinaryTrainingDataAndATextTestFile) {
  write_file("bin.hd2",
             "num_db2_format_defs 1\nnumber_of_attributes 2\n"
             "0 real location x error 0.01\n1 real location y error 0.01\n");
  write_file("bin.mod", "model_index 0 1\nsingle_normal_cn default\n");
  std::vector<float> values;
  std::string text;
  for (int i = 0; i < 30; ++i) {
    // Two groups far apart, to suit a search that starts with two classes: x runs from 1.0 to 1.2
    // and y from 2.0 to 2.2 in the first 15 cases, then x from 6.0 to 6.2 and y from -3.0 to -2.8.
    const float x = (i < 15 ? 1.0f : 6.0f) + 0.05f * float(i % 5);
    const float y = (i < 15 ? 2.0f : -3.0f) + 0.1f * float(i % 3);
    values.push_back(x);
    values.push_back(y);
    char line[64];
    // Nine significant digits are enough to recover a float exactly, so the text file holds the
    // same values as the binary one and the case lines can be compared for equality.
    std::snprintf(line, sizeof line, "%.9g %.9g\n", double(x), double(y));
    text += line;
  }
  write_file("bin.dbb", vandrel_test::binary_data_file(8, values));
  search("bin", "bin.dbb");
  write_file("bin.r-p", "report_type = \"xref_case\"\n");
  ASSERT_EQ(0, vandrel("-reports bin.res bin.sch bin.r-p").status);
  write_file("text.db2", text);
  const RunResult r = predict("text.db2", "# defaults\n", "bin");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::vector<case_line> trained = case_lines(vandrel_test::read_file(path("bin.cs1")));
  ASSERT_EQ(30u, trained.size());
  EXPECT_EQ(trained, case_lines(vandrel_test::read_file(path("text.cs1"))));
}

// The log transform of a scalar takes its zero point from the training
// data: a test value at it has no logarithm and is an invalid value.
TEST_F(PredictionTest, TestValueAtTheZeroPointIsInvalid) {
  write_file("size.hd2",
             "num_db2_format_defs 1\nnumber_of_attributes 2\n"
             "0 real scalar size zero_point 0.0 rel_error 0.01\n1 real location y error 0.01\n");
  write_file("size.mod", "model_index 0 1\nsingle_normal_cn default\n");
  std::string rows;
  for (int i = 0; i < 30; ++i) {
    // All training sizes lie above the zero point, 1.0 to 2.4 and then 35 to 49, so the search
    // itself meets no invalid value.
    rows += std::to_string(i < 15 ? 1.0 + 0.1 * i : 20.0 + i) + " " +
            std::to_string(i < 15 ? 2.0 : 7.0) + "\n";
  }
  write_file("size.db2", rows);
  search("size", "size.db2");
  // Row 0 is valid, row 1 sits at the zero point and row 2 below it. The messages quote the value
  // as written in the file, not its logarithm.
  write_file("zero.db2", "3.5 2.0\n0 2.0\n-1 7.0\n");
  const RunResult r = predict("zero.db2", "# defaults\n", "size");
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(has(r.out, "ERROR[1]: in datum #1, type = real attribute[ 0] size has\n"
                         "           non-number value, 0\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "ERROR[1]: in datum #2, type = real attribute[ 0] size has\n"
                         "           non-number value, -1\n"));
  EXPECT_FALSE(has(r.out, "datum #0,"));
  EXPECT_FALSE(std::filesystem::exists(path("zero.cs1")));
}

// same_model_and_attributes on two classifications built here: the same
// attributes agree; another description or number of properties does not.
TEST_F(PredictionTest, SameModelAndAttributesComparesEveryAttribute) {
  const clsf_DS trained = reported_clsf(vandrel_test::HEADER, vandrel_test::DATA,
                                        vandrel_test::MODEL, 2);
  // The copy has its own list of attribute pointers but shares the attributes they point to.
  // Changing an entry leaves the trained database alone, whereas writing through one would change
  // both sides of the comparison; hence the separate att copies.
  database other_db = *trained->database;
  att renamed = *other_db.att_info[1];
  std::strcpy(renamed.dscrp, "width");
  att with_prop = *other_db.att_info[2];
  with_prop.props.push_back({"note", "str", {}, 0.0f, "x"});
  classification other;
  other.database = &other_db;
  other.models = trained->models;
  // The unchanged copy must agree first. After that one difference is made at a time and undone
  // before the next, so each 0 has a single cause.
  EXPECT_EQ(1, same_model_and_attributes(&other, trained));
  other_db.att_info[1] = &renamed;
  EXPECT_EQ(0, same_model_and_attributes(&other, trained));
  other_db.att_info[1] = trained->database->att_info[1];
  other_db.att_info[2] = &with_prop;
  EXPECT_EQ(0, same_model_and_attributes(&other, trained));
  other_db.att_info[2] = trained->database->att_info[2];
  // One attribute fewer, while those that remain are identical: the count alone must be enough to
  // tell them apart.
  other_db.n_atts = trained->database->n_atts - 1;
  EXPECT_EQ(0, same_model_and_attributes(&other, trained));
}

TEST_F(PredictionDeathTest, SameModelAndAttributesWantsOneModel) {
  const clsf_DS trained = reported_clsf(vandrel_test::HEADER, vandrel_test::DATA,
                                        vandrel_test::MODEL, 2);
  classification two;
  two.database = trained->database;
  // The same model twice: the number of entries is what counts, not whether they differ.
  two.models = {trained->models[0], trained->models[0]};
  // EXPECT_EXIT runs the call in a child process, so its exit does not end the test program, and
  // matches the message against the child's error stream.
  EXPECT_EXIT((void)same_model_and_attributes(&two, trained), ::testing::ExitedWithCode(1),
              "ERROR: -predict assumes only one model\n");
}

// The training header and model files are opened again to read the test
// data; one that is gone by then ends the run naming it.
TEST_F(PredictionDeathTest, TrainingFilesThatCannotBeOpenedAreNamed) {
  const clsf_DS trained = reported_clsf(vandrel_test::HEADER, vandrel_test::DATA,
                                        vandrel_test::MODEL, 2);
  const std::string header_file = trained->database->header_file;
  trained->database->header_file = path("gone.hd2");
  // The expected text is a regular expression, so the dots in the path match any character.
  EXPECT_EXIT((void)vandrel_predict(path("t.db2").c_str(), trained, 1),
              ::testing::ExitedWithCode(1), "ERROR: header file: " + path("gone.hd2") +
                                                " not found! \n");
  // The header name is put back so that the second call gets past the header file and stops at the
  // model file.
  trained->database->header_file = header_file;
  trained->models[0]->model_file = path("gone.mod");
  EXPECT_EXIT((void)vandrel_predict(path("t.db2").c_str(), trained, 1),
              ::testing::ExitedWithCode(1), "ERROR: model file: " + path("gone.mod") +
                                                " not found! \n");
}

}  // namespace
