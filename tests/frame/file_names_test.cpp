// tests/frame/file_names_test.cpp -- stems and extensions, the existence
// checks, the binary-before-text lookups and the length rule.
#include "frame/file_names.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "frame/globals.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::CapturedStderr;

namespace {
// Fixture for the tests that touch files or globals. Test names are built with path(), so the
// files lie in the test's own directory and leftovers of another test cannot satisfy an existence
// check.
class FileNamesTest : public vandrel_test::TempDirTest {
 protected:
  // The tests below assign G_absolute_pathname and G_data_file_format without putting them back
  // themselves, so a new test that changes a global belongs on this fixture, not on a plain TEST.
  vandrel_test::SavedGlobals saved_;
};
using FileNamesDeathTest = FileNamesTest;
}  // namespace

TEST(FileNames, StemAndExtensionOfEveryKind) {
  const struct {
    const char* type;
    const char* arg;
    const char* name;
  } cases[] = {{"header", "d/train.db2", "d/train.hd2"},
               {"model", "train", "train.mod"},
               {"search params", "train.a.b", "train.s-p"},
               {"reports params", "train.r-p", "train.r-p"},
               {"search", "srch.s-p", "srch.sch"},
               {"results", "srch", "srch.res"},
               {"results_bin", "srch", "srch.reb"},
               {"checkpoint", "srch", "srch.chp"},
               {"checkpoint_bin", "srch", "srch.chb"},
               {"log", "srch.s-p", "srch.log"},
               {"influ_vals", "rp", "rp.if"},
               {"xref_class", "rp", "rp.cl"},
               {"xref_case", "rp", "rp.cs"},
               // The first '.' of the file name ends the stem; one in a
               // directory part does not.
               {"log", "../srch.s-p", "../srch.log"},
               {"log", "./srch.s-p", "./srch.log"},
               {"log", "my.dir/srch", "my.dir/srch.log"},
               {"header", "/d/run.2/train.v1.db2", "/d/run.2/train.hd2"},
               {"header", "run.2/", "run.2/.hd2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.arg);
    std::string name;
    // With 0 as the last argument the built name is not looked up on disk, so none of the files in
    // the table has to exist for the result to be 1.
    EXPECT_EQ(1, make_and_validate_pathname(c.type, c.arg, &name, 0));
    EXPECT_EQ(c.name, name);
  }
}

TEST_F(FileNamesTest, ValidationReportsAMissingFile) {
  // An empty file will do, because the check asks whether the name exists and not what the file
  // holds.
  write_file("train.hd2", "");
  std::string name;
  {
    // The block ends this capture before the second one below begins, so each comparison sees the
    // output of one call.
    CapturedStderr err;
    // train.db2 itself is never created: the check is made on the built name, train.hd2, not on
    // the argument.
    EXPECT_EQ(1, make_and_validate_pathname("header", path("train.db2").c_str(), &name, 1));
    EXPECT_EQ("", err.text());
  }
  EXPECT_EQ(path("train.hd2"), name);

  name.clear();
  // The prefix is put straight in front of a relative name in the message, so the global has to
  // carry its own final slash: "/somewhere/" and "train.mod" give /somewhere/train.mod.
  G_absolute_pathname = "/somewhere/";
  CapturedStderr err;
  EXPECT_EQ(0, make_and_validate_pathname("model", "train", &name, 1));
  EXPECT_EQ("ERROR: model file: /somewhere/train.mod not found! \n", err.text());
}

TEST_F(FileNamesTest, NotFoundMessagePrintsALongNameWhole) {
  // 159 characters behind a 77-character directory: far beyond a 160-character line.
  const std::string name155(155, 'n');
  // The message comes to 20 characters of "ERROR: header file: ", 78 of prefix, 159 of name and 13
  // of ending, 270 in all, so building it in a buffer of one line's length would cut it or
  // overrun.
  G_absolute_pathname = std::string(77, 'd') + "/";
  std::string name;
  CapturedStderr err;
  EXPECT_EQ(0, make_and_validate_pathname("header", (name155 + ".db2").c_str(), &name, 1));
  EXPECT_EQ("ERROR: header file: " + G_absolute_pathname + name155 + ".hd2 not found! \n",
            err.text());
}

TEST_F(FileNamesDeathTest, LengthRule) {
  // 159 characters pass when the built name fits too.
  const std::string arg159 = std::string(155, 'a') + ".db2";
  std::string name;
  EXPECT_EQ(1, make_and_validate_pathname("header", arg159.c_str(), &name, 0));
  EXPECT_EQ(159u, name.size());

  // The two arguments break the rule in different ways. This one is within 159 itself and fails on
  // the built name; arg160 is already too long as given, at 156 + 4 = 160.
  const std::string no_dot159(159, 'a');  // + ".hd2" would be 163
  const std::string arg160 = std::string(156, 'a') + ".db2";
  // The message quotes the argument and not the built name: the expression allows .db2 after the
  // run of a's, while a name ending in .hd2 would not match. The closing $ rejects any output
  // after the message.
  const std::string pattern = " is greater than 159 chars -- see vandrel \n$";
  for (const std::string& arg : {no_dot159, arg160}) {
    SCOPED_TRACE(arg.size());
    // The statement runs in a child process, so the exit with status 1 ends the child and the loop
    // goes on to the next argument.
    EXPECT_EXIT(
        {
          std::string built;
          static_cast<void>(make_and_validate_pathname("header", arg.c_str(), &built, 0));
        },
        testing::ExitedWithCode(1), "^ERROR: pathname a+(\\.db2)?" + pattern);
  }
  // The flags here ask for no exit and no message, yet a name that is too long still prints its
  // error and ends the run: the length rule stands above both flags.
  EXPECT_EXIT(
      {
        std::string built;
        static_cast<void>(validate_data_pathname(arg160.c_str(), &built, 0, 1));
      },
      testing::ExitedWithCode(1), "^ERROR: pathname a+\\.db2" + pattern);
}

// The two functions fail differently on a kind they do not know. The first ends the run with
// status 1, the second aborts. "search" is a valid kind for make_and_validate_pathname, but has no
// binary and text pair for validate_results_pathname to look up.
TEST_F(FileNamesDeathTest, UnknownKinds) {
  EXPECT_EXIT(
      {
        std::string built;
        static_cast<void>(make_and_validate_pathname("data", "x", &built, 0));
      },
      testing::ExitedWithCode(1), "^ERROR: file type: data not handled! \n$");
  EXPECT_EXIT(
      {
        std::string built;
        static_cast<void>(validate_results_pathname("x", &built, "search", 0, 0));
      },
      testing::KilledBySignal(SIGABRT), "^ERROR: type search not handled by validate_results_pathname\n$");
}

TEST_F(FileNamesTest, BinaryFormIsFoundBeforeTextForm) {
  const struct {
    const char* files[2];  // files present (null for none)
    const char* found;     // name found, "" for none
    const char* format;    // G_data_file_format afterwards
  } cases[] = {{{"t.dbb", "t.db2"}, "t.dbb", "binary"},
               {{"t.db2", nullptr}, "t.db2", "ascii"},
               {{"t.dbb", nullptr}, "t.dbb", "binary"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    // Files of the previous case must go first: the t.dbb left by the first case would otherwise
    // be found in the second, which expects t.db2. Removing a file that is not there fails
    // harmlessly.
    std::remove(path("t.dbb").c_str());
    std::remove(path("t.db2").c_str());
    for (const char* f : c.files)
      if (f != nullptr) write_file(f, "");
    // A value that no lookup stores, so a format carried over from the previous case cannot pass
    // for a fresh one.
    G_data_file_format = "unset";
    std::string found = "old";
    // The extension of the argument plays no part: t.res is cut to the stem t, from which t.dbb
    // and t.db2 are tried in that order.
    EXPECT_EQ(1, validate_data_pathname(path("t.res").c_str(), &found, 1, 0));
    EXPECT_EQ(path(c.found), found);
    EXPECT_EQ(c.format, G_data_file_format);
  }

  // Results and checkpoints; the data format stays as it was.
  write_file("r.reb", "");
  // Both result forms exist, so r.reb must win even though the call names r.res. For the
  // checkpoint just the text form exists, which tests the step from r.chb to r.chp.
  write_file("r.res", "");
  write_file("r.chp", "");
  G_data_file_format = "ascii";
  std::string found;
  EXPECT_EQ(1, validate_results_pathname(path("r.res").c_str(), &found, "results", 1, 0));
  EXPECT_EQ(path("r.reb"), found);
  EXPECT_EQ(1, validate_results_pathname(path("r").c_str(), &found, "checkpoint", 1, 0));
  EXPECT_EQ(path("r.chp"), found);
  EXPECT_EQ("ascii", G_data_file_format);
}

TEST_F(FileNamesTest, NeitherFormFound) {
  G_absolute_pathname = "/cwd/";
  std::string found = "kept";
  {
    CapturedStderr err;
    EXPECT_EQ(0, validate_data_pathname("gone.db2", &found, 0, 0));
    EXPECT_EQ(
        "ERROR: neither \n       /cwd/gone.dbb, \n       nor \n       /cwd/gone.db2 \n"
        "       were found! \n",
        err.text());
  }
  {
    CapturedStderr err;  // silent: no message and no exit, whatever exit_if_error_p says
    // Silence wins over the request to exit: with both flags set the call returns 0 and the run
    // goes on.
    EXPECT_EQ(0, validate_results_pathname(path("gone").c_str(), &found, "results", 1, 1));
    EXPECT_EQ("", err.text());
  }
  // A failed lookup leaves the caller's string as it was, so the return value has to be tested
  // before the name is used.
  EXPECT_EQ("kept", found);
}

TEST_F(FileNamesDeathTest, NeitherFormFoundCanEndTheRun) {
  const std::string arg = path("gone");
  // The same lookup with the silent flag off: the message is printed first and then the run ends
  // with status 1. The .* in the pattern stands for the temporary directory.
  EXPECT_EXIT(
      {
        std::string found;
        static_cast<void>(validate_results_pathname(arg.c_str(), &found, "checkpoint", 1, 0));
      },
      testing::ExitedWithCode(1), "^ERROR: neither \n       .*gone\\.chb, \n       nor \n       .*gone\\.chp \n       were found! \n$");
}
