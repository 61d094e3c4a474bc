// tests/frame/param_file_test.cpp -- the parameter reader's syntax, its
// messages and error count, the saved defaults, and the printed table.
#include "frame/param_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/vandrel.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::CapturedStderr;
using vandrel_test::CapturedStream;

namespace {

// One variable of each kind, with its default, and the table over them.
struct Settings {
  char log_name[11] = "default";  // STRING of capacity 11: 10 characters
  int quiet_p = 0;                // BOOL
  int n_tries = 5;                // INT
  float rel_delta = 1.5f;         // FLOAT
  double tolerance = 2.5;         // DOUBLE
  int j_list[5] = {1, 2, END_OF_INT_LIST};  // INT_LIST of capacity 5: 4 values
  // The extra element leaves room for the end marker, an entry with a null paramptr, when all
  // MAX_N_PARAMS places are taken.
  PARAM params[MAX_N_PARAMS + 1];

  // The table holds the addresses of this object's own members. A copied Settings would have a
  // table that still points into the original, so pass it by pointer or reference, as the helpers
  // below do.
  Settings() {
    // The last argument is a capacity and counts for STRING and INT_LIST; the single-valued kinds
    // pass 0.
    defparam(params, 0, "log_name", STRING, log_name, 11);
    defparam(params, 1, "quiet_p", BOOL, &quiet_p, 0);
    defparam(params, 2, "n_tries", INT, &n_tries, 0);
    defparam(params, 3, "rel_delta", FLOAT, &rel_delta, 0);
    defparam(params, 4, "tolerance", DOUBLE, &tolerance, 0);
    defparam(params, 5, "j_list", INT_LIST, j_list, 5);
  }
  [[nodiscard]] std::vector<int> list() const {
    std::vector<int> values;
    // The end marker is the sole bound of this loop, so the reader has to leave one in the list
    // even after a line in error.
    for (int i = 0; j_list[i] != END_OF_INT_LIST; ++i) values.push_back(j_list[i]);
    return values;
  }
};

// Reads text as a parameter file; returns the error count and the messages.
int read_params(Settings* s, const std::string& text, std::string* messages) {
  std::FILE* fp = std::tmpfile();
  std::fputs(text.c_str(), fp);
  // Writing leaves the position at the end of the file, and C requires a repositioning between
  // output and input on one stream.
  std::rewind(fp);
  // The capture has to begin before getparams, which prints its messages while it reads.
  CapturedStderr err;
  const int n_errors = getparams(fp, s->params);
  *messages = err.text();
  std::fclose(fp);
  return n_errors;
}

// Returns the printed table: with 0 the defaults of all parameters, otherwise the current values
// of those that a file has set.
std::string put(const Settings& s, int only_overridden_p) {
  CapturedStream out;
  putparams(out.fp(), s.params, only_overridden_p);
  return out.text();
}

}  // namespace

TEST(ParamFile, ErrorCountAndMessages) {
  const std::string long_comment = "#" + std::string(120, 'x');
  // Each message adds one to the count, and reading goes on after an error, as the last case shows
  // with three bad lines. For a single value the text behind the last blank is taken: "a b" in
  // quotes is read as b", which explains the complaint about its first character. Lists are split
  // at commas instead, so blanks within them do no harm.
  const struct {
    std::string text;
    int n_errors;
    std::string messages;
  } cases[] = {
      {"# comment\n\n; semicolon\n! bang\n indented n_tries 9\n", 0, ""},
      {"n_tries = 10\n", 0, ""},
      {"n_tries=10 \n", 1,  // the value begins behind the last blank: empty
       "ERROR: for parameter n_tries, number read, , \n       was not an integer\n"},
      {"n_tries 1-2\n", 1, "ERROR: for parameter n_tries, number read, 1-2, \n       was not an integer\n"},
      {"bogus 3\n", 1, "ERROR: undefined parameter: bogus\n"},
      {"=\tbogus=3\n", 1, "ERROR: undefined parameter: =\tbogus\n"},
      {"N_tries 3\n", 1, "ERROR: undefined parameter: N_tries\n"},
      {"n_tries\n", 1, "ERROR: no value given for: n_tries\n"},
      {"log_name = \"a b\"\n", 1,
       "ERROR: for parameter log_name, first character of value is not a '\"'\n"},
      {"log_name = \"0123456789ab\"\n", 1,
       "ERROR: for parameter log_name, more than 10 characters.\n       were input\n"},
      {"quiet_p = True\n", 1,
       "ERROR: for parameter quiet_p, \n       neither true or false was read.\n"},
      {"rel_delta = 1,5\n", 1, "ERROR: for parameter rel_delta, number read, 1,5, \n       was not a float\n"},
      {"rel_delta = 1e39\n", 1,  // no float holds it
       "ERROR: for parameter rel_delta, number read, 1e39, \n       was not a float\n"},
      {"tolerance = x\n", 1, "ERROR: for parameter tolerance, number read, x, \n       was not a double\n"},
      {"j_list = 1,2,3,4,5\n", 1, "\nERROR: more than 4 values input for j_list"},
      {"j_list = 1, x, 3\n", 1, "ERROR: for parameter j_list, number read, x, \n       was not an integer\n"},
      {long_comment + "\n", 2,  // the first 100 characters are a comment, the rest a name
       "ERROR: line read exceeds 100 characters: \n       " + long_comment.substr(0, 100) +
           "\nERROR: undefined parameter: " + std::string(21, 'x') + "\n"},
      {"bogus\nn_tries\nquiet_p yes\n", 3,
       "ERROR: undefined parameter: bogus\nERROR: no value given for: n_tries\n"
       "ERROR: for parameter quiet_p, \n       neither true or false was read.\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh table for each case keeps values and override marks of one text out of the next.
    Settings s;
    std::string messages;
    EXPECT_EQ(c.n_errors, read_params(&s, c.text, &messages));
    EXPECT_EQ(c.messages, messages);
  }
}

TEST(ParamFile, ValuesStoredByKind) {
  Settings s;
  std::string messages;
  EXPECT_EQ(0, read_params(&s,
                           "log_name=\"first\"\n"
                           "log_name = \"run_one\n"  // the closing quote is optional
                           "quiet_p true\n"
                           "\tn_tries\t= 12\n"
                           "rel_delta 0.25\n"
                           "tolerance = 1e-9\r\n"
                           "j_list = 4, 5,6:7\n"  // a number begins behind a ':' too
                           "n_tries 13",  // a last line without a newline
                           &messages));
  EXPECT_EQ("", messages);
  EXPECT_STREQ("run_one", s.log_name);
  EXPECT_EQ(1, s.quiet_p);
  // When a parameter is given twice the later line wins: 13 replaces 12, as run_one replaces first
  // above.
  EXPECT_EQ(13, s.n_tries);
  // 0.25 has an exact binary form, and 1e-9 is converted to the same nearest double as the
  // literal, so plain equality is enough for both.
  EXPECT_EQ(0.25f, s.rel_delta);
  EXPECT_EQ(1e-9, s.tolerance);
  // Three values, not four: a comma ends a number, while a ':' merely moves its beginning, so the
  // piece 6:7 stores 7 and the 6 is dropped.
  EXPECT_EQ((std::vector<int>{4, 5, 7}), s.list());
}

TEST(ParamFile, ValuesOfLinesInError) {
  Settings s;
  std::string messages;
  // An error does not undo what its line has stored. Callers have to look at the count, since the
  // variables may hold cut, zero or partial values afterwards.
  EXPECT_EQ(5, read_params(&s,
                           "log_name = \"0123456789ab\"\n"  // cut at 10
                           "quiet_p TRUE\n"                 // left as it was
                           "n_tries = x\n"                  // the conversion's 0
                           "j_list = 1,2,3,4,5\n"           // the first 4
                           "j_list = 8,x\n",                // the list ends before x
                           &messages));
  EXPECT_STREQ("0123456789", s.log_name);
  EXPECT_EQ(0, s.quiet_p);
  EXPECT_EQ(0, s.n_tries);
  // The second j_list line starts the list anew: the 1,2,3,4 kept from the first are gone and 8
  // alone remains.
  EXPECT_EQ((std::vector<int>{8}), s.list());
  // A line in error still marks its parameter as overridden if it stored something. n_tries is
  // therefore listed with its 0, while quiet_p, which kept its value, is missing.
  EXPECT_EQ("log_name=\"0123456789\"; n_tries=0; j_list=(8)\n\n", put(s, 1));  // quiet_p not overridden

  Settings t;
  // For a list a missing value means an empty list and is no error, unlike the bare n_tries in the
  // table of messages above.
  EXPECT_EQ(0, read_params(&t, "j_list\n", &messages));  // the name alone empties the list
  EXPECT_EQ(std::vector<int>{}, t.list());
  EXPECT_EQ("j_list=()\n\n", put(t, 1));
}

TEST(ParamFile, PutparamsShowsDefaultsOrOverrides) {
  Settings s;
  // A float is printed with 6 decimals and a double with 12, and the list without its end marker.
  const std::string defaults =
      "log_name=\"default\"; quiet_p=false; n_tries=5; rel_delta=1.500000e+00; "
      "tolerance=2.500000000000e+00; j_list=(1,2)\n\n";
  EXPECT_EQ(defaults, put(s, 0));
  EXPECT_EQ("None.\n\n", put(s, 1));

  std::string messages;
  EXPECT_EQ(0, read_params(&s, "# only comments\n\n", &messages));
  // Reading a file that sets nothing must not mark any parameter as overridden.
  EXPECT_EQ("None.\n\n", put(s, 1));

  // A second line for a parameter overrides again but keeps the first default.
  EXPECT_EQ(0, read_params(&s, "n_tries 10\nn_tries 12\nj_list 7,8\ntolerance 0.125\n", &messages));
  EXPECT_EQ("n_tries=12; tolerance=1.250000000000e-01; j_list=(7,8)\n\n", put(s, 1));
  // With 0 the saved defaults are printed, not the current values: n_tries shows 5 here although
  // it now holds 12, and not 10 either, since the second line must not save the first line's value
  // as a default.
  EXPECT_EQ(defaults, put(s, 0));
}

TEST(ParamFile, UnknownKindIsReportedAndPrinted) {
  int odd = 3;
  PARAM params[MAX_N_PARAMS + 1];
  // A kind outside the enumeration gives no clue to the type behind the pointer. The reader
  // therefore counts an error and leaves odd at 3, and the printer shows the number of the kind in
  // place of a value.
  defparam(params, 0, "odd", static_cast<PARAMTYPE>(7), &odd, 0);
  std::FILE* fp = std::tmpfile();
  std::fputs("odd 4\n", fp);
  std::rewind(fp);
  {
    CapturedStderr err;
    EXPECT_EQ(1, getparams(fp, params));
    EXPECT_EQ("ERROR: bad paramtype= 7 for odd; parameter not set\n", err.text());
  }
  std::fclose(fp);
  EXPECT_EQ(3, odd);
  CapturedStream out;
  putparams(out.fp(), params, 0);
  EXPECT_EQ("odd= of unknown paramtype=7\n\n", out.text());
}

TEST(ParamFileDeathTest, DefparamLimits) {
  // Both are static so that the lambda below can use them without capturing them.
  static int value = 0;
  static PARAM params[MAX_N_PARAMS + 1];
  const std::string name34(34, 'n');
  defparam(params, 0, name34.c_str(), INT, &value, 0);  // 34 characters fit
  // Fills the indexes up to 34, which with index 0 makes the full 35 parameters.
  for (int i = 1; i < MAX_N_PARAMS; ++i) defparam(params, i, "p", INT, &value, 0);
  EXPECT_EQ(nullptr, params[MAX_N_PARAMS].paramptr);  // the end marker

  // Both messages say 35 but count differently. 35 parameters fit, and index 35 would be the 36th;
  // a name of 35 characters is already too long, because its terminating null needs a place as
  // well.
  const struct {
    int nparams;
    std::string name;
    const char* out;
  } cases[] = {{MAX_N_PARAMS, "p", " too many params; max = 35"},
               {0, std::string(35, 'n'), " param name too long. limit is 35"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // These messages go to standard output, which EXPECT_EXIT does not match, so the child's two
    // streams are collected and compared separately.
    const vandrel_test::RunResult r = vandrel_test::run_in_child(
        [&c] { defparam(params, c.nparams, c.name.c_str(), INT, &value, 0); });
    // A negative status is the number of the signal that ended the child.
    EXPECT_EQ(-SIGABRT, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", r.err);
  }
}
