// tests/frame/containers_test.cpp -- int lists, string tables, tolerance
// comparison, the sort comparisons and the comment-skipping readers.
#include "frame/containers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

using namespace vandrel;

namespace {
// Tests the small shared helpers: integer lists kept in plain arrays, text lookup, number
// comparison and clamping, qsort comparisons, and the readers that skip comments. The list
// functions share an array ended by END_OF_INT_LIST and a separate count, and both have to stay in
// step through every push and pop. The reader tests take their input from a rewound temporary
// file, so they can also check where the stream is left.
std::FILE* stream_of(const std::string& text) {
  std::FILE* fp = std::tmpfile();
  std::fputs(text.c_str(), fp);
  std::rewind(fp);
  return fp;
}
}  // namespace

TEST(ContainersIntList, PushAndPopWorkOnTheFront) {
  int list[6] = {END_OF_INT_LIST};
  // The count starts out wrong on purpose: a pop from an empty list returns 0 and sets the count
  // to 0, but leaves the value alone.
  int n = -1, value = 42;
  EXPECT_EQ(0, pop_int_list(list, &n, &value));
  EXPECT_EQ(0, n);
  EXPECT_EQ(42, value);  // untouched
  EXPECT_EQ(0, member_int_list(3, list));
  vandrel_test::CapturedStream out;
  EXPECT_EQ(0, output_int_list(list, nullptr, out.fp()));
  EXPECT_EQ("", out.text());

  // The last argument is the size of the array, with the end marker counted in. Each push goes to
  // the front, so 3, 5, 7 are stored as 7, 5, 3 and the marker.
  push_int_list(list, &n, 3, 6);
  push_int_list(list, &n, 5, 6);
  push_int_list(list, &n, 7, 6);
  EXPECT_EQ(3, n);
  EXPECT_EQ(1, member_int_list(5, list));
  EXPECT_EQ(0, member_int_list(4, list));
  vandrel_test::CapturedStream screen, log;
  EXPECT_EQ(3, output_int_list(list, log.fp(), screen.fp()));
  EXPECT_EQ("7,5,3", screen.text());
  EXPECT_EQ("7,5,3", log.text());

  EXPECT_EQ(1, pop_int_list(list, &n, &value));
  EXPECT_EQ(7, value);
  EXPECT_EQ(2, n);
  EXPECT_EQ(5, list[0]);
  EXPECT_EQ(3, list[1]);
  EXPECT_EQ(END_OF_INT_LIST, list[2]);
}

TEST(ContainersDeathTest, PushOnAFullListEndsAbnormally) {
  int list[26] = {END_OF_INT_LIST};
  int n = 0;
  for (int i = 0; i < 25; ++i) push_int_list(list, &n, i, 26);  // 25 values and the marker
  EXPECT_EQ(25, n);
  EXPECT_EQ(END_OF_INT_LIST, list[25]);
  // The 25 values and the marker fill all 26 places, so one more push would move the marker out of
  // the array. That ends in an abort, not in status 1 as a user error does.
  EXPECT_EXIT(push_int_list(list, &n, 99, 26), testing::KilledBySignal(SIGABRT),
              "^ERROR: integer list of type \"int_list\" is full\n$");
}

TEST(ContainersText, TablesAndPrefixesCompareWholeText) {
  const char table[3][SHORT_STR_LEN] = {"discrete", "real", "real_and_error"};
  EXPECT_EQ(1, find_str_in_table("real", table, 3));
  EXPECT_EQ(2, find_str_in_table("real_and_error", table, 3));
  EXPECT_EQ(-1, find_str_in_table("rea", table, 3));
  EXPECT_EQ(-1, find_str_in_table("Real", table, 3));
  // Only the first two rows may be searched, so the match in the third is not found.
  EXPECT_EQ(-1, find_str_in_table("real_and_error", table, 2));

  const struct {
    const char* str;
    const char* candidate;
    int prefix_p;
  } cases[] = {{"abc", "", 1}, {"abc", "ab", 1}, {"abc", "abc", 1}, {"ab", "abc", 0}, {"abc", "b", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.str) + "/" + c.candidate);
    EXPECT_EQ(c.prefix_p, prefix(c.str, c.candidate));
  }
  EXPECT_EQ(1, eqstring("a b", "a b"));
  EXPECT_EQ(0, eqstring("a", "A"));
}

TEST(ContainersNumbers, PercentEqualIsRelativeToTheMean) {
  const struct {
    double a, b, rel;
    int equal_p;
  } cases[] = {{100, 101, 0.01, 1},   {100, 102, 0.01, 0},       {0, 0, 0.0, 1},
               {0, 0, 0.5, 1},        {-100, -101, 0.01, 1},     {0, 1e-300, 0.01, 0},
               {1, NAN, 1.0, 0},      {INFINITY, INFINITY, 1, 0}, {-3.4028234663852886e38, -3.4e38, 0.01, 1}};
  // The difference is held against rel times the mean: 100 and 101 differ by 1, within 0.01 *
  // 100.5 = 1.005, while 100 and 102 differ by 2, over 1.01. Two zeros are equal even at rel 0.
  // Two infinities are not, as their difference is not a number.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.rel);
    EXPECT_EQ(c.equal_p, percent_equal(c.a, c.b, c.rel));
  }
}

TEST(ContainersNumbers, SaturateCountKeepsTheRangeOfTheFiles) {
  const struct { long long value; int expected; } cases[] = {
      {0, 0}, {42, 42}, {-1, 0}, {2147483647, 2147483647}, {2147483648LL, 2147483647},
      {2147483647LL + 2147483647LL, 2147483647}, {-9223372036854775807LL - 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.expected, saturate_count(c.value));
  }
}

TEST(ContainersNumbers, MaxPlusAndFill) {
  const float negatives[] = {-3.0f, -1.0f};
  const float mixed[] = {-3.0f, 2.5f, 1.0f};
  // The maximum starts from zero, so values that are all negative, or no values, give 0.
  EXPECT_EQ(0.0, max_plus(negatives, 2));
  EXPECT_EQ(2.5, max_plus(mixed, 3));
  EXPECT_EQ(0.0, max_plus(mixed, 0));

  float wts[4] = {9, 9, 9, 9};
  EXPECT_EQ(wts, fill(wts, 0.1, 5, 3));  // min(num, end) elements
  EXPECT_EQ(0.1f, wts[0]);
  EXPECT_EQ(0.1f, wts[2]);
  EXPECT_EQ(9.0f, wts[3]);
}

TEST(ContainersSort, ComparisonsOrderLargerFirst) {
  // The smallest and largest int are both here because a comparison that subtracts would overflow
  // on them and get the order wrong.
  std::vector<int> ints = {3, -2147483647 - 1, 7, 2147483647, 7, 0};
  std::qsort(ints.data(), ints.size(), sizeof(int), int_compare_greater);
  EXPECT_EQ(ints, (std::vector<int>{2147483647, 7, 7, 3, 0, -2147483647 - 1}));

  std::vector<sort_cell> cells = {{0.5f, 4}, {2.0f, 9}, {0.5f, 1}, {-1.0f, 0}, {2.0f, 3}};
  std::qsort(cells.data(), cells.size(), sizeof(sort_cell), float_sort_cell_compare_gtr);
  std::vector<int> order;
  for (const sort_cell& c : cells) order.push_back(c.int_value);
  // Equal floats are ordered by the smaller int_value first: the two cells of 2.0 give 3, 9 and
  // those of 0.5 give 1, 4. Since qsort need not keep equal items in order, this rule is what
  // makes the result definite.
  EXPECT_EQ(order, (std::vector<int>{3, 9, 1, 4, 0}));
}

TEST(ContainersInput, DiscardCommentLinesStopsAtTheFirstDataLine) {
  std::FILE* fp = stream_of("; one\n! two\n# three\n  indented\n\n\r\n42 rest\n");
  EXPECT_EQ('4', discard_comment_lines(fp));
  EXPECT_EQ('4', std::getc(fp));  // left unread
  std::fclose(fp);

  fp = stream_of("# only\n; comments\n");
  EXPECT_EQ(EOF, discard_comment_lines(fp));
  std::fclose(fp);
}

TEST(ContainersInput, ReadCharFromSingleQuotes) {
  std::FILE* fp = stream_of("\n  ' ' rest\n','\nnext\n");
  // The blank between the quotes counts as the value, though the newline and blanks before the
  // first quote are skipped.
  EXPECT_EQ(' ', read_char_from_single_quotes("separator_char", fp));
  EXPECT_EQ(',', read_char_from_single_quotes("separator_char", fp));
  EXPECT_EQ('n', std::getc(fp));  // the rest of each quoted line was dropped
  std::fclose(fp);
}

TEST(ContainersDeathTest, ReadCharWithoutAQuoteIsAUserError) {
  EXPECT_EXIT(
      {
        std::FILE* fp = stream_of("  x'\n");
        static_cast<void>(read_char_from_single_quotes("comment_char", fp));
      },
      testing::ExitedWithCode(1),
      "^ERROR: for comment_char, expected to read first ' from 'c', read x instead!\n$");
}
