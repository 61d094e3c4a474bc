// tests/frame/command_line_test.cpp -- the built vandrel's command-line
// checks, messages, streams and exit statuses; the derived names and the
// binary-before-text lookup of read_command_line; the directory prefix.
#include "frame/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "model/properties.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::RunResult;

namespace {

// Checks how the program turns its arguments into file names, messages and an exit status. Most
// tests run the built binary in a temporary directory and compare standard output, standard error
// and status; the usage text here is matched byte for byte, so a changed blank in the program's
// text fails them. The tests of derived names and of the tables call read_command_line and init in
// the test process, with SavedGlobals around them, while the directory prefix is tested in child
// processes.
const std::string USAGE =
    "\n"
    " Vandrel Search: \n"
    "       vandrel  -search    train_file.db2 {.dbb}  ...train set .....\n"
    "                            train_file.hd2         ...data header....\n"
    "                            train_file.mod         ...data model.....\n"
    "                            train_srch.s-p         ...search param...  \n"
    "\n"
    " Vandrel Reports: \n"
    "       vandrel  -reports   train_srch.res {.reb}  ...results........ \n"
    "                            train_srch.sch         ...search......... \n"
    "                            train_rprt.r-p         ...report param... \n"
    "\n"
    " Vandrel Prediction: \n"
    "       vandrel  -predict   test_file .db2 {.dbb}  ...test set.......\n"
    "                            train_srch.res {.reb}  ...results........\n"
    "                            train_srch.sch         ...search.........\n"
    "                            train_rprt.r-p         ...report param... \n"
    "\n"
    " Vandrel Import: \n"
    "       vandrel  -import    table_file.csv {.arff} ...table............ \n"
    "                            writes table_file.hd2 .db2 .mod .s-p .r-p \n"
    "\n";

class CommandLineTest : public vandrel_test::TempDirTest {
 protected:
  // The base SetUp must run first, because dir() is resolved right after it. Messages carry the
  // directory as the running program sees it, so where the temporary directory is reached through
  // a symbolic link, a comparison with the plain dir() would fail.
  void SetUp() override {
    TempDirTest::SetUp();
    char resolved[PATH_MAX];
    ASSERT_NE(nullptr, realpath(dir().c_str(), resolved));
    real_dir_ = resolved;
  }
  // Runs vandrel with the arguments in the test's directory.
  [[nodiscard]] RunResult vandrel(const std::string& args) const {
    return vandrel_test::run_command(std::string(VANDREL_BINARY) + " " + args, dir());
  }
  // Empty files are enough here, since the lookups that use them test only whether a name is there
  // and never get as far as reading the contents.
  void touch(const std::vector<std::string>& names) const {
    for (const std::string& n : names) write_file(n, "");
  }
  std::string real_dir_;  // the directory as getcwd spells it
};
using CommandLineDeathTest = CommandLineTest;

}  // namespace

TEST_F(CommandLineTest, BareCommandPrintsTheUsage) {
  // Unlike a wrong count, a call with no words at all is not a fault: the same usage text goes to
  // standard error, but the status is 0.
  const RunResult r = vandrel("");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(USAGE, r.err);
}

// Help and version go to standard output with status 0; a help word with
// more words is a count fault like any other.
TEST_F(CommandLineTest, HelpAndVersion) {
  for (const char* word : {"-help", "--help", "-h"}) {
    SCOPED_TRACE(word);
    const RunResult r = vandrel(word);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    // Each text starts with a newline and two blanks, so it matches only at the start of an
    // indented line and not in the middle of a sentence.
    for (const char* mode : {"\n  vandrel -search ", "\n  vandrel -reports ",
                             "\n  vandrel -predict ", "\n  vandrel -import  table.csv ",
                             "\n  vandrel -import  table.csv -label NAME "}) {
      EXPECT_NE(std::string::npos, r.out.find(mode)) << mode << r.out;
    }
    // The manual it names is there.
    const std::string key = "The user's manual: ";
    const std::size_t at = r.out.find(key);
    // The test has to stop here when the key is missing: adding the key's length to npos would
    // wrap round to a small offset, and the path would be cut from the wrong place.
    ASSERT_NE(std::string::npos, at) << r.out;
    // The path runs from the end of the key to the end of its line. With the 19-character key at
    // offset 100 and the newline at 150, it starts at 119 and is 150 - 100 - 19 = 31 characters
    // long.
    const std::string manual = r.out.substr(at + key.size(), r.out.find('\n', at) - at - key.size());
    EXPECT_EQ(std::string(VANDREL_SOURCE_DIR) + "/docs/README.md", manual);
    EXPECT_EQ(0, access(manual.c_str(), R_OK)) << manual;
  }
  for (const char* word : {"-version", "--version"}) {
    SCOPED_TRACE(word);
    const RunResult r = vandrel(word);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("vandrel 2.7\n", r.out);
    EXPECT_EQ("", r.err);
  }
  // The option words are matched whole and by case, so -Help and -v are refused just as a help
  // word with extra words is.
  for (const char* args : {"-help x", "-version x y z", "-Help", "-v"}) {
    SCOPED_TRACE(args);
    const RunResult r = vandrel(args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
  }
}

TEST_F(CommandLineTest, WrongCountsAndModeWords) {
  // The cases show the order of the checks. One, three or seven words after the program name give
  // this general message whatever the first word is. Four or five words get as far as the mode
  // word, and only a known mode is then held to its own count: five words for -search and
  // -predict, four for -reports.
  const std::string generic = "\nERROR: invalid number of arguments for \"vandrel\" \n";
  const std::string mode_word =
      "ERROR: the second argument must be \"-search\", \"-reports\", or \"-predict\"\n";
  const struct {
    const char* args;
    std::string err;
  } cases[] = {
      {"-search", generic + USAGE},
      {"-search a b", generic + USAGE},
      {"a b c", generic + USAGE},
      {"-search a b c d e f", generic + USAGE},
      {"-Search a b c d", mode_word},  // no usage text after this one
      {"search a b c d", mode_word},
      {"-searchx a b c", mode_word},
      {"-search a b c", "\nERROR: invalid number of arguments for \"vandrel -search\" \n" + USAGE},
      {"-reports a b c d", "\nERROR: invalid number of arguments for \"vandrel -reports\" \n" + USAGE},
      {"-predict a b c", "\nERROR: invalid number of arguments for \"vandrel -predict\" \n" + USAGE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = vandrel(c.args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

TEST_F(CommandLineTest, EveryMissingInputIsReportedThenTheUsageOnce) {
  const std::string p = real_dir_ + "/";
  // Each case finds some of these and misses others. The first finds train.db2 and srch.s-p, so
  // only the header and the model are reported, in argument order. A name that already starts with
  // a slash, such as /nowhere/none, is reported without the working directory in front.
  touch({"train.db2", "srch.s-p", "rp.r-p", "srch.res"});
  const struct {
    const char* args;
    std::string err;
  } cases[] = {
      {"-search train.db2 train.hd2 train.mod srch.s-p",
       "ERROR: header file: " + p + "train.hd2 not found! \n" +
           "ERROR: model file: " + p + "train.mod not found! \n" + USAGE},
      {"-search none.db2 none none /nowhere/none",
       "ERROR: neither \n       " + p + "none.dbb, \n       nor \n       " + p +
           "none.db2 \n       were found! \n" + "ERROR: header file: " + p +
           "none.hd2 not found! \n" + "ERROR: model file: " + p + "none.mod not found! \n" +
           "ERROR: search params file: /nowhere/none.s-p not found! \n" + USAGE},
      {"-reports none srch rp",
       "ERROR: neither \n       " + p + "none.reb, \n       nor \n       " + p +
           "none.res \n       were found! \n" + "ERROR: search file: " + p +
           "srch.sch not found! \n" + USAGE},
      {"-predict train srch.res none none",
       "ERROR: search file: " + p + "none.sch not found! \n" +
           "ERROR: reports params file: " + p + "none.r-p not found! \n" + USAGE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = vandrel(c.args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

TEST_F(CommandLineTest, LongLegalPathInANotFoundMessage) {
  // A 77-character working directory and a 159-character header name: the
  // message line is far longer than 160 characters and must print whole.
  const std::string sub(77 - real_dir_.size() - 1, 'd');
  ASSERT_EQ(0, mkdir(path(sub).c_str(), 0700));
  const std::string long_dir = real_dir_ + "/" + sub;
  ASSERT_EQ(77u, long_dir.size());
  const std::string stem(155, 'h');
  // Everything but the header file is there, so the long message is the only one before the usage
  // text. The path in it has 77 + 1 + 159 = 237 characters.
  touch({sub + "/train.db2", sub + "/train.mod", sub + "/srch.s-p"});
  // The vandrel() helper would run in dir(); this run has to start in the longer directory,
  // because that is what gets put in front of the header name.
  const RunResult r = vandrel_test::run_command(
      std::string(VANDREL_BINARY) + " -search train " + stem + ".hd2 train srch", long_dir);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("ERROR: header file: " + long_dir + "/" + stem + ".hd2 not found! \n" + USAGE, r.err);
}

TEST_F(CommandLineTest, DerivedNamesAndBinaryBeforeText) {
  vandrel_test::SavedGlobals saved;
  touch({"train.dbb", "train.db2", "train.hd2", "train.mod", "s.s-p", "s.reb", "s.res", "s.sch",
         "r.r-p", "test.db2"});
  const std::string d = dir() + "/";
  // The words are taken by value because argv needs writable characters. The pointers lead into
  // this copy and are good only until the lambda returns. No null pointer follows the last word,
  // so the reader must go by the count.
  const auto read = [](std::vector<std::string> words, run_files* files) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return read_command_line(static_cast<int>(argv.size()), argv.data(), files);
  };

  run_files search;
  // The extension given does not matter: train.db2 in the header's place becomes train.hd2, and
  // s.x.y loses both of its endings before .s-p, .log, .sch and .res are added.
  EXPECT_EQ(SEARCH_MODE, read({"vandrel", "-search", d + "train.db2", d + "train.db2",
                               d + "train", d + "s.x.y"},
                              &search));
  // Both train.dbb and train.db2 exist and the text form was asked for, yet the binary one is
  // taken and the format is set to match.
  EXPECT_EQ(d + "train.dbb", search.data_file);
  EXPECT_EQ("binary", G_data_file_format);
  EXPECT_EQ(d + "train.hd2", search.header_file);
  EXPECT_EQ(d + "train.mod", search.model_file);
  EXPECT_EQ(d + "s.s-p", search.search_params_file);
  EXPECT_EQ(d + "s.log", search.log_file);
  EXPECT_EQ(d + "s.sch", search.search_file);
  EXPECT_EQ(d + "s.res", search.results_file);  // always the text form
  EXPECT_EQ("", search.reports_params_file);

  run_files reports;
  EXPECT_EQ(REPORTS_MODE,
            read({"vandrel", "-reports", d + "s.res", d + "s", d + "r.r-p"}, &reports));
  // Results follow the same rule as data: s.res was named, but s.reb stands beside it and wins.
  EXPECT_EQ(d + "s.reb", reports.results_file);
  EXPECT_EQ(d + "s.sch", reports.search_file);
  EXPECT_EQ(d + "r.r-p", reports.reports_params_file);
  // In a reports run the output names come from the report parameters file, here r, and not from
  // the results file s.
  EXPECT_EQ(d + "r.if", reports.influ_vals_file);
  EXPECT_EQ(d + "r.cl", reports.xref_class_file);
  EXPECT_EQ(d + "r.cs", reports.xref_case_file);
  EXPECT_EQ("", reports.test_data_file);

  run_files predict;
  EXPECT_EQ(PREDICT_MODE, read({"vandrel", "-predict", d + "test.dbb", d + "s", d + "s",
                                d + "r"},
                               &predict));
  // The fallback works the other way too: test.dbb was named, but only test.db2 was created, so
  // the text file is used and the format becomes ascii.
  EXPECT_EQ(d + "test.db2", predict.test_data_file);
  EXPECT_EQ("ascii", G_data_file_format);
  EXPECT_EQ(d + "s.reb", predict.results_file);
  // In a prediction the cross-reference files are named after the test data, so test.cl and not
  // r.cl, and no influence values file is named at all.
  EXPECT_EQ(d + "test.cl", predict.xref_class_file);
  EXPECT_EQ(d + "test.cs", predict.xref_case_file);
  EXPECT_EQ("", predict.influ_vals_file);
}

// The built program reads the binary data file where one stands beside the
// text file it was given: here a faulty one, whose refusal names it.
TEST_F(CommandLineTest, SearchReadsTheBinaryDataFileFirst) {
  write_file("train.hd2",
             "num_db2_format_defs 1\nnumber_of_attributes 1\n0 real location x error 0.1\n");
  write_file("train.db2", "1\n2\n3\n");
  // The other inputs are there under the names given, so the run gets as far as opening the data.
  // The refusal quotes the first eight characters of this text, "not bina", which proves that this
  // file was read and not train.db2.
  write_file("train.dbb", "not binary data");
  write_file("train.mod", "model_index 0 1\nsingle_normal_cn 0\n");
  write_file("s.s-p", "save_compact_p = false\n");
  const RunResult r = vandrel("-search train.db2 train.hd2 train.mod s.s-p");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("ERROR: " + real_dir_ + "/train.dbb, \n"
                       "       either \"not bina\" is not the correct header string"))
      << r.err;
}

TEST_F(CommandLineDeathTest, DirectoryPrefixOfMessages) {
  // 77 characters fit; one more, or no directory at all, gives the stand-in.
  const std::string sub77(77 - real_dir_.size() - 1, 'd');
  const std::string sub78 = sub77 + "d";
  ASSERT_EQ(0, mkdir(path(sub77).c_str(), 0700));
  ASSERT_EQ(0, mkdir(path(sub78).c_str(), 0700));
  ASSERT_EQ(0, mkdir(path("gone").c_str(), 0700));
  const std::string warning = "\nWARNING: calling getwd (current working directory) returned 0\n";
  const struct {
    std::string dir;
    int remove_p;  // remove the directory after entering it
    std::string prefix;
    std::string err;
  } cases[] = {{real_dir_ + "/" + sub77, 0, real_dir_ + "/" + sub77 + "/", ""},
               {real_dir_ + "/" + sub78, 0, "<current working directory>/", warning},
               {real_dir_ + "/gone", 1, "<current working directory>/", warning},
               {"/", 0, "/", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    // Each case runs in a child because chdir and init change the state of the whole process, and
    // a removed working directory would spoil the tests that follow.
    const RunResult r = vandrel_test::run_in_child([&c] {
      // The statuses 99 and 98 mark a failed set-up step, so it shows up in the status check below
      // and is not taken for a wrong prefix.
      if (chdir(c.dir.c_str()) != 0) _exit(99);
      // The directory is removed only after the child has entered it: the process then stands in a
      // directory that no longer has a name, and asking for its path fails.
      if (c.remove_p && rmdir(c.dir.c_str()) != 0) _exit(98);
      init();
      std::fputs(G_absolute_pathname.c_str(), stdout);
    });
    EXPECT_EQ(0, r.status);
    // The prefix ends in exactly one slash: the root directory gives "/" and not "//".
    EXPECT_EQ(c.prefix, r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

TEST_F(CommandLineTest, InitSetsTheTables) {
  vandrel_test::SavedGlobals saved;
  init();
  EXPECT_STREQ("log_transform", G_transforms[0]);
  EXPECT_STREQ("log_odds_transform", G_transforms[1]);
  const char* types[] = {"dummy", "none", "discrete", "real", "real_and_error"};
  // The position in the table is the type's number, so the order is checked along with the
  // spelling.
  for (int i = 0; i < N_ATT_TYPES; ++i) EXPECT_STREQ(types[i], G_att_type_data[i]);
  EXPECT_EQ("", G_checkpoint_file);
  EXPECT_EQ(2147483647.0, G_rand_base_normalizer);
  EXPECT_NE(nullptr, get("single_normal_cn", "att_trans_data"));  // the registry is built
}
