// Tests of the line tokenizer: separators, quoting, comment lines, line
// ends, and the lines that must not end the input.
#include "data/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "data_fixture.h"

using namespace vandrel;
using vandrel_test::exact_regex;

namespace {

std::vector<std::string> tokens_of(const std::string& line, char separator, const char* comments) {
  std::vector<std::string> tokens;
  const int n = split_line_tokens(line, separator, static_cast<int>(std::strlen(comments)),
                                  comments, &tokens);
  EXPECT_EQ(n, static_cast<int>(tokens.size()));
  return tokens;
}

// Every token line of the text, as get_line_tokens returns them.
std::vector<std::vector<std::string>> lines_of(const std::string& text, char separator,
                                               const char* comments, int first_read) {
  std::FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> tokens;
  while (get_line_tokens(fp, separator, static_cast<int>(std::strlen(comments)), comments,
                         first_read, &tokens) == 1) {
    lines.push_back(tokens);
    first_read = 0;
  }
  EXPECT_TRUE(tokens.empty());
  std::fclose(fp);
  return lines;
}

using Tokens = std::vector<std::string>;

}  // namespace

TEST(TokenizerTest, SplitsLinesByTheRules) {
  const std::string long_token(200, 'x');
  const struct {
    const char* line;
    char separator;
    const char* comments;
    Tokens expected;
  } cases[] = {
      {"1,,2\n", ',', "", {"1", "2"}},
      {"a , b\t\t c\n", ',', "", {"a", "b", "c"}},
      {"0 real location \"two words\" error 1\n",
       ' ',
       "",
       {"0", "real", "location", "two words", "error", "1"}},
      {"\"a, b\",c\n", ',', "", {"a, b", "c"}},
      {"\"a b\"c d\n", ' ', "", {"a bc", "d"}},
      {"ab\"cd\" e\n", ' ', "", {"abcd", "e"}},
      {"x \"unclosed part, to the end\n", ',', "", {"x", "unclosed part, to the end"}},
      {"\"\" x\n", ' ', "", {"", "x"}},
      {"a eof b comment c\n", ' ', "", {"a", "eof", "b", "comment", "c"}},
      {"eof 1\n", ' ', ";", {"eof", "1"}},
      {"; a comment\n", ' ', ";", {}},
      {" leading blank\n", ' ', "; ", {}},
      {" leading blank\n", ' ', ";", {"leading", "blank"}},
      {",,, \t ,\n", ',', "", {}},
      {"\n", ' ', "", {}},
      {"no newline", ' ', "", {"no", "newline"}},
      {"\xff\xfe value\n", ' ', "", {"\xff\xfe", "value"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(tokens_of(c.line, c.separator, c.comments), c.expected);
  }
  // A token over 159 characters comes back whole.
  EXPECT_EQ(tokens_of(long_token + " y\n", ' ', ""), (Tokens{long_token, "y"}));
}

TEST(TokenizerTest, SkipsEmptyAndSeparatorOnlyLinesAndReadsTheLastLine) {
  // Carriage returns before the newline are dropped; a line of separators,
  // blanks or tabs, an empty line and a comment line are all skipped, and
  // the cases after them are still read; the last line has no newline.
  const std::string text = "a,b\r\n, ,\n\t\t\n\n c d\n1,2\r\nlast,\"x y\"";
  const auto lines = lines_of(text, ',', " \n", 0);
  const std::vector<Tokens> expected = {{"a", "b"}, {"1", "2"}, {"last", "x y"}};
  EXPECT_EQ(lines, expected);
}

TEST(TokenizerTest, FirstReadSkipsOnlyLeadingMarkedLines) {
  const std::string text = "# title\n! note\n;c\n indented\n\nv 1\n# later\n";
  EXPECT_EQ(lines_of(text, ' ', "", 1), (std::vector<Tokens>{{"v", "1"}, {"#", "later"}}));
  EXPECT_EQ(lines_of(text, ' ', "", 0).size(), 6u);  // every line but the empty one
  // A caller's comment line or a line of separators does not end the leading
  // lines: the skip goes on after them until a line yields tokens.
  EXPECT_EQ(lines_of("%x\n a\n,,\n#b\nc\n d\n", ',', "%", 1), (std::vector<Tokens>{{"c"}, {"d"}}));
}

// Lines that begin with a blank stay comment lines; those that would give
// tokens without the blank are counted, whether skipped as leading lines or
// later: not a line of blanks and separators, nor a blank before a comment
// character.
TEST(TokenizerTest, CountsSkippedLinesThatBeginWithABlankAndHoldAValue) {
  const std::string text = " 0.9,a\n1.0,a\n 1.2,b\n ,, \n ;note\n  \t\n\t7,c\n  8,d";
  std::FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  const char comments[] = {';', ' ', '\n'};
  std::vector<std::string_view> views;
  std::vector<std::string> firsts;
  int n_blank_led = 0;
  int first_read = 1;
  while (get_line_token_views(fp, ',', 3, comments, first_read, &views, &n_blank_led) == 1) {
    firsts.emplace_back(views[0]);
    first_read = 0;
  }
  std::fclose(fp);
  EXPECT_EQ(firsts, (std::vector<std::string>{"1.0", "7"}));
  EXPECT_EQ(3, n_blank_led);
}

TEST(TokenizerTest, ReadLineKeepsTheNewlineAndDropsTheCarriageReturn) {
  const std::string text = "ab\r\ncd\nlast\r";
  std::FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::string line;
  const char* expected[] = {"ab\n", "cd\n", "last"};
  for (const char* e : expected) {
    ASSERT_EQ(read_line(&line, fp), 1);
    EXPECT_EQ(line, e);
  }
  EXPECT_EQ(read_line(&line, fp), 0);
  std::fclose(fp);
}

TEST(TokenizerTest, LineLengthLimit) {
  // 2998 characters before the newline fit, with or without a carriage return.
  for (const char* end : {"\n", "\r\n"}) {
    const std::string text = std::string(2998, 'a') + end + "b\n";
    std::FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::string line;
    ASSERT_EQ(read_line(&line, fp), 1);
    EXPECT_EQ(line.size(), 2999u);
    ASSERT_EQ(read_line(&line, fp), 1);
    EXPECT_EQ(line, "b\n");
    std::fclose(fp);
  }
}

TEST(TokenizerDeathTest, OverlongLineEndsTheRun) {
  for (const std::size_t length : {std::size_t{2999}, std::size_t{5000}}) {
    const std::string text = std::string(length, 'a') + "\n";
    EXPECT_EXIT(
        {
          std::FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
          std::string line;
          (void)read_line(&line, fp);
        },
        ::testing::ExitedWithCode(1),
        exact_regex("ERROR: read_line read a line longer than 2999 characters\n"));
  }
}
