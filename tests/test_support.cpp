// tests/test_support.cpp -- the shared fixtures.
#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/globals.h"
#include "search/search_file.h"
#include "search/trials.h"

namespace vandrel_test {

namespace {

// Supports the tests in three ways: it makes temporary directories and input files, captures
// output streams and child processes, and compares outputs between runs. A typical comparison
// writes the inputs, runs a command through the shell, reads its files back, masks what varies
// from run to run and looks for the first difference. The masking scans depend on the temporary
// directory prefix used by the fixture, so the two must change together. Stream captures and saved
// globals work by scope: the constructor takes the state over or copies it, and the destructor
// puts it back.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Screen, standard error and log: the run's temporary directory, the times
// of day ("Tue Dec 22 04:39:13 2026") and the durations (" 1 minute 2 seconds").
bool date_at(const std::string& text, std::size_t at) {
  // "Www Mmm dd hh:mm:ss yyyy": letters, blanks, digits and colons in place.
  const char* shape = "Aaa Aaa #9 99:99:99 9999";
  // Checking the whole length first keeps each index below in range. The shape has 24 characters,
  // the same number mask_screen_text skips after a match.
  if (at + std::strlen(shape) > text.size()) return false;
  for (std::size_t k = 0; shape[k] != '\0'; ++k) {
    const char c = text[at + k];
    // The '#' place accepts a blank because a day below 10 is padded, as in "Dec  2".
    const bool fits = shape[k] == 'A'   ? (c >= 'A' && c <= 'Z')
                      : shape[k] == 'a' ? (c >= 'a' && c <= 'z')
                      : shape[k] == '9' ? is_digit(c)
                      : shape[k] == '#' ? (c == ' ' || is_digit(c))
                                        : c == shape[k];
    if (!fits) return false;
  }
  return true;
}

// Length of one duration piece (" 3 minutes") at position at, or 0.
std::size_t duration_piece_at(const std::string& text, std::size_t at) {
  if (at >= text.size() || text[at] != ' ') return 0;
  std::size_t k = at + 1;
  const std::size_t digits = k;
  while (k < text.size() && is_digit(text[k])) ++k;
  // At least one digit and a blank after it are required, so a lone blank or a number at the end
  // of the text is no duration.
  if (k == digits || k >= text.size() || text[k] != ' ') return 0;
  ++k;
  for (const char* unit : {"day", "hour", "minute", "second"}) {
    const std::size_t n = std::strlen(unit);
    if (text.compare(k, n, unit) == 0) {
      k += n;
      // The plural s is optional: " 3 minutes" gives 10 and " 1 minute" gives 9.
      if (k < text.size() && text[k] == 's') ++k;
      return k - at;
    }
  }
  return 0;
}

std::string mask_screen_text(const std::string& text) {
  const std::string run_dir = "/tmp/vandrel_test_";
  std::string masked;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, run_dir.size(), run_dir) == 0) {
      // The random rest of the directory name runs to the next slash, so
      // "/tmp/vandrel_test_ab12cd/t.log" becomes "<dir>/t.log".
      std::size_t end = at + run_dir.size();
      while (end < text.size() && text[end] != '/') ++end;
      masked += "<dir>";
      at = end;
    } else if (date_at(text, at)) {
      masked += "<date>";
      at += 24;
    } else if (std::size_t n = duration_piece_at(text, at); n > 0) {
      // Adjoining pieces collapse into one mark, so " 1 minute 2 seconds" and " 59 seconds" mask
      // alike even though they differ in the number of units.
      while (n > 0) {
        at += n;
        n = duration_piece_at(text, at);
      }
      masked += " <duration>";
    } else {
      masked += text[at++];
    }
  }
  return masked;
}

// Search file: the seconds field of the search line and of every trial line.
std::string mask_search_file(const std::string& text) {
  std::string masked;
  std::size_t begin = 0;
  bool after_label = false;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    // The line keeps its newline, which the label comparisons below include and which carries over
    // into the masked text.
    std::string line =
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
    if (after_label) {
      const std::size_t first = line.find(' ');
      const std::size_t second = line.find(' ', first + 1);
      // Only the second field is replaced: "40 3.5 0 0" becomes "40 <time> 0 0". A line with fewer
      // than two blanks stays as it is.
      if (first != std::string::npos && second != std::string::npos) {
        line.replace(first + 1, second - first - 1, "<time>");
      }
    }
    // Set after the current line is handled, so the flag applies to just the line that follows a
    // label.
    after_label =
        line == "n, time, n_dups, n_dup_tries \n" || line == "n, time, j_in, j_out, ln_p \n";
    masked += line;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return masked;
}

}  // namespace

void TempDirTest::SetUp() {
  // mkdtemp writes the unique name into this array, so it must be writable and not a string
  // literal.
  char templ[] = "/tmp/vandrel_test_XXXXXX";
  const char* made = mkdtemp(templ);
  // The fatal check leaves SetUp before a null pointer could be assigned to the string.
  ASSERT_NE(made, nullptr);
  dir_ = made;
}

void TempDirTest::TearDown() {
  // With an error code, a failed removal does not throw out of TearDown.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TempDirTest::write_file(const std::string& name, const std::string& text) const {
  const std::string full = path(name);
  std::ofstream out(full, std::ios::binary);
  out << text;
  return full;
}

void TempDirTest::write_mixed_search_inputs(const std::string& stem, int n_cases) const {
  // The fixed seed restarts the sequence on each call, so the data do not depend on the clock or
  // on earlier tests.
  std::uint32_t state = 24681357u;
  const auto uniform = [&state]() {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits plus a half, divided by 2^24, lie strictly between 0 and 1, so the
    // logarithm below never sees zero.
    return (static_cast<double>(state >> 8) + 0.5) / 16777216.0;
  };
  std::string data;
  char line[160];
  for (int i = 0; i < n_cases; ++i) {
    // Cases take the three classes in turn. For k = 2, x is centred on 8 with unit spread, while y
    // and a known z both fall between 4 and 5.
    const int k = i % 3;
    const double u1 = uniform();
    const double u2 = uniform();
    // The Box-Muller transform turns two uniform draws into one standard normal value.
    const double g = std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    std::snprintf(line, sizeof line, "%.3f %.3f ", 4.0 * k + g, 2.0 * k + uniform());
    data += line;
    if (uniform() < 0.1) {
      data += "? ";
    } else {
      std::snprintf(line, sizeof line, "%.3f ", 10.0 - 3.0 * k + uniform());
      data += line;
    }
    // A draw of 0.8 or more gives c3 whatever the class, so colour has the four values c0 to c3
    // that the header declares as range 4.
    std::snprintf(line, sizeof line, "c%d %.3f\n", uniform() < 0.8 ? k : 3, uniform() * 9.0);
    data += line;
  }
  write_file(stem + ".db2", data);
  write_file(stem + ".hd2",
             "num_db2_format_defs 1\nnumber_of_attributes 5\n"
             "0 real location x error 0.01\n1 real location y error 0.01\n"
             "2 real location z error 0.01\n3 discrete nominal colour range 4\n"
             "4 real location w error 0.01\n");
  // Attribute 2, the one written with "?" values, gets single_normal_cm in both models; the second
  // model leaves out attribute 0.
  write_file(stem + ".mod",
             "model_index 0 3\nsingle_normal_cn 0 1 4\nsingle_normal_cm 2\n"
             "single_multinomial 3\n"
             "model_index 1 4\nsingle_normal_cn 1 4\nsingle_normal_cm 2\n"
             "single_multinomial 3\nignore 0\n");
}

void TempDirTest::expect_same_outputs_with_threads(
    const std::string& stem, std::initializer_list<int> thread_counts,
    const std::function<std::string(int)>& command_line) const {
  const std::string outputs[] = {stem + ".res", stem + ".sch", stem + ".log", "stdout"};
  std::string first[4];
  bool first_p = true;
  for (const int threads : thread_counts) {
    SCOPED_TRACE(threads);
    // Old outputs go first, so a run that writes nothing meets the empty-text check below and
    // cannot pass on the previous run's files.
    for (int f = 0; f < 3; ++f) std::remove(path(outputs[f]).c_str());
    const RunResult r = run_command(command_line(threads), dir(), "y\n");
    ASSERT_EQ(0, r.status) << r.err;
    for (int f = 0; f < 4; ++f) {
      // Index 3 is the captured screen, not a file; its name "stdout" has no extension, so
      // mask_for treats it as screen text.
      const std::string text = mask_for(outputs[f], f == 3 ? r.out : read_file(path(outputs[f])));
      ASSERT_FALSE(text.empty()) << outputs[f];
      if (first_p) {
        first[f] = text;
      } else {
        EXPECT_EQ("", first_difference(first[f], text)) << outputs[f];
      }
    }
    first_p = false;
  }
}

std::string read_file(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CapturedStream::CapturedStream() { fp_ = open_memstream(&buffer_, &size_); }

CapturedStream::~CapturedStream() {
  // Closing comes before freeing because the stream may still write to the buffer, which
  // open_memstream leaves to the caller to free.
  if (fp_ != nullptr) std::fclose(fp_);
  std::free(buffer_);
}

std::string CapturedStream::text() {
  // The buffer pointer and size are only current after a flush or close.
  std::fflush(fp_);
  return std::string(buffer_, size_);
}

CapturedStderr::CapturedStderr() {
  // Text buffered before the capture must reach the old destination, not the temporary file.
  std::fflush(stderr);
  file_ = std::tmpfile();
  saved_fd_ = dup(STDERR_FILENO);
  if (file_ != nullptr) dup2(fileno(file_), STDERR_FILENO);
}

CapturedStderr::~CapturedStderr() {
  // Flushing before the descriptor is put back sends the last buffered text to the temporary file.
  std::fflush(stderr);
  if (saved_fd_ >= 0) {
    dup2(saved_fd_, STDERR_FILENO);
    close(saved_fd_);
  }
  if (file_ != nullptr) std::fclose(file_);
}

std::string CapturedStderr::text() {
  std::fflush(stderr);
  if (file_ == nullptr) return "";
  std::string text;
  // Descriptor 2 shares its file offset with file_, so rewinding moves both. Reading to the end
  // brings the offset back, and later writes append, so another call returns the whole text again.
  std::rewind(file_);
  for (int c = std::getc(file_); c != EOF; c = std::getc(file_)) text.push_back(static_cast<char>(c));
  return text;
}

// Only the values are kept: neither end opens or closes the two streams, so a test that opens one
// must close it itself.
SavedGlobals::SavedGlobals()
    : interactive_p_(vandrel::G_interactive_p),
      stream_(vandrel::G_stream),
      log_file_fp_(vandrel::G_log_file_fp),
      data_file_format_(vandrel::G_data_file_format),
      absolute_pathname_(vandrel::G_absolute_pathname),
      checkpoint_file_(vandrel::G_checkpoint_file) {}

SavedGlobals::~SavedGlobals() {
  vandrel::G_interactive_p = interactive_p_;
  vandrel::G_stream = stream_;
  vandrel::G_log_file_fp = log_file_fp_;
  vandrel::G_data_file_format = data_file_format_;
  vandrel::G_absolute_pathname = absolute_pathname_;
  vandrel::G_checkpoint_file = checkpoint_file_;
}

namespace {
// Decodes the wait status that both waitpid and system return: exit code 1 gives 1, and an abort
// gives -6.
RunResult status_of(int raw) {
  RunResult result;
  if (WIFEXITED(raw)) {
    result.status = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    result.status = -WTERMSIG(raw);
  }
  return result;
}
}  // namespace

RunResult run_in_child(const std::function<void()>& body, const std::string& stdin_text) {
  char templ[] = "/tmp/vandrel_child_XXXXXX";
  const std::string scratch = mkdtemp(templ);
  const std::string in = scratch + "/in", out = scratch + "/out", err = scratch + "/err";
  { std::ofstream(in, std::ios::binary) << stdin_text; }
  // Otherwise the child would inherit unflushed output and write it a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd_in = open(in.c_str(), O_RDONLY);
    const int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 127 marks a failed redirection; body is not run then.
    if (fd_in < 0 || fd_out < 0 || fd_err < 0) _exit(127);
    dup2(fd_in, STDIN_FILENO);
    dup2(fd_out, STDOUT_FILENO);
    dup2(fd_err, STDERR_FILENO);
    close(fd_in);
    close(fd_out);
    close(fd_err);
    // An end-of-file mark inherited from the parent's stdin would keep body from reading its new
    // input.
    std::clearerr(stdin);
    body();
    // _exit does not flush stdio, so it is done here. _exit also skips the exit handlers and
    // static destructors inherited from the test program.
    std::fflush(nullptr);
    _exit(0);
  }
  int raw = 0;
  if (pid > 0) waitpid(pid, &raw, 0);
  RunResult result = status_of(raw);
  result.out = read_file(out);
  result.err = read_file(err);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return result;
}

RunResult run_command(const std::string& command, const std::string& dir,
                      const std::string& stdin_text) {
  char templ[] = "/tmp/vandrel_run_XXXXXX";
  const std::string scratch = mkdtemp(templ);
  const std::string in = scratch + "/in", out = scratch + "/out", err = scratch + "/err";
  { std::ofstream(in, std::ios::binary) << stdin_text; }
  // The parentheses make the redirections cover a whole list such as "cat; echo err >&2". The
  // directory stands in single quotes, so its name must not contain one.
  const std::string full = "cd '" + dir + "' && ( " + command + " ) <'" + in + "' >'" + out +
                           "' 2>'" + err + "'";
  const int raw = std::system(full.c_str());
  RunResult result = status_of(raw);
  // The shell reports a command ended by signal n as status 128 + n; vandrel
  // itself only exits with 0 or 1, so such a status is the signal.
  if (result.status > 128 && result.status <= 128 + 64) result.status = -(result.status - 128);
  result.out = read_file(out);
  result.err = read_file(err);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return result;
}

std::string mask_for(const std::string& file_name, const std::string& text) {
  const std::string ext = std::filesystem::path(file_name).extension().string();
  if (ext == ".sch") return mask_search_file(text);
  if (ext == ".res" || ext == ".chp") return text;  // no clock or directory in them
  return mask_screen_text(text);                    // stdout, stderr, .log
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::size_t line_no = 1;
  std::size_t i = 0;
  // When one text is a prefix of the other, the loop stops at the shorter end, and that place is
  // reported.
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
    if (expected[i] == '\n') ++line_no;
    ++i;
  }
  const auto line_at = [](const std::string& text, std::size_t at) {
    const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = begin == std::string::npos || at == 0 ? 0 : begin + 1;
    return text.substr(from, text.find('\n', from) - from);
  };
  return "line " + std::to_string(line_no) + ":\n  expected: " + line_at(expected, i) +
         "\n  actual:   " + line_at(actual, i);
}

void search_deleter::operator()(vandrel::search* s) const { vandrel::free_search_DS(s); }

search_ptr read_search_file(const std::string& name) {
  // Declared first, so the globals come back on both return paths.
  SavedGlobals saved;
  vandrel::G_stream = nullptr;
  vandrel::G_log_file_fp = nullptr;
  std::FILE* fp = std::fopen(name.c_str(), "r");
  if (fp == nullptr) return nullptr;
  search_ptr s(vandrel::get_search_from_file(fp, name.c_str()));
  std::fclose(fp);
  return s;
}

}  // namespace vandrel_test
