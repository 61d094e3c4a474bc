// tests/search/fuzz_cases_test.cpp -- whole searches on the inputs kept in
// tests/fixtures/fuzz-cases. Each folder once made the search overflow a
// counter, hang, take unbounded memory, save a non-finite score or end with
// status 0 after losing data. Every case runs in a fresh copy of its folder
// and must end as the table says, with no sanitizer report; a case whose run
// writes a search must then restart from what it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

using vandrel_test::read_file;
using vandrel_test::RunResult;
using vandrel_test::TempDirTest;

namespace {

const char* const kCommand = " -search m.db2 m.hd2 m.mod m.s-p";

// The restart parameters of the seed search the cases were made from.
const char* const kRestartParams =
    "max_n_tries = 1\n"
    "interactive_p = false\n"
    "screen_output_p = false\n"
    "save_compact_p = false\n"
    "force_new_search_p = false\n";

std::string fixture_dir(const std::string& name) {
  return std::string(VANDREL_SOURCE_DIR) + "/tests/fixtures/fuzz-cases/" + name;
}

// Text that a sanitizer writes when it finds a fault.
bool sanitizer_report_p(const std::string& err) {
  return err.find("runtime error:") != std::string::npos ||
         err.find("AddressSanitizer") != std::string::npos ||
         err.find("LeakSanitizer") != std::string::npos;
}

class FuzzCaseTest : public TempDirTest {
 protected:
  // Copies the case's input files into the test's directory.
  void copy_case(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(fixture_dir(name))) {
      std::filesystem::copy_file(entry.path(), path(entry.path().filename().string()));
    }
  }

  RunResult run(const std::string& stdin_text) {
    return vandrel_test::run_command(std::string(VANDREL_BINARY) + kCommand, dir(), stdin_text);
  }
};

constexpr int ABORTED = -6;  // run_command's status of a run ended by SIGABRT

}  // namespace

TEST_F(FuzzCaseTest, EachCaseEndsAsItShould) {
  const struct {
    const char* name;
    const char* stdin_text;
    int status;
    const char* file;     // where the text must appear: "err", "out" or a file of the run
    const char* text;
    bool restarts_p;      // the search it wrote must continue
  } cases[] = {
      // Counters read back at the largest int: the sums stop there, and the
      // files written with them read back.
      {"ubsan-sch-time", "", 0, "m.sch", "\n3 2147483647 ", true},
      {"ubsan-sch-n-dup-tries", "", 0, "m.sch", " 2147483647\nlast try reported\n", true},
      {"ubsan-chp-accumulated-time", "", 0, "m.sch", "\n1 2147483647 2 2 ", true},
      {"ubsan-chp-current-cycle", "", 0, "m.log", "[cs-3: cycles 2147483647]", true},
      // A negative cycle count from a checkpoint is refused when read.
      {"hang-chp-negative-current-cycle", "", ABORTED, "err",
       "ERROR: expecting current_cycle of 0 or more, found -2147483648\n", false},
      // A zero spread of a mean prior gave the trial the score -inf, which
      // was saved; the checkpoint is refused when read.
      {"nonfinite-chp-prior-sigma-zero", "", ABORTED, "err",
       "ERROR: expecting prior_mean_sigma finite and above 0 in tparm_DS 0 of class_DS 0, found "
       "0.0000000e+00\n",
       false},
      // Declared sizes that built gigabytes before a case was read.
      {"mem-hd2-n-atts-10000000", "n\nn\n", 1, "err",
       "ERROR[2]: the number of attributes 10000000 is more than 100000, the most this program "
       "holds.\n",
       false},
      {"mem-hd2-n-atts-2147483647", "n\nn\n", 1, "err",
       "ERROR[2]: the number of attributes 2147483647 is more than 100000", false},
      {"mem-hd2-range-100000000", "n\nn\n", 1, "err",
       "ERROR[2]: value of parameter range read, 100000000, was above 1000000\n"
       "          for attribute[ 1] c\n",
       false},
      {"mem-hd2-range-2147483647", "n\nn\n", 1, "err",
       "ERROR[2]: value of parameter range read, 2147483647, was above 1000000\n", false},
      // A case written with a leading blank is skipped as a comment line,
      // and now counted by a warning (answered: go on).
      {"exit0-db2-leading-blank-case-dropped", "n\nn\n", 0, "m.log",
       "WARNING[1]: 1 data line(s) beginning with a blank were skipped as\n", false},
      // A negative n_save saves nothing: a parameter error.
      {"exit0-sp-n-save-negative", "n\nn\n", 1, "err",
       "ERROR: n_save = -1 is too small!\n       allowable values are 0 or more\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir());
    std::filesystem::create_directories(dir());
    copy_case(c.name);
    const RunResult r = run(c.stdin_text);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_FALSE(sanitizer_report_p(r.err)) << r.err;
    const std::string where = c.file == std::string("err")   ? r.err
                              : c.file == std::string("out") ? r.out
                                                             : read_file(path(c.file));
    EXPECT_NE(std::string::npos, where.find(c.text)) << where;
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists(path("m.sch"))) << "a refused run wrote a search file";
      EXPECT_FALSE(std::filesystem::exists(path("m.res"))) << "a refused run wrote results";
    }
    if (!c.restarts_p) continue;
    const std::size_t log_before = read_file(path("m.log")).size();
    write_file("m.s-p", kRestartParams);
    const RunResult again = run("");
    EXPECT_EQ(0, again.status) << again.err;
    EXPECT_FALSE(sanitizer_report_p(again.err)) << again.err;
    EXPECT_NE(std::string::npos,
              read_file(path("m.log")).find("RESTARTING SEARCH", log_before));
  }
}

// max_n_tries may be as large as an int on a restart, where the trials
// already made are added to it: the search runs on, numbering its trials,
// until it is stopped, and its files then read back.
TEST_F(FuzzCaseTest, LargestTrialLimitOnARestartRunsOn) {
  copy_case("ubsan-sp-max-n-tries-restart");
  const std::string command =
      std::string(VANDREL_BINARY) + kCommand +
      " & pid=$!; i=0; "
      "while [ $i -lt 1200 ] && ! grep -q -- '->[0-9]*(4) ' m.log 2>/dev/null; do "
      "sleep 0.05; i=$((i+1)); done; kill -TERM $pid; wait $pid";
  const RunResult r = vandrel_test::run_command(command, dir());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(sanitizer_report_p(r.err)) << r.err;
  const std::string log = read_file(path("m.log"));
  EXPECT_NE(std::string::npos, log.find("after completing try No. 2147483647")) << log;
  EXPECT_NE(std::string::npos, log.find("(3) ")) << log;

  write_file("m.s-p", kRestartParams);
  const RunResult again = run("");
  EXPECT_EQ(0, again.status) << again.err;
  EXPECT_FALSE(sanitizer_report_p(again.err)) << again.err;
}
