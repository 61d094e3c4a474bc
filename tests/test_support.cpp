// tests/test_support.cpp -- the shared fixtures.
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

RunResult run_command(const std::string& command, const std::string& dir,
                      const std::string& stdin_text) {
  char templ[] = "/tmp/vandrel_run_XXXXXX";
  const std::string scratch = mkdtemp(templ);
  const std::string in = scratch + "/in", out = scratch + "/out", err = scratch + "/err";
  { std::ofstream(in, std::ios::binary) << stdin_text; }
  const std::string full = "cd '" + dir + "' && ( " + command + " ) <'" + in + "' >'" + out +
                           "' 2>'" + err + "'";
  const int raw = std::system(full.c_str());
  RunResult result;
  if (WIFEXITED(raw)) {
    result.status = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    result.status = -WTERMSIG(raw);
  }
  result.out = read_file(out);
  result.err = read_file(err);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return result;
}

}  // namespace vandrel_test
