// tests/results/prefix_reads.h -- reads many prefixes of a results file in
// one forked child, where an abnormal end of the reader jumps back to the
// loop, so that one fork serves them all: each prefix must end in one of the
// reader's documented errors (an abnormal end with its message) or a clean
// stop; never a crash, another message or a hang.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "results/results_io.h"
#include "test_support.h"

namespace vandrel_test {

struct prefix_outcome {
  int clean = 0;      // the reader returned
  int refused = 0;    // the reader stopped with a documented message
  std::string other;  // anything else: the first one, described
};

// Reads a whole sequence from the stream (the reader under test).
using sequence_reader = std::vector<vandrel::clsf_DS> (*)(std::FILE* fp);

inline sigjmp_buf g_after_abort;  // where the child's SIGABRT handler returns to

extern "C" inline void jump_back_from_abort(int /*signal*/) { siglongjmp(g_after_abort, 1); }

// A stream that reads text (a temporary file: fmemopen refuses empty texts).
inline std::FILE* stream_of(const std::string& text) {
  std::FILE* fp = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), fp);
  std::rewind(fp);
  return fp;
}

// Reads one prefix; 1 when the reader ended abnormally (and jumped back).
inline int reader_refused_p(sequence_reader reader, std::FILE* fp) {
  if (sigsetjmp(g_after_abort, 1) != 0) return 1;
  std::vector<vandrel::clsf_DS> seq = reader(fp);
  vandrel::free_clsf_seq(&seq);
  return 0;
}

// The child's outcome of each prefix, one line each: "c" (clean), "r"
// (refused with a message that begins with one of message_starts) or
// "x <length> <message>".
[[noreturn]] inline void read_prefixes(const std::string& text,
                                       const std::vector<std::size_t>& lengths,
                                       sequence_reader reader,
                                       const std::vector<std::string>& message_starts,
                                       const std::string& err_name, const std::string& out_name) {
  alarm(120);  // a hang ends the child by SIGALRM, which the parent reports
  const int err_fd = open(err_name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  dup2(err_fd, 2);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  std::FILE* out = std::fopen(out_name.c_str(), "w");
  struct sigaction on_abort {};
  on_abort.sa_handler = jump_back_from_abort;
  sigemptyset(&on_abort.sa_mask);
  sigaction(SIGABRT, &on_abort, nullptr);
  for (const std::size_t n : lengths) {
    (void)ftruncate(2, 0);
    lseek(2, 0, SEEK_SET);
    const std::string prefix = text.substr(0, n);
    std::FILE* fp = n > 0 ? fmemopen(const_cast<char*>(prefix.data()), n, "r") : stream_of("");
    if (reader_refused_p(reader, fp) == 0) {
      std::fprintf(out, "c\n");
    } else {
      std::fflush(stderr);
      const std::string err = read_file(err_name);
      int documented_p = 0;
      for (const std::string& start : message_starts) {
        if (err.starts_with(start)) documented_p = 1;
      }
      if (documented_p == 1) {
        std::fprintf(out, "r\n");
      } else {
        std::string first = err.substr(0, err.find('\n', 1));
        std::fprintf(out, "x %zu %s\n", n, first.c_str());
      }
    }
    std::fclose(fp);
    std::fflush(out);
  }
  std::fclose(out);
  _exit(0);  // the records of refused reads are left; no leak check
}

inline prefix_outcome read_prefixes_in_child(const std::string& text,
                                             const std::vector<std::size_t>& lengths,
                                             sequence_reader reader,
                                             const std::vector<std::string>& message_starts) {
  char dir_name[] = "/tmp/vandrel_prefix_XXXXXX";
  const std::string dir = mkdtemp(dir_name);
  const std::string err_name = dir + "/err", out_name = dir + "/out";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) read_prefixes(text, lengths, reader, message_starts, err_name, out_name);
  int status = 0;
  waitpid(pid, &status, 0);
  prefix_outcome outcome;
  std::istringstream lines(read_file(out_name));
  std::string line;
  std::size_t n_done = 0;
  while (std::getline(lines, line)) {
    n_done++;
    if (line == "c") {
      outcome.clean++;
    } else if (line == "r") {
      outcome.refused++;
    } else if (outcome.other.empty()) {
      outcome.other = line;
    }
  }
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && outcome.other.empty()) {
    outcome.other = "child ended with status " + std::to_string(status) + " on the prefix of " +
                    std::to_string(n_done < lengths.size() ? lengths[n_done] : 0) +
                    " bytes: " + read_file(err_name).substr(0, 300);
  }
  unlink(err_name.c_str());
  unlink(out_name.c_str());
  rmdir(dir.c_str());
  return outcome;
}

}  // namespace vandrel_test
