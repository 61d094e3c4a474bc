// tests/test_support.h -- fixtures shared by the tests: a temporary directory
// made and removed around a test, the G_ variables restored after it, and
// helpers to write a small input file and read a whole file back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "frame/vandrel.h"

namespace vandrel_test {

// Makes a fresh directory under /tmp for the test and removes it afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Full name of a file in the directory.
  [[nodiscard]] std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes text to the file and returns its full name.
  std::string write_file(const std::string& name, const std::string& text) const;
  const std::string& dir() const { return dir_; }
  // stem.db2, stem.hd2 and stem.mod of a search of n_cases cases with x, y
  // and w real, z real with a tenth unknown and colour discrete (three
  // hidden classes), under two models: normal terms with and without
  // unknown values and a multinomial one.
  void write_mixed_search_inputs(const std::string& stem, int n_cases) const;
  // Runs command_line(threads) here for each thread count, answering "y",
  // and expects stem.res, stem.sch, stem.log and the screen, masked by
  // mask_for, to be those of the first count.
  void expect_same_outputs_with_threads(
      const std::string& stem, std::initializer_list<int> thread_counts,
      const std::function<std::string(int)>& command_line) const;

 private:
  std::string dir_;
};

// The whole content of a file ("" when it cannot be read).
[[nodiscard]] std::string read_file(const std::string& file_name);

// The whole text written to a stream opened by open_memstream-like capture.
class CapturedStream {
 public:
  CapturedStream();
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  [[nodiscard]] std::FILE* fp() const { return fp_; }
  [[nodiscard]] std::string text();  // flushes and returns everything written so far

 private:
  std::FILE* fp_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

// Everything written to standard error (file descriptor 2) while it lives:
// the descriptor is pointed at a temporary file and put back afterwards.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  [[nodiscard]] std::string text();  // flushes and returns everything written so far

 private:
  std::FILE* file_ = nullptr;
  int saved_fd_ = -1;
};

// Saves the frame's run-wide settings and puts them back afterwards, so a
// test may change them freely.
class SavedGlobals {
 public:
  SavedGlobals();
  ~SavedGlobals();
  SavedGlobals(const SavedGlobals&) = delete;
  SavedGlobals& operator=(const SavedGlobals&) = delete;

 private:
  int interactive_p_;
  std::FILE* stream_;
  std::FILE* log_file_fp_;
  std::string data_file_format_;
  std::string absolute_pathname_;
  std::string checkpoint_file_;
};

// A search record read back from a file, released with its trials.
struct search_deleter {
  void operator()(vandrel::search* s) const;
};
using search_ptr = std::unique_ptr<vandrel::search, search_deleter>;

// The search file read in this process (its advisory goes nowhere); null
// when it cannot be opened.
[[nodiscard]] search_ptr read_search_file(const std::string& name);

// Result of running a command: exit status (or -signal) and its two streams.
struct RunResult {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs the command line with sh in directory dir, standard input from
// stdin_text, and captures both output streams. A command ended by a signal
// gives -signal as its status.
[[nodiscard]] RunResult run_command(const std::string& command, const std::string& dir,
                                    const std::string& stdin_text = "");

// Runs body in a forked child with standard input from stdin_text and both
// output streams captured. The child ends with status 0 when body returns;
// an exit or a signal inside body is reported as run_command does.
[[nodiscard]] RunResult run_in_child(const std::function<void()>& body,
                                     const std::string& stdin_text = "");

// A run's output file with what depends on the clock and the directory
// taken out, by one rule per file kind: the search file's seconds fields;
// in the screen text, standard error and the log the run's temporary
// directory, the times of day and the durations; results files as they are.
[[nodiscard]] std::string mask_for(const std::string& file_name, const std::string& text);

// "" when equal, else the first differing line of each.
[[nodiscard]] std::string first_difference(const std::string& expected, const std::string& actual);

}  // namespace vandrel_test
