// tests/core/cycle_threads_test.cpp -- the number of threads of the update
// cycle (the variable, the affinity mask) and a whole search run with 1, 2
// and 7 threads, whose files must be the same bytes apart from the times.
#include "core/cycle_threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

using vandrel::threads_from;
using vandrel_test::RunResult;
using vandrel_test::TempDirTest;

TEST(ThreadCountTest, FromTheVariableElseTheAffinityMask) {
  const struct {
    const char* variable;  // null: not set
    int affinity;
    int expected;
  } cases[] = {
      {nullptr, 15, 15}, {"4", 15, 4},       {"4,2", 15, 4},   {" 3 ", 8, 3},
      {"1", 8, 1},       {"0", 15, 15},      {"-2", 15, 15},   {"", 15, 15},
      {"abc", 15, 15},   {"7x", 8, 8},       {"65537", 8, 8},  {"65536", 8, 65536},
      {nullptr, 0, 1},   {"99999999999999999999", 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable == nullptr ? "(unset)" : c.variable);
    EXPECT_EQ(c.expected, threads_from(c.variable, c.affinity));
  }
}

// The OpenMP runtime reads OMP_PROC_BIND as the process starts and then
// binds its thread to one processor: a suite started with it set cannot see
// the mask as it was. (BOUND_CHILD marks the child started with it below.)
constexpr const char* BOUND_CHILD = "VANDREL_TEST_BOUND_CHILD";
bool suite_started_bound() {
  return std::getenv("OMP_PROC_BIND") != nullptr && std::getenv(BOUND_CHILD) == nullptr;
}

// In a child whose affinity mask holds the first one or two processors it
// may run on, the default follows the mask, and OMP_NUM_THREADS overrides it.
TEST(ThreadCountTest, DefaultFollowsTheAffinityMaskAndTheVariable) {
  if (suite_started_bound()) GTEST_SKIP() << "the suite runs with OMP_PROC_BIND set";
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
  const int n_allowed = CPU_COUNT(&allowed);
  const struct {
    int n_cpus;
    const char* variable;
    int expected;
  } cases[] = {{1, nullptr, 1}, {2, nullptr, 2}, {1, "3", 3}};
  for (const auto& c : cases) {
    if (c.n_cpus > n_allowed) continue;
    SCOPED_TRACE(c.n_cpus);
    const RunResult r = vandrel_test::run_in_child([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      int taken = 0;
      for (int cpu = 0; cpu < CPU_SETSIZE && taken < c.n_cpus; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &set);
          ++taken;
        }
      }
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(100);
      if (c.variable == nullptr) {
        unsetenv("OMP_NUM_THREADS");
      } else {
        setenv("OMP_NUM_THREADS", c.variable, 1);
      }
      _exit(vandrel::default_cycle_threads());
    });
    EXPECT_EQ(c.expected, r.status);
  }
}

// A process started with OMP_PROC_BIND set, whose runtime binds the main
// thread to one processor before main, still takes every processor of its
// mask by default (the child is a new process, started with the variable).
TEST(ThreadCountDeathTest, BindingTheThreadsKeepsEveryProcessor) {
  if (suite_started_bound()) GTEST_SKIP() << "the suite runs with OMP_PROC_BIND set";
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
  // an exit status; in the child, bound, the mask holds one processor
  const int n_allowed = std::min(CPU_COUNT(&allowed), 255);
  if (n_allowed < 2 && std::getenv(BOUND_CHILD) == nullptr) {
    GTEST_SKIP() << "one processor: binding cannot lose any";
  }
  const char* before = std::getenv("OMP_NUM_THREADS");
  const std::string threads_before = before == nullptr ? "" : before;
  unsetenv("OMP_NUM_THREADS");
  setenv("OMP_PROC_BIND", "true", 1);
  setenv(BOUND_CHILD, "1", 1);
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-executes the binary
  EXPECT_EXIT(_exit(std::min(vandrel::default_cycle_threads(), 255)),
              testing::ExitedWithCode(n_allowed), "");
  GTEST_FLAG_SET(death_test_style, style);
  unsetenv(BOUND_CHILD);
  unsetenv("OMP_PROC_BIND");
  if (before != nullptr) setenv("OMP_NUM_THREADS", threads_before.c_str(), 1);
}

// A search over a mixed model with unknown values, two models and enough
// cases that its cycles are shared out, run with 1, 2 and 7 threads: the
// results, search and log files, and the screen, are the same bytes apart
// from the times.
class ThreadedSearchTest : public TempDirTest {
 protected:
  void write_inputs(int n_cases) {
    write_mixed_search_inputs("thr", n_cases);
    write_file("thr.s-p",
               "save_compact_p = false\nrandomize_random_p = false\nmin_report_period = 100000\n"
               "start_j_list = 12, 16\nmax_n_tries = 2\nmax_cycles = 15\n");
  }
};

TEST_F(ThreadedSearchTest, SameFilesWithOneTwoAndSevenThreads) {
  // Twice the work from which a cycle is shared out, with the search's
  // first number of classes and its five attributes: its first cycles are
  // shared out, and those of trials that keep their classes.
  const int n_cases = static_cast<int>(2.0 * vandrel::share_threshold() / (12.0 * 5.0)) + 1;
  write_inputs(n_cases);
  expect_same_outputs_with_threads("thr", {1, 2, 7}, [](int threads) {
    return "OMP_NUM_THREADS=" + std::to_string(threads) + " " + VANDREL_BINARY +
           " -search thr.db2 thr.hd2 thr.mod thr.s-p";
  });
}

}  // namespace
