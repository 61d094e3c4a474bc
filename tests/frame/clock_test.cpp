// tests/frame/clock_test.cpp -- durations in words and the ctime layout.
#include "frame/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using namespace vandrel;

// Pins the texts that format_time_duration and format_universal_time return, and checks
// get_universal_time against the C library's clock. Durations run through a table of second
// counts, calendar times are compared with ctime on the same value, and the clock reading must
// fall between two calls of std::time.
TEST(ClockDuration, OnePiecePerNonZeroCount) {
  const struct {
    unsigned long s;
    const char* text;
  } cases[] = {{0, " 0 seconds"},
               {1, " 1 second"},
               {2, " 2 seconds"},
               {60, " 1 minute"},
               {3600, " 1 hour"},
               {86400, " 1 day"},
               {86401, " 1 day 1 second"},
               {90061, " 1 day 1 hour 1 minute 1 second"},
               {7322, " 2 hours 2 minutes 2 seconds"},
               {2 * 86400 + 120, " 2 days 2 minutes"},
               {4294967295ul, " 49710 days 6 hours 28 minutes 15 seconds"}};
  // Zero pieces are left out, but a zero total still prints. The largest 32-bit count, 4294967295,
  // is 49710 days and 23295 seconds over, which is 6 hours, 28 minutes and 15 seconds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_STREQ(c.text, format_time_duration(c.s));
  }
}

TEST(ClockUniversalTime, CtimeLayoutWithoutNewline) {
  // The C library's ctime is the reference layout; the program drops its newline.
  const unsigned long times[] = {0ul, 86400ul * 3, 1700000000ul, 1767000000ul};
  for (const unsigned long t : times) {
    SCOPED_TRACE(t);
    const std::time_t tt = static_cast<std::time_t>(t);
    std::string expected = std::ctime(&tt);
    expected.pop_back();
    EXPECT_EQ(expected, format_universal_time(t));
    EXPECT_EQ(24u, expected.size());
  }
}

TEST(ClockUniversalTime, ReadsTheWallClock) {
  const unsigned long before = static_cast<unsigned long>(std::time(nullptr));
  const unsigned long now = get_universal_time();
  const unsigned long after = static_cast<unsigned long>(std::time(nullptr));
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}
