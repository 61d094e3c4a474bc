// tests/test_support.cpp -- the shared fixtures.
#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/globals.h"

namespace vandrel_test {

void TempDirTest::SetUp() {
  char templ[] = "/tmp/vandrel_test_XXXXXX";
  const char* made = mkdtemp(templ);
  ASSERT_NE(made, nullptr);
  dir_ = made;
}

void TempDirTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TempDirTest::write_file(const std::string& name, const std::string& text) const {
  const std::string full = path(name);
  std::ofstream out(full, std::ios::binary);
  out << text;
  return full;
}

std::string read_file(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CapturedStream::CapturedStream() { fp_ = open_memstream(&buffer_, &size_); }

CapturedStream::~CapturedStream() {
  if (fp_ != nullptr) std::fclose(fp_);
  std::free(buffer_);
}

std::string CapturedStream::text() {
  std::fflush(fp_);
  return std::string(buffer_, size_);
}

CapturedStderr::CapturedStderr() {
  std::fflush(stderr);
  file_ = std::tmpfile();
  saved_fd_ = dup(STDERR_FILENO);
  if (file_ != nullptr) dup2(fileno(file_), STDERR_FILENO);
}

CapturedStderr::~CapturedStderr() {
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
  std::rewind(file_);
  for (int c = std::getc(file_); c != EOF; c = std::getc(file_)) text.push_back(static_cast<char>(c));
  return text;
}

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
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd_in = open(in.c_str(), O_RDONLY);
    const int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd_in < 0 || fd_out < 0 || fd_err < 0) _exit(127);
    dup2(fd_in, STDIN_FILENO);
    dup2(fd_out, STDOUT_FILENO);
    dup2(fd_err, STDERR_FILENO);
    close(fd_in);
    close(fd_out);
    close(fd_err);
    std::clearerr(stdin);
    body();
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

}  // namespace vandrel_test
