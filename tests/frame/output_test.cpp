// tests/frame/output_test.cpp -- screen-and-log writing, the formatting
// helpers' limits, and the directory prefix of messages.
#include "frame/output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "frame/globals.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::CapturedStream;

TEST(OutputScreenAndLog, WritesBothOrNothing) {
  CapturedStream screen, log;
  to_screen_and_log_file("one\n", log.fp(), screen.fp(), 1);
  // A null stream is skipped while the other one is still written, so "two" reaches the log alone.
  to_screen_and_log_file(std::string("two\n"), log.fp(), nullptr, 1);
  to_screen_and_log_file("three\n", log.fp(), screen.fp(), 0);
  to_screen_and_log_file("four\n", log.fp(), screen.fp(), 2);  // only 1 writes
  to_screen_and_log_file("five\n", nullptr, nullptr, 1);
  EXPECT_EQ("one\n", screen.text());
  EXPECT_EQ("one\ntwo\n", log.text());
}

TEST(OutputFormat, FormatTextHasNoLimit) {
  const std::string name(400, 'n');
  // 400 characters are well past FXLSTR_LEN, the size of the fixed buffers used below.
  EXPECT_EQ("ERROR: " + name + " not found!\n", format_text("ERROR: %s not found!\n", name.c_str()));
  EXPECT_EQ("", format_text("%s", ""));
}

TEST(OutputFormat, SafeSprintfFillsUpToItsCapacity) {
  char buffer[FXLSTR_LEN];
  const std::string text(159, 'x');
  // 159 characters and the terminating null fill the 160 bytes exactly, the longest text that
  // fits.
  safe_sprintf(buffer, sizeof buffer, "test", "%s", text.c_str());
  EXPECT_EQ(text, buffer);
}

TEST(OutputDeathTest, SafeSprintfEndsAbnormallyOnOverflow) {
  char buffer[FXLSTR_LEN];
  // One character more leaves no room for the terminating null. The run aborts instead of cutting
  // the text, and the message names the caller passed in.
  const std::string text(160, 'x');
  EXPECT_EXIT(safe_sprintf(buffer, sizeof buffer, "caller_name", "%s", text.c_str()),
              testing::KilledBySignal(SIGABRT),
              "^ERROR: vsprintf produced 160 chars \\(max number is 159\\) -- called by "
              "caller_name\n$");
}

TEST(OutputDeathTest, SafeFprintfEndsAbnormallyOnAFailedWrite) {
  EXPECT_EXIT(
      {
        std::FILE* read_only = std::fopen("/dev/null", "r");
        safe_fprintf(read_only, "caller_name", "%s", "text");
        std::fflush(read_only);
      },
      testing::KilledBySignal(SIGABRT), "^ERROR: fprintf returned -1 -- called by caller_name\n$");
}

TEST(OutputPrefix, AbsoluteNamesHaveNone) {
  vandrel_test::SavedGlobals saved;
  G_absolute_pathname = "/home/user/";
  // The leading slash decides. A name such as ../x.hd2 is relative and gets the prefix as it
  // stands, without the .. being resolved.
  EXPECT_STREQ("", dir_prefix("/data/x.hd2"));
  EXPECT_STREQ("/home/user/", dir_prefix("x.hd2"));
  EXPECT_STREQ("/home/user/", dir_prefix(std::string("../x.hd2")));
}
