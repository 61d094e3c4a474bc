// tests/search/mpi_search_test.cpp -- whole searches of the MPI build under
// mpirun, three processes on this machine (over loopback and shared
// memory): the files they leave, a restart with and without mpirun, the
// repeatable mode, ranks of several threads, and the ways a job ends
// (SIGTERM to rank 0, SIGKILL of a rank). As root, Open MPI runs only with
// --allow-run-as-root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <cstdlib>

#include "core/cycle_threads.h"
#include "frame/globals.h"
#include "search/search_file.h"
#include "search/trials.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::read_file;
using vandrel_test::read_search_file;
using vandrel_test::search_ptr;
using vandrel_test::RunResult;
using vandrel_test::TempDirTest;

namespace {

// The numbers of every trial of the search, duplicates included, sorted.
std::vector<int> trial_numbers(const search* s) {
  std::vector<int> numbers;
  for (const search_try* t : s->tries) {
    numbers.push_back(t->n);
    for (const search_try* d : t->duplicates) numbers.push_back(d->n);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<int> one_to(int n) {
  std::vector<int> numbers;
  for (int i = 1; i <= n; ++i) numbers.push_back(i);
  return numbers;
}

// The search file with its seconds (the second number of the counters line
// and of every trial's values line) written as "*".
std::string search_file_without_times(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::string out;
  int values_next_p = 0;
  while (std::getline(in, line)) {
    if (values_next_p) {
      const std::size_t first = line.find(' ');
      const std::size_t second = line.find(' ', first + 1);
      if (first != std::string::npos && second != std::string::npos) {
        line = line.substr(0, first + 1) + "*" + line.substr(second);
      }
    }
    values_next_p = line.rfind("n, time,", 0) == 0 ? 1 : 0;
    out += line + "\n";
  }
  return out;
}

// Every vandrel this build's tests start, under mpirun (-x below) or alone,
// loads Open MPI: its leak reports are those that mpi_lsan.supp explains.
// fast_unwind_on_malloc=0: Open MPI's libraries keep no frame pointers, and
// only whole stacks reach the frames the suppressions name.
class OpenMpiLeakSuppressions : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("LSAN_OPTIONS",
           "suppressions=" VANDREL_MPI_LSAN_SUPPRESSIONS
           ":fast_unwind_on_malloc=0:print_suppressions=0",
           1);
  }
};
[[maybe_unused]] ::testing::Environment* const kOpenMpiLeakSuppressions =
    ::testing::AddGlobalTestEnvironment(new OpenMpiLeakSuppressions);

constexpr const char* kSearchArgs[] = {"-search", "sep.db2", "sep.hd2", "sep.mod", "sep.s-p"};

class MpiSearchTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const std::string golden = std::string(VANDREL_SOURCE_DIR) + "/tests/golden/new_search/";
    for (const char* name : {"sep.db2", "sep.hd2", "sep.mod"}) {
      std::filesystem::copy_file(golden + name, path(name));
    }
  }

  // mpirun with three processes on this machine, whatever its core count.
  static std::vector<std::string> mpirun_words() {
    return {VANDREL_MPIEXEC, "-n", "3", "--oversubscribe", "--allow-run-as-root",
            "--mca", "oob_tcp_if_include", "lo", "-x", "ASAN_OPTIONS", "-x", "LSAN_OPTIONS"};
  }

  static std::string shell_words(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) line += w + " ";
    return line;
  }

  RunResult run_mpi(const std::string& params, const std::string& stdin_text = "y\n") {
    write_file("sep.s-p", params);
    std::string line = shell_words(mpirun_words()) + VANDREL_BINARY;
    for (const char* a : kSearchArgs) line += std::string(" ") + a;
    return vandrel_test::run_command(line, dir(), stdin_text);
  }

  RunResult run_single(const std::string& params, const std::string& stdin_text = "y\n") {
    write_file("sep.s-p", params);
    std::string line = VANDREL_BINARY;
    for (const char* a : kSearchArgs) line += std::string(" ") + a;
    return vandrel_test::run_command(line, dir(), stdin_text);
  }

  // Starts mpirun in the background, screen to out.txt, errors to err.txt.
  pid_t spawn_mpi(const std::string& params) {
    write_file("sep.s-p", params);
    std::vector<std::string> words = mpirun_words();
    words.push_back(VANDREL_BINARY);
    for (const char* a : kSearchArgs) words.push_back(a);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir().c_str()) != 0) _exit(127);
      const int fd_in = open("/dev/null", O_RDONLY);
      const int fd_out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int fd_err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd_in < 0 || fd_out < 0 || fd_err < 0) _exit(127);
      dup2(fd_in, STDIN_FILENO);
      dup2(fd_out, STDOUT_FILENO);
      dup2(fd_err, STDERR_FILENO);
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // The process of the given rank among mpirun's children, or -1.
  static pid_t rank_pid(pid_t mpirun_pid, int rank) {
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string stat_text((std::istreambuf_iterator<char>(stat)), {});
      const std::size_t close = stat_text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(stat_text.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      fields >> state >> parent;
      if (parent != mpirun_pid) continue;
      std::ifstream env(entry.path() / "environ");
      std::string var;
      while (std::getline(env, var, '\0')) {
        if (var == wanted) return static_cast<pid_t>(std::stoi(name));
      }
    }
    return -1;
  }

  // Waits (at most a generous safety limit, not a speed target) until done
  // holds; false when the limit passed or the process ended first.
  static bool wait_until(pid_t pid, const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      int raw = 0;
      if (waitpid(pid, &raw, WNOHANG) == pid) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static int wait_exit(pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    return WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1000;
  }

  int saved_trials() {
    const search_ptr s = read_search_file(path("sep.sch"));
    return s == nullptr ? -1 : s->n;
  }
};

// A long search: only a signal ends it. Saved whenever a second has passed.
constexpr const char* kEndlessParams =
    "save_compact_p = false\nmin_report_period = 100000\nmin_save_period = 0\n"
    "max_n_tries = 1000000\n";

}  // namespace

TEST_F(MpiSearchTest, TwelveTrialsEndTheJobAndTheSearchFileListsEveryTrial) {
  const RunResult r = run_mpi("start_j_list = 2, 3, 4, 5\nmax_n_tries = 12\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("number of tries has been reached. Total of 12 tries"), std::string::npos)
      << r.out;
  // One process owns the screen: one banner, one summary.
  EXPECT_EQ(r.out.find("BEGINNING SEARCH"), r.out.rfind("BEGINNING SEARCH"));
  EXPECT_EQ(r.out.find("SUMMARY OF"), r.out.rfind("SUMMARY OF"));
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, 12);
  EXPECT_EQ(trial_numbers(s.get()), one_to(12));
  EXPECT_TRUE(std::filesystem::exists(path("sep.reb")));

  // The same search goes on under mpirun, and then without it.
  const RunResult again = run_mpi("max_n_tries = 4\n");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("RESTARTING SEARCH"), std::string::npos);
  const RunResult single = run_single("max_n_tries = 2\n");
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_NE(single.out.find("RESTARTING SEARCH"), std::string::npos);
  const search_ptr after = read_search_file(path("sep.sch"));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(trial_numbers(after.get()), one_to(18));
}

TEST_F(MpiSearchTest, OtherModesRunOnRankZeroAlone) {
  // Every rank importing would find the files of another already there.
  write_file("t.csv", "a,b\n1,x\n2,y\n3,x\n");
  const RunResult r = vandrel_test::run_command(
      shell_words(mpirun_words()) + VANDREL_BINARY + " -import t.csv", dir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("t.csv: 3 rows"), r.out.rfind("t.csv: 3 rows")) << r.out;
  EXPECT_TRUE(std::filesystem::exists(path("t.s-p")));
}

// A test run and a seeded search both go in rounds.
TEST_F(MpiSearchTest, RepeatableSearchesGiveTheSameFilesTwice) {
  for (const char* repeat : {"randomize_random_p = false\n", "random_seed = 7\n"}) {
    SCOPED_TRACE(repeat);
    const std::string params = std::string(repeat) +
                               "save_compact_p = false\nmin_report_period = 100000\n"
                               "start_j_list = 2, 3, 4, 5\nmax_n_tries = 12\n";
    std::string results[2];
    std::string searches[2];
    for (int i = 0; i < 2; ++i) {
      std::filesystem::remove(path("sep.res"));
      std::filesystem::remove(path("sep.sch"));
      const RunResult r = run_mpi(params);
      ASSERT_EQ(r.status, 0) << r.err;
      // The start-up question, when there is one, is asked once.
      EXPECT_EQ(r.out.find("Do you want to continue"), r.out.rfind("Do you want to continue"));
      results[i] = read_file(path("sep.res"));
      searches[i] = search_file_without_times(read_file(path("sep.sch")));
    }
    ASSERT_FALSE(results[0].empty());
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(searches[0], searches[1]);
    const search_ptr s = read_search_file(path("sep.sch"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(trial_numbers(s.get()), one_to(12));
  }
}

// Ranks whose cycles are shared out over threads give the same files as
// ranks of one thread each: a repeatable search (its trials go in rounds)
// over enough cases that every rank's first cycles run on its threads.
TEST_F(MpiSearchTest, RanksOfSeveralThreadsGiveTheSameFilesAsRanksOfOne) {
  // twice the work from which a cycle is shared out, at the first number of
  // classes and the five attributes
  write_mixed_search_inputs("thr", static_cast<int>(2.0 * share_threshold() / (12.0 * 5.0)) + 1);
  write_file("thr.s-p",
             "save_compact_p = false\nrandomize_random_p = false\nmin_report_period = 100000\n"
             "start_j_list = 12, 16\nmax_n_tries = 3\nmax_cycles = 10\n");
  expect_same_outputs_with_threads("thr", {1, 3}, [](int threads) {
    return "OMP_NUM_THREADS=" + std::to_string(threads) + " " + shell_words(mpirun_words()) +
           "-x OMP_NUM_THREADS " + VANDREL_BINARY + " -search thr.db2 thr.hd2 thr.mod thr.s-p";
  });
  const search_ptr s = read_search_file(path("thr.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(trial_numbers(s.get()), one_to(3));
}

TEST_F(MpiSearchTest, SigtermToRankZeroStopsTheJobAndSavesEveryTrial) {
  const pid_t pid = spawn_mpi(kEndlessParams);
  ASSERT_TRUE(wait_until(pid, [this] {
    return read_file(path("sep.log")).find("(6) ") != std::string::npos;
  }));
  const pid_t rank_0 = rank_pid(pid, 0);
  ASSERT_GT(rank_0, 0);
  kill(rank_0, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0) << read_file(path("err.txt"));
  const std::string out = read_file(path("out.txt"));
  EXPECT_NE(out.find("on user's request.\nTaking (q)uick exit"), std::string::npos) << out;
  const std::size_t total = out.find(" Total of ");
  ASSERT_NE(total, std::string::npos) << out;
  const int n_total = std::stoi(out.substr(total + 10));
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, n_total);
  EXPECT_EQ(trial_numbers(s.get()), one_to(n_total));
}

TEST_F(MpiSearchTest, SigkillOfARankEndsTheJobAndARestartGoesOn) {
  const pid_t pid = spawn_mpi(kEndlessParams);
  ASSERT_TRUE(wait_until(pid, [this] { return saved_trials() > 0; }));
  const pid_t rank_1 = rank_pid(pid, 1);
  ASSERT_GT(rank_1, 0);
  kill(rank_1, SIGKILL);
  EXPECT_NE(wait_exit(pid), 0);
  const int n_saved = saved_trials();
  ASSERT_GT(n_saved, 0);
  const RunResult r = run_single("save_compact_p = false\nmax_n_tries = 2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("RESTARTING SEARCH"), std::string::npos);
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(trial_numbers(s.get()), one_to(n_saved + 2));
}
