// tests/frame/failure_test.cpp -- the ends of a run: by default a user stop
// exits with status 1 and a refused file or an internal error aborts; while
// stops unwind, the first two throw run_stopped of their kind and an
// internal error still aborts. And the end of a run whose allocation
// failed: status 1 with the out-of-memory message, naming the step that
// asked when it names itself, and the result of a step that did not fail
// passed on.
#include "frame/failure.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <new>
#include <vector>

#include "frame/record_ledger.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::run_in_child;

TEST(MemoryGuard, ResultOfAStepThatDidNotFailPassesThrough) {
  EXPECT_EQ(7, with_memory_guard(nullptr, [] { return 7; }));
  int done = 0;
  with_memory_guard("a table", [&] { done = 1; });
  EXPECT_EQ(1, done);
}

TEST(MemoryGuardDeathTest, FailedAllocationEndsWithStatus1) {
  EXPECT_EXIT(with_memory_guard(nullptr, [] { throw std::bad_alloc(); }),
              ::testing::ExitedWithCode(1), "^ERROR: out of memory\n$");
  // A vector asked for more elements than it can hold.
  EXPECT_EXIT(with_memory_guard("the case table of the data file",
                                [] {
                                  std::vector<float> v;
                                  v.resize(v.max_size() + 1);
                                }),
              ::testing::ExitedWithCode(1),
              "^ERROR: out of memory building the case table of the data file\n$");
  // The step that names itself is named, inside the entry's guard.
  EXPECT_EXIT(with_memory_guard(nullptr,
                                [] {
                                  with_memory_guard("a class's weights",
                                                    [] { throw std::bad_array_new_length(); });
                                }),
              ::testing::ExitedWithCode(1), "^ERROR: out of memory building a class's weights\n$");
}

namespace {

// Stops unwinding while it lives.
class UnwindingStops {
 public:
  UnwindingStops() { set_stops_unwind(1); }
  ~UnwindingStops() {
    set_stops_unwind(0);
    release_ledger_records();
  }
  UnwindingStops(const UnwindingStops&) = delete;
  UnwindingStops& operator=(const UnwindingStops&) = delete;
};

}  // namespace

TEST(FailureDeathTest, EachEndEndsTheProcessByDefault) {
  const struct {
    const char* way;
    std::function<void()> end;
    int status;
  } cases[] = {
      {"stop_run", [] { stop_run(); }, 1},
      {"user_error", [] { user_error("ERROR: bad input\n"); }, 1},
      {"malformed_file_error", [] { malformed_file_error("ERROR: bad layout\n"); }, -SIGABRT},
      {"internal_error", [] { internal_error("ERROR: inconsistent\n"); }, -SIGABRT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    EXPECT_EQ(c.status, run_in_child(c.end).status);
  }
}

TEST(FailureDeathTest, StopsThatUnwindThrowTheirKindAndInternalErrorsStillAbort) {
  const struct {
    const char* way;
    std::function<void()> end;
    stop_kind kind;
  } cases[] = {
      {"stop_run", [] { stop_run(); }, USER_STOP},
      {"user_error", [] { user_error("ERROR: bad input\n"); }, USER_STOP},
      {"malformed_file_error", [] { malformed_file_error("ERROR: bad layout\n"); }, FILE_REFUSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    const UnwindingStops unwinding;
    try {
      c.end();
      ADD_FAILURE() << "returned";
    } catch (const run_stopped& stop) {
      EXPECT_EQ(c.kind, stop.kind);
    }
  }
  const vandrel_test::RunResult r = run_in_child([] {
    set_stops_unwind(1);
    try {
      internal_error("ERROR: inconsistent\n");
    } catch (const run_stopped&) {
      _exit(97);  // an internal error must never be caught as a stop
    }
  });
  EXPECT_EQ(-SIGABRT, r.status);
}
