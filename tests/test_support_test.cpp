// tests/test_support_test.cpp -- the run helpers report status and streams
// the way the whole-program tests rely on.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using vandrel_test::RunResult;

// Checks both run helpers on the same three outcomes: captured streams, a nonzero exit code and
// death by signal, which must come back as the negative signal number.
TEST(TestSupport, RunCommandReportsStatusStreamsAndSignals) {
  const RunResult r = vandrel_test::run_command("cat; echo err >&2; exit 1", "/tmp", "in\n");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("in\n", r.out);
  EXPECT_EQ("err\n", r.err);
  // The single quotes leave $$ to the inner shell, which therefore aborts itself.
  EXPECT_EQ(-SIGABRT, vandrel_test::run_command("sh -c 'kill -ABRT $$'", "/tmp").status);
}

TEST(TestSupport, RunInChildReportsStatusStreamsAndSignals) {
  const RunResult r = vandrel_test::run_in_child(
      [] {
        std::printf("%c", std::getchar());
        std::fputs("err", stderr);
      },
      "x");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("x", r.out);
  EXPECT_EQ("err", r.err);
  // The exit inside body ends the child before it reaches its own status 0.
  EXPECT_EQ(1, vandrel_test::run_in_child([] { std::exit(1); }).status);
  EXPECT_EQ(-SIGABRT, vandrel_test::run_in_child([] { std::abort(); }).status);
}
