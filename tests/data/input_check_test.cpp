// Tests of the input check: the texts per attribute and per model, the
// database errors, the summary and its counts, and the decision to stop or
// ask, with the answers piped in.
#include "data/input_check.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "data_fixture.h"
#include "model/model_file.h"
#include "model/properties.h"

using namespace vandrel;
using vandrel_test::exact_regex;

namespace {

// Fixture for the tests below. Databases come from header and data text through read_db, models
// are built by hand or read from a model file, and printed text is compared with the expected
// wording character for character, so changing a message means changing it here too.
class InputCheckTest : public vandrel_test::DataTest {
 protected:
  // Three attributes: 0 and 1 real with a single value, 2 undefined (a dummy).
  database_DS three_attributes() {
    // The header promises three attributes but defines only 0 and 1, which leaves 2 without a
    // definition. Both rows are the same, so 0 holds only the value 1 and 1 only the value 2.
    // Changing one number in a row would take away a single-value warning that tests count.
    return read_db(
        "x 1\nnumber_of_attributes 3\n0 real location a error 1\n"
        "1 real location b error 1\n",
        "1 2 0\n1 2 0\n");
  }
  // A model that is already expanded, with these ignore reasons.
  static model expanded_model(std::vector<std::string> ignore_ids) {
    // An empty reason means the model gives none for that attribute. The position in the list is
    // the attribute number, so a reason for attribute 4 needs four entries before it.
    model m;
    m.expanded_terms = 1;
    // The size is taken from ignore_ids here, before the move on the next line empties it.
    // Swapping the two would leave att_locs with no entries.
    m.att_locs.assign(ignore_ids.size(), "");
    m.att_ignore_ids = std::move(ignore_ids);
    return m;
  }
  // Runs check_stop_processing in a child with the answers on standard
  // input; the child's standard output and log go to files.
  void expect_decision(int n_errors, int n_warnings, bool with_screen, const std::string& answers,
                       int status, const std::string& stdout_text, const std::string& log_text) {
    // The streams are tied to files because the child process shares no memory with the test. Only
    // what it writes to a file, and its exit status, can be looked at afterwards.
    const std::string in = write_file("answers", answers);
    const std::string out = path("stdout"), log = path("log");
    // Status 0 means check_stop_processing returned and the child reached its own _Exit. Status 1
    // is the check ending the run itself. _Exit flushes no stream, so the log is closed and stdout
    // flushed first, or the files could come out empty. The empty pattern accepts anything on
    // standard error.
    EXPECT_EXIT(
        {
          (void)std::freopen(in.c_str(), "r", stdin);
          (void)std::freopen(out.c_str(), "w", stdout);
          std::FILE* log_fp = std::fopen(log.c_str(), "w");
          check_stop_processing(n_errors, n_warnings, log_fp, with_screen ? stdout : nullptr);
          std::fclose(log_fp);
          std::fflush(stdout);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(status), "");
    // The child has ended by now, so both files are complete. Screen and log are compared apart
    // because they differ when a question is asked.
    EXPECT_EQ(vandrel_test::read_file(out), stdout_text);
    EXPECT_EQ(vandrel_test::read_file(log), log_text);
  }
};

using InputCheckDeathTest = InputCheckTest;

// It opens with a newline and ends with an empty line. Being a plain char pointer, it must be
// wrapped in std::string before a literal can be added to it.
const char* const kSummaryHead = "\n*******  SUMMARY OF ALL ERROR AND WARNING MESSAGES *******\n\n";

}  // namespace

TEST_F(InputCheckTest, LogHeader) {
  vandrel_test::CapturedStream log, screen;
  // The three relative names come out with /cwd/ in front, while the header name, already
  // absolute, is printed as given. Screen and log must receive the same text.
  log_header(log.fp(), screen.fp(), "d.db2", "/abs/h.hd2", "m.mod", "s.log");
  const std::string expected =
      "\n...........................  Starting Input Check  ...........................\n"
      "\n   To log file: \n   /cwd/s.log\n"
      "\n   During loading of: \n   [1] /cwd/d.db2,\n"
      "   [2] /abs/h.hd2,\n"
      "   [3] /cwd/m.mod.\n"
      "\n   [Attribute #, value #, and datum # are zero based.]\n\n";
  EXPECT_EQ(log.text(), expected);
  EXPECT_EQ(screen.text(), expected);
  // With no log stream there is no log file to name, so that section has to be left out of the
  // screen text even though a log name is still passed.
  vandrel_test::CapturedStream screen_only;
  log_header(nullptr, screen_only.fp(), "d.db2", "/abs/h.hd2", "m.mod", "s.log");
  EXPECT_EQ(screen_only.text().find("To log file"), std::string::npos);
}

TEST_F(InputCheckTest, WarningAndErrorTextsOfOneAttribute) {
  int no_error = 0;
  // The attribute is made directly, without a database, so its findings can be set one by one and
  // the test itself has to free it at the end.
  att_DS a =
      create_att_DS(4, &no_error, 5, 0, 0, 0, "discrete", "nominal", "colour", nullptr, nullptr);
  // This points at the attribute's own record, so what is set through it is seen by the output
  // functions when they are given the attribute.
  warn_err_DS we = a->warnings_and_errors;
  we->unspecified_dummy_warning = "true";
  // With codes 3 and 4 unused, codes 0 to 2 remain, which is the range of 3 the expected warning
  // asks for.
  we->unused_translators_warning = {3.0f, 4.0f};
  we->single_valued_warning = "true";
  // The lists are filled in the order first, second, and the texts below expect second, first: the
  // entry added last is printed first. Each entry carries its own indent and newline, and only the
  // attribute heading is put before it.
  we->model_expander_warnings = {"            first warning\n", "            second warning\n"};
  we->model_expander_errors = {"            first error\n", "            second error\n"};
  // The four empty entries bring the reason to position 4, the number of the attribute under test.
  model m = expanded_model({"", "", "", "", "model_term_not_specified"});
  // The order is fixed: missing definition, range too wide, the model's ignore reason, the
  // expansion warnings from last to first, and the single value at the end. The first two are
  // marked [2] and the ones about model terms [3]. The missing definition is the only one printed
  // without the description.
  EXPECT_EQ(output_warning_msgs(4, a, nullptr, &m),
            "WARNING[2]: attribute[ 4] definition has not been specified -- type set to dummy\n"
            "WARNING[2]: attribute[ 4] colour\n"
            "            to improve sensitivity of classification, reduce range to 3.\n"
            "WARNING[3]: attribute[ 4] colour\n"
            "            model term type has not been specified and is set to ignore\n"
            "WARNING[3]: attribute[ 4] colour\n"
            "            second warning\n"
            "WARNING[3]: attribute[ 4] colour\n"
            "            first warning\n"
            "WARNING[3]: attribute[ 4] colour\n"
            "            has only one unique value. Change model term type to ignore.\n");
  // Errors are built by a separate function, which takes no model: they are stored on the
  // attribute alone.
  EXPECT_EQ(output_error_msgs(4, a),
            "ERROR[2]: attribute[ 4] colour\n"
            "            second error\n"
            "ERROR[2]: attribute[ 4] colour\n"
            "            first error\n");
  // Clearing empties what the attribute has stored. The ignore reason lives in the model, so that
  // one warning is still expected afterwards, while the error text becomes empty.
  clear_warn_err_DS(we);
  EXPECT_EQ(output_warning_msgs(4, a, nullptr, &m),
            "WARNING[3]: attribute[ 4] colour\n"
            "            model term type has not been specified and is set to ignore\n");
  EXPECT_EQ(output_error_msgs(4, a), "");
  // A model whose table is shorter than the attribute number gives no reason.
  model short_model = expanded_model({""});
  // The table has one entry and the attribute number is 4, so the lookup must check the size
  // before it reads.
  EXPECT_EQ(output_warning_msgs(4, a, nullptr, &short_model), "");

  // Many warnings on one attribute: the text is built whole.
  const std::string line = "            " + std::string(140, 'w') + "\n";
  // Each line is 12 blanks, 140 letters and a newline, 153 characters, so ten of them make 1530
  // before headings. The heading is counted eleven times because the ignore reason, still given by
  // the model, has one as well.
  we->model_expander_warnings.assign(10, line);
  EXPECT_EQ(output_warning_msgs(4, a, nullptr, &m).size(),
            std::string("WARNING[3]: attribute[ 4] colour\n").size() * 11 + line.size() * 10 +
                std::string("            model term type has not been specified and is set to "
                            "ignore\n")
                    .size());
  free_att_DS(a);
}

TEST_F(InputCheckTest, MessagesPerModelAndTheSummary) {
  database_DS d = three_attributes();
  // The error is stored on the attribute, which both models share, so it is reported under each
  // model and counted twice.
  d->att_info[0]->warnings_and_errors->model_expander_errors = {"            bad term\n"};
  // The reasons steer what is reported. Under ignore_model, attribute 1 stays silent although it
  // has a single value; under att_type_is_dummy, attribute 2 still gets its missing-definition
  // warning.
  model m0 = expanded_model({"", "ignore_model", "att_type_is_dummy"});
  // Here attribute 1 has no reason, so its single value is reported, and attribute 2 gets two
  // warnings: one for the missing definition and one for the missing term.
  model m1 = expanded_model({"", "", "model_term_not_specified"});
  model_DS models[] = {&m0, &m1};
  // Starting at -1 shows that the call sets the counts itself and doesn't depend on what the
  // caller left in them.
  int n_errors = -1, n_warnings = -1;
  vandrel_test::CapturedStream read_log, read_screen;
  // The last argument names the pass: ":read" gives the READING headings, ":expand" the READING &
  // EXPANDING ones, and ":expand" also brings the summary when there is something to report.
  output_messages(d, models, 2, read_log.fp(), read_screen.fp(), &n_errors, &n_warnings, ":read");
  // Each model counts its attributes: single-valued 0 twice, 1 once (the
  // first model ignores it), the dummy twice, the missing term once.
  EXPECT_EQ(n_warnings, 6);
  // One stored error times two models.
  EXPECT_EQ(n_errors, 2);
  // This block is the same for both models. Within one attribute the warnings come before the
  // errors.
  const std::string messages =
      "WARNING[3]: attribute[ 0] a\n"
      "            has only one unique value. Change model term type to ignore.\n"
      "ERROR[2]: attribute[ 0] a\n"
      "            bad term\n";
  const std::string dummy =
      "WARNING[2]: attribute[ 2] definition has not been specified -- type set to dummy\n";
  // The first model contributes two warnings, the second four, which is how the total of 6 comes
  // about. Attributes follow in number order under each heading.
  const std::string read_text =
      "\n****** Error & Warning Messages from READING Model Index = 0 ******\n\n" + messages +
      dummy + "\n****** Error & Warning Messages from READING Model Index = 1 ******\n\n" +
      messages +
      "WARNING[3]: attribute[ 1] b\n"
      "            has only one unique value. Change model term type to ignore.\n" +
      dummy +
      "WARNING[3]: attribute[ 2] unspecified_attribute\n"
      "            model term type has not been specified and is set to ignore\n";
  // Without database errors the first pass prints no summary.
  EXPECT_EQ(read_screen.text(), read_text);
  EXPECT_EQ(read_log.text(), read_text);

  vandrel_test::CapturedStream screen;
  // The counts from the first pass are handed in again. The summary must still say 6 and 2, not 12
  // and 4, so each call has to count afresh.
  output_messages(d, models, 2, nullptr, screen.fp(), &n_errors, &n_warnings, ":expand");
  const std::string text = screen.text();
  const std::string expand_head =
      "\n** Error & Warning Messages from READING & EXPANDING Model Index = 0 **\n\n";
  EXPECT_EQ(text.substr(0, expand_head.size()), expand_head);
  // The rows of each part add up to its heading: 2 + 0 + 1 + 3 + 0 = 6 warnings and 0 + 0 + 2 = 2
  // errors. Rows with a zero are printed too.
  const std::string summary = std::string(kSummaryHead) +
                              "6 WARNING message(s) occured:\n"
                              "  2 due to unspecified attribute type set to dummy\n"
                              "  0 due to excess type = discrete range(s)\n"
                              "  1 due to unspecified model term type set to ignore\n"
                              "  3 due to single valued attribute(s)\n"
                              "  0 due to model term type expansion\n"
                              "\n2 ERROR message(s) occured:\n"
                              "  0 due to incomplete datum\n"
                              "  0 due to invalid type = real attribute value(s)\n"
                              "  2 due to model term type expansion\n";
  // This must be an assertion that ends the test. If the text were shorter than the summary, the
  // unsigned subtraction below would wrap around and substr would throw.
  ASSERT_GE(text.size(), summary.size());
  EXPECT_EQ(text.substr(text.size() - summary.size()), summary);
}

TEST_F(InputCheckTest, NothingToReport) {
  // Two different values and a full definition leave no finding on the attribute.
  database_DS d = read_db("x 1\nnumber_of_attributes 1\n0 real location a error 1\n", "1\n2\n");
  model m = expanded_model({""});
  model_DS models[] = {&m};
  int n_errors = -1, n_warnings = -1;
  vandrel_test::CapturedStream screen;
  // Even the ":expand" pass prints neither a model heading nor a summary when both counts are
  // zero.
  output_messages(d, models, 1, nullptr, screen.fp(), &n_errors, &n_warnings, ":expand");
  EXPECT_EQ(n_errors, 0);
  EXPECT_EQ(n_warnings, 0);
  EXPECT_EQ(screen.text(), "");
}

// A case written with a leading blank is read as a comment line: the check
// says how many such lines were skipped, as one warning.
TEST_F(InputCheckTest, DataLinesBeginningWithABlankAreAWarning) {
  // Seven lines are given. Those with 0, 2 and 4 begin with a blank and hold a value, so they are
  // counted. The line of blanks and the indented note are skipped without being counted, since no
  // case is lost there. Only 1 and 3 become cases.
  database_DS d = read_db("x 1\nnumber_of_attributes 1\n0 real location a error 1\n",
                          " 0\n1\n 2\n  \n ;note\n3\n 4\n");
  EXPECT_EQ(2, d->n_data);
  EXPECT_EQ(3, d->n_blank_led_lines);
  model m = expanded_model({""});
  model_DS models[] = {&m};
  int n_errors = -1, n_warnings = -1;
  vandrel_test::CapturedStream screen;
  output_messages(d, models, 1, nullptr, screen.fp(), &n_errors, &n_warnings, ":expand");
  EXPECT_EQ(n_errors, 0);
  // The three lines make one warning in the total, because the count of lines is already in the
  // message.
  EXPECT_EQ(n_warnings, 1);
  // The finding belongs to the data file and not to an attribute, so it comes before the summary
  // with no model heading. Its summary row is added at the end, and the summaries of the other
  // tests, which have no such lines, don't show it.
  EXPECT_EQ(screen.text(),
            "\nWARNING[1]: 3 data line(s) beginning with a blank were skipped as\n"
            "            comment lines; remove the blank to read a case written on one.\n" +
                std::string(kSummaryHead) +
                "1 WARNING message(s) occured:\n"
                "  0 due to unspecified attribute type set to dummy\n"
                "  0 due to excess type = discrete range(s)\n"
                "  0 due to unspecified model term type set to ignore\n"
                "  0 due to single valued attribute(s)\n"
                "  0 due to model term type expansion\n"
                "  1 due to data lines beginning with a blank\n");
}

TEST_F(InputCheckTest, DatabaseErrorsAreReportedAndCounted) {
  // The first column must be a number and the second a text value, so each kind of bad value can
  // be placed in a column of its own.
  const std::string header =
      "x 1\nnumber_of_attributes 2\n0 real location a error 1\n1 discrete nominal c range 2\n";
  // Numbering starts at zero, so the first and last lines are the good cases 0 and 4. Case 1 has a
  // letter for a number, case 2 lacks its second value, and case 3 has a value of 41 characters,
  // one more than the limit of 40.
  database_DS d = read_db(header, "1 x\nq y\n2\n3 " + std::string(41, 'z') + "\n4 x\n");
  model m = expanded_model({"", ""});
  model_DS models[] = {&m};
  int n_errors = 0, n_warnings = 0;
  vandrel_test::CapturedStream screen;
  output_messages(d, models, 1, nullptr, screen.fp(), &n_errors, &n_warnings, ":read");
  // These errors are counted once for the database, one for each bad line.
  EXPECT_EQ(n_errors, 3);
  EXPECT_EQ(n_warnings, 0);
  // Database errors bring the summary out already in the ":read" pass. With no warnings, the
  // warning part is left out entirely. The row for overlong values appears here because its count
  // is not zero; the other summaries omit it.
  EXPECT_EQ(screen.text(),
            "\n**********  Error Messages from Data Base ***********\n\n"
            "ERROR[1]: in datum #1, type = real attribute[ 0] a has\n"
            "           non-number value, q\n"
            "ERROR[1]: datum #2 is incomplete: it has 1 attributes, instead of 2.\n"
            "ERROR[1]: in datum #3, type = discrete attribute[ 1] c has\n"
            "           a value of 41 characters, longer than 40\n" +
                std::string(kSummaryHead) +
                "\n3 ERROR message(s) occured:\n"
                "  1 due to incomplete datum\n"
                "  1 due to invalid type = real attribute value(s)\n"
                "  1 due to overlong type = discrete attribute value(s)\n"
                "  0 due to model term type expansion\n");
}

TEST_F(InputCheckDeathTest, ErrorsEndTheRun) {
  // Errors are looked at before warnings: with five warnings also present no question is asked, so
  // empty standard input is enough. Status 1 shows that the run was ended.
  expect_decision(1, 5, true, "", 1, "\nThere is NO continuation possible\n",
                  "\nThere is NO continuation possible\n");
  // Without a screen stream the standard output stands in, after a notice.
  expect_decision(2, 0, false, "", 1,
                  "\nERRORs have occurred!\nThere is NO continuation possible\n",
                  "\nERRORs have occurred!\nThere is NO continuation possible\n");
}

TEST_F(InputCheckDeathTest, WarningsAskWhetherToExit) {
  const std::string prompt = "\nDo you want to EXIT - {y/n}? ";
  const std::string exit_text = "\nEXIT due to warning messages at user's request\n";
  const std::string again = "Type \"y\" for yes or \"n\" for no.\n";
  // A "y" ends the run with status 1, and screen and log get the same text.
  expect_decision(0, 3, true, "y\n", 1, prompt + exit_text, prompt + exit_text);
  // Only the start of the answer counts, so a longer line beginning with y is also a yes.
  expect_decision(0, 3, true, "yes please\n", 1, prompt + exit_text, prompt + exit_text);
  // After a "n" the check returns. The log then gets a newline of its own, since the typed answer,
  // which would end the line on a terminal, never reaches it.
  expect_decision(0, 3, true, "n\n", 0, prompt, prompt + "\n");
  // A capital Y and an empty line are both refused, and the question is put again until the third
  // line answers it. The reminders and repeats go to the screen only; the log keeps a single
  // question.
  expect_decision(0, 3, true, "Y\n\nn\n", 0, prompt + again + prompt + again + prompt,
                  prompt + "\n");
  // Without a screen stream the notice comes first, joined to the question, as it does for errors.
  expect_decision(0, 3, false, "n\n", 0, "\nWARNINGs have occurred!" + prompt,
                  "\nWARNINGs have occurred!" + prompt + "\n");
  // With both counts zero nothing is asked or written, and the empty standard input is never
  // needed.
  expect_decision(0, 0, true, "", 0, "", "");
}

TEST_F(InputCheckDeathTest, WholeCheckAroundExpansion) {
  // Two equal values give exactly one warning, the smallest case that makes the check ask.
  database_DS d = read_db("x 1\nnumber_of_attributes 1\n0 real location a error 1\n", "5\n5\n");
  model m = expanded_model({""});
  model_DS models[] = {&m};
  // One answer is enough: the question comes after the first pass and isn't repeated after the
  // second.
  const std::string in = write_file("answers", "n\n");
  const std::string log = path("log");
  // The counts live in the child, so they are turned into its status: 0 when they are 0 and 1,
  // otherwise 2. A 2 can thus be told from the 1 that the check gives when it ends the run itself.
  EXPECT_EXIT(
      {
        (void)std::freopen(in.c_str(), "r", stdin);
        (void)std::freopen(path("stdout").c_str(), "w", stdout);
        std::FILE* log_fp = std::fopen(log.c_str(), "w");
        int n_errors = 0;
        int n_warnings = 0;
        process_data_header_model_files(log_fp, 0, nullptr, d, models, 1, &n_errors, &n_warnings);
        std::fclose(log_fp);
        std::_Exit(n_errors == 0 && n_warnings == 1 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string warning =
      "WARNING[3]: attribute[ 0] a\n"
      "            has only one unique value. Change model term type to ignore.\n";
  // The same warning is printed in both passes but counted once, as the second pass replaces the
  // counts of the first. The order is messages after reading, question, messages after expansion,
  // summary, closing line.
  EXPECT_EQ(vandrel_test::read_file(log),
            "\n****** Error & Warning Messages from READING Model Index = 0 ******\n\n" + warning +
                "\nWARNINGs have occurred!\nDo you want to EXIT - {y/n}? \n"
                "\n** Error & Warning Messages from READING & EXPANDING Model Index = 0 **\n\n" +
                warning + kSummaryHead +
                "1 WARNING message(s) occured:\n"
                "  0 due to unspecified attribute type set to dummy\n"
                "  0 due to excess type = discrete range(s)\n"
                "  0 due to unspecified model term type set to ignore\n"
                "  1 due to single valued attribute(s)\n"
                "  0 due to model term type expansion\n"
                "\n........................... Input Check Concluded "
                "............................\n");
}

TEST_F(InputCheckDeathTest, CheckOfAClassificationReadBack) {
  // The values 5 and 6 differ, so attribute 0 is clean of findings. Attribute 1 has no definition,
  // and only the models decide whether that is reported.
  database_DS d = read_db("x 1\nnumber_of_attributes 2\n0 real location a error 1\n", "5 1\n6 2\n");
  // Nothing to report: silent, and the run goes on.
  check_errors_and_warnings(d, nullptr, 0);
  model m = expanded_model({"", "ignore_model"});
  model_DS models[] = {&m};
  // This call, like the one without models, runs in the test process itself. If the check stopped
  // here the whole test program would end, so returning is part of what is tested.
  check_errors_and_warnings(d, models, 1);
  // A warning is printed on standard error and the question is asked.
  model m1 = expanded_model({"", ""});
  model_DS warned[] = {&m1};
  const std::string in = write_file("answers", "y\n");
  // Standard error is matched by pattern. The three literal pieces must come in this order, and
  // the text between them is left open.
  EXPECT_EXIT(
      {
        (void)std::freopen(in.c_str(), "r", stdin);
        (void)std::freopen(path("stdout").c_str(), "w", stdout);
        check_errors_and_warnings(d, warned, 1);
      },
      ::testing::ExitedWithCode(1),
      exact_regex("WARNING[2]: attribute[ 1] definition has not been specified -- type set to "
                  "dummy\n") +
          ".*" + exact_regex("  1 due to unspecified attribute type set to dummy\n") + ".*" +
          exact_regex("\nEXIT due to warning messages at user's request\n"));
}

// The whole check on files: the model file's terms, once expanded, leave
// their builders' findings on the attributes, and the check reports and
// counts them per model before it stops the run.
// Five models read from a model file, each with a single_normal_cm term on
// an attribute of a 40-character description that has no missing values:
// every model reports the attribute's findings and counts its own reasons,
// and the attribute's warnings run past any fixed-size buffer.
TEST_F(InputCheckDeathTest, FiveModelsOfAModelFileReportTheirOwnReasons) {
  const std::string name(40, 'n');
  // The second number on a model_index line is the number of term lines that follow. Model 0
  // ignores attribute 0 on purpose. Models 1 to 4 don't mention it, so there it counts as a term
  // not specified, which is a warning.
  const std::string model_file = write_file("t.mod",
                                            "model_index 0 2\nsingle_normal_cm 1\nignore 0\n"
                                            "model_index 1 1\nsingle_normal_cm 1\n"
                                            "model_index 2 1\nsingle_normal_cm 1\n"
                                            "model_index 3 1\nsingle_normal_cm 1\n"
                                            "model_index 4 1\nsingle_normal_cm 1\n");
  const std::string answers = write_file("answers", "n\n");
  const std::string log = path("log");
  // Everything from reading the header to the check happens in the child. The properties are set
  // up only if the list is still empty, so they aren't added twice. The counts are written to the
  // log in brackets, because the parent can't read the child's variables.
  EXPECT_EXIT(
      {
        if (G_plist.empty()) init_properties();
        // a holds one value, the long-named attribute has no missing value,
        // and the third is not defined (a dummy).
        database_DS d = read_db("x 1\nnumber_of_attributes 3\n0 real location a error 1\n"
                                "1 real location " + name + " error 0.01\n",
                                "1 2.0 0\n1 3.0 0\n1 5.0 0\n");
        std::FILE* model_fp = std::fopen(model_file.c_str(), "r");
        std::vector<model_DS> models =
            read_model_file(model_fp, nullptr, d, 0, 0, nullptr, model_file.c_str());
        std::fclose(model_fp);
        (void)std::freopen(answers.c_str(), "r", stdin);
        (void)std::freopen(path("stdout").c_str(), "w", stdout);
        std::FILE* log_fp = std::fopen(log.c_str(), "w");
        int n_errors = -1;
        int n_warnings = -1;
        process_data_header_model_files(log_fp, 0, nullptr, d, models.data(),
                                        static_cast<int>(models.size()), &n_errors, &n_warnings);
        std::fprintf(log_fp, "[%d errors, %d warnings]", n_errors, n_warnings);
        std::fclose(log_fp);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Each of the five models leaves its own copy of the finding on the shared attribute, so the
  // attribute holds five equal warnings, and each model then prints all five.
  std::string no_missing;
  for (int i = 0; i < 5; ++i)
    no_missing += "WARNING[3]: attribute[ 1] " + name +
                  "\n            using single_normal_cm model on att which has NO missing values\n";
  const std::string single_valued =
      "WARNING[3]: attribute[ 0] a\n"
      "            has only one unique value. Change model term type to ignore.\n";
  const std::string dummy =
      "WARNING[2]: attribute[ 2] definition has not been specified -- type set to dummy\n";
  const std::string unspecified =
      "WARNING[3]: attribute[ 0] a\n"
      "            model term type has not been specified and is set to ignore\n";
  std::string expected;
  // Model 0 prints 5 + 1 = 6 warnings, the others 1 + 1 + 5 + 1 = 8 each, so the total is 6 + 4 *
  // 8 = 38.
  for (int i = 0; i < 5; ++i) {
    expected += "\n** Error & Warning Messages from READING & EXPANDING Model Index = " +
                std::to_string(i) + " **\n\n";
    // Attributes in order; for one attribute the reason, the expansion
    // warnings, then the single value.
    expected += i == 0 ? no_missing + dummy : unspecified + single_valued + no_missing + dummy;
  }
  // The rows follow from the same sums: 5 models times one dummy, 4 models times one missing term
  // and one single value, and 5 models times 5 expansion warnings, 25.
  expected += std::string(kSummaryHead) +
              "38 WARNING message(s) occured:\n"
              "  5 due to unspecified attribute type set to dummy\n"
              "  0 due to excess type = discrete range(s)\n"
              "  4 due to unspecified model term type set to ignore\n"
              "  4 due to single valued attribute(s)\n"
              "  25 due to model term type expansion\n";
  const std::string text = vandrel_test::read_file(log);
  // The block is looked for inside the log, and the whole log is shown if it isn't found.
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_NE(text.find("[0 errors, 38 warnings]"), std::string::npos);
}

TEST_F(InputCheckDeathTest, BuilderFindingsFromAModelFileReachTheCheck) {
  // One term line can name several attributes, here 0 and 2. Each gets its own finding, for a
  // different reason.
  const std::string model_file = write_file("t.mod",
                                            "model_index 0 3\n"
                                            "single_normal_cn 0 2\n"
                                            "single_normal_cm 1\n"
                                            "single_multinomial 3\n");
  const std::string log = path("log");
  // No answers file is needed, since errors end the run without a question. The check itself
  // returns with the counts, and check_stop_processing then gives the status 1. Standard output is
  // sent to a file because it stands in for the missing screen stream.
  EXPECT_EXIT(
      {
        if (G_plist.empty()) init_properties();
        // x has a missing value, y has none, z's error is too large for its
        // range of 4, c is a plain discrete attribute.
        database_DS d = read_db(
            "x 1\nnumber_of_attributes 4\n0 real location x error 0.01\n"
            "1 real location y error 0.01\n2 real location z error 1\n"
            "3 discrete nominal c range 2\n",
            "? 1.0 0 a\n2.0 2.0 4 b\n3.0 3.0 2 a\n4.0 4.5 1 b\n");
        std::FILE* model_fp = std::fopen(model_file.c_str(), "r");
        std::vector<model_DS> models =
            read_model_file(model_fp, nullptr, d, 0, 0, nullptr, model_file.c_str());
        std::fclose(model_fp);
        std::FILE* log_fp = std::fopen(log.c_str(), "w");
        int n_errors = 0;
        int n_warnings = 0;
        process_data_header_model_files(log_fp, 0, nullptr, d, models.data(), 1, &n_errors,
                                        &n_warnings);
        std::fprintf(log_fp, "[%d errors, %d warnings]", n_errors, n_warnings);
        (void)std::freopen(path("stdout").c_str(), "w", stdout);
        check_stop_processing(n_errors, n_warnings, log_fp, nullptr);
      },
      ::testing::ExitedWithCode(1), "");
  // Messages follow the attribute numbers, not the order of the terms in the model file. Attribute
  // 3 has no finding and doesn't appear. The bracketed counts and the notice come after the
  // closing line, as they are written once the check has returned.
  EXPECT_EQ(vandrel_test::read_file(log),
            "\n** Error & Warning Messages from READING & EXPANDING Model Index = 0 **\n\n"
            "ERROR[2]: attribute[ 0] x\n"
            "          using single_normal_cn model on attribute with missing values\n"
            "WARNING[3]: attribute[ 1] y\n"
            "            using single_normal_cm model on att which has NO missing values\n"
            "ERROR[2]: attribute[ 2] z\n"
            "          single_normal_cn is faulty due to large error-to-range\n"
            "          ratio on sigma priors.\n" +
                std::string(kSummaryHead) +
                "1 WARNING message(s) occured:\n"
                "  0 due to unspecified attribute type set to dummy\n"
                "  0 due to excess type = discrete range(s)\n"
                "  0 due to unspecified model term type set to ignore\n"
                "  0 due to single valued attribute(s)\n"
                "  1 due to model term type expansion\n"
                "\n2 ERROR message(s) occured:\n"
                "  0 due to incomplete datum\n"
                "  0 due to invalid type = real attribute value(s)\n"
                "  2 due to model term type expansion\n"
                "\n........................... Input Check Concluded "
                "............................\n"
                "[2 errors, 1 warnings]"
                "\nERRORs have occurred!\nThere is NO continuation possible\n");
}
