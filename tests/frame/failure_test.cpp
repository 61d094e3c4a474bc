// tests/frame/failure_test.cpp -- the end of a run whose allocation failed:
// status 1 with the out-of-memory message, naming the step that asked when
// it names itself, and the result of a step that did not fail passed on.
#include "frame/failure.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

using namespace vandrel;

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
