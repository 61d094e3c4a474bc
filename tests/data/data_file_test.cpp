// Tests of the data reader: value translation, the collected value errors,
// the case limit, text files with odd lines, binary files (round trip,
// wrong header, every truncation) and the registry lookup of read_database.
#include "data/data_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "data/input_check.h"
#include "data_fixture.h"

using namespace vandrel;
using vandrel_test::exact_regex;
using vandrel_test::value_at;

namespace {

using DataFileTest = vandrel_test::DataTest;
using DataFileDeathTest = vandrel_test::DataTest;

// Two real attributes and a discrete one; ',' separates, '?' is unknown.
const char* const kHeader =
    "x 3\nnumber_of_attributes 3\nseparator_char ','\nunknown_token '?'\n"
    "0 real location length error 0.1\n"
    "1 real location width error 0.1\n"
    "2 discrete nominal colour range 2\n";

// Returns the error report on the values of d as one string, so that a test can compare the whole
// text, including the order of the messages.
std::string db_errors(database_DS d) {
  vandrel_test::CapturedStream out;
  output_db_error_messages(d, nullptr, out.fp(), 1);
  return out.text();
}

}  // namespace

// The second line has quotes and blanks around its separators. In the fourth line ",," counts as
// one separator, so "7,,8,,red" is a case of 3 values and not of 5; the check of datum_length
// below relies on this.
TEST_F(DataFileTest, TranslatesValues) {
  vandrel_test::CapturedStream screen;
  const std::string data =
      "1.5,?,red\n"
      "\"2.5\" , 3e2 ,\"dark blue\"\n"
      "-4,1.25E-1,nil\n"
      "7,,8,,red\n";
  database_DS d = read_db(kHeader, data, 0, nullptr, screen.fp());
  ASSERT_EQ(d->n_data, 4);
  // The colour codes follow the order of first appearance: red is 0, dark blue 1 and nil 2, and
  // the last line finds red again as 0. The numbers are exact in binary (1.25E-1 is 0.125), so
  // they can be compared without a tolerance.
  const struct {
    float length, width, colour;
  } expected[] = {
      {1.5f, UNKNOWN_REAL_FLOAT, 0.0f},
      {2.5f, 300.0f, 1.0f},
      {-4.0f, 0.125f, 2.0f},  // a third text grows the range
      {7.0f, 8.0f, 0.0f},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(value_at(d, i, 0), expected[i].length);
    EXPECT_EQ(value_at(d, i, 1), expected[i].width);
    EXPECT_EQ(value_at(d, i, 2), expected[i].colour);
    EXPECT_EQ(d->datum_length[static_cast<std::size_t>(i)], 3);
  }
  const att* colour = d->att_info[2];
  EXPECT_EQ(colour->translations, (std::vector<std::string>{"red", "dark blue", "nil"}));
  EXPECT_EQ(colour->range, 3);
  EXPECT_EQ(colour->d_statistics->range, 3);
  // Counted per code: red occurs in cases 0 and 3, the other two texts once each.
  EXPECT_EQ(colour->d_statistics->observed, (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(colour->missing, 1);  // "nil" counts as missing
  // This is the '?' in the first case, which is stored as UNKNOWN_REAL_FLOAT.
  EXPECT_EQ(d->att_info[1]->missing, 1);
  // The header declares range 2, so only the third text, nil, causes an advisory. The whole
  // captured text is compared, so any further message would fail the test.
  EXPECT_EQ(screen.text(),
            "ADVISORY[2]: for attribute[ 2] colour range increased to 3,\n"
            "             for value 2 -- translator (2 nil).\n");
  EXPECT_TRUE(d->invalid_value_errors.empty());
  EXPECT_TRUE(d->incomplete_data.empty());
}

// Compares translate_real bit for bit in effect with strtod, first on chosen texts, then on random
// plain decimals. A reader that collects digits and scales them by a power of ten can be off in
// the last place, which a comparison with a tolerance would hide.
TEST_F(DataFileTest, RealValuesEqualTheStandardConversion) {
  // The case itself does not matter; translate_real needs a database and an attribute to which it
  // can attach an error.
  database_DS d = read_db(kHeader, "1,2,a\n");
  // The list has values at the edges of a double: "1e-400" underflows to zero, "4.9e-324" is the
  // smallest subnormal, and "9007199254740993" is 2^53 + 1, which no double holds and which must
  // round to the even neighbour 9007199254740992.
  const char* texts[] = {"0.1",
                         "1e-5",
                         "-3.4028234e38",
                         "123456789012345678901234567890",
                         "1e-400",
                         "+5",
                         ".5",
                         "5.",
                         "-0",
                         "1E5",
                         "4.9e-324",
                         "0.30000000000000004",
                         "2.2250738585072011e-308",
                         "9007199254740993",
                         "123456789012345",
                         "1234567890123456",
                         "-0.000000000000001",
                         "3.14159265358979",
                         "0.000000000000000000000001",
                         "-99999.999"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const double expected = std::strtod(text, nullptr);
    const double read = translate_real(d, 0, 0, text);
    EXPECT_EQ(read, expected);
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign of "-0" needs its own check.
    EXPECT_EQ(std::signbit(read), std::signbit(expected));
  }
  // Plain decimals of every length up to 17 digits, with up to 17 decimals.
  std::mt19937_64 random(20261222);
  // The generator has a fixed seed, so a text that fails comes up again in the next run.
  for (int k = 0; k < 20000; ++k) {
    const int n_digits = 1 + static_cast<int>(random() % 17);
    const int n_decimals = static_cast<int>(random() % static_cast<unsigned>(n_digits + 1));
    std::string text = random() % 2 == 0 ? "-" : "";
    for (int i = 0; i < n_digits; ++i) {
      // With 5 digits and 2 decimals the point goes before digit 3, as in "123.45". With as many
      // decimals as digits the text begins with the point, and with 0 decimals i never reaches
      // n_digits, so there is no point.
      if (i == n_digits - n_decimals) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    SCOPED_TRACE(text);
    // ASSERT ends the test at the first difference; the trace above gives its text.
    ASSERT_EQ(translate_real(d, 0, 0, text.c_str()), std::strtod(text.c_str(), nullptr));
  }
  EXPECT_TRUE(d->invalid_value_errors.empty());
}

// This header sets no separator and the values are split at blanks, so "1,5" reaches the reader as
// one value and is refused instead of being cut at the comma.
TEST_F(DataFileTest, CollectsInvalidRealValues) {
  // 46 characters long. The limit of 40 characters applies to discrete values; the message for a
  // real value must give this text in full.
  const std::string over_forty = "x123456789012345678901234567890123456789012345";
  const std::string header =
      "x 1\nnumber_of_attributes 2\n0 real location a error 1\n1 discrete nominal b range 1\n";
  // The values are stored as floats, whose largest is about 3.4e38. So 1e39 and -1e39 are errors
  // although a double could hold them, while 3e38 is accepted.
  const std::string data = "1,5 u\n1e39 u\n. u\n-1-2 u\n" + over_forty + " u\n-1e39 u\n3e38 u\n";
  database_DS d = read_db(header, data);
  ASSERT_EQ(d->n_data, 7);
  EXPECT_EQ(value_at(d, 6, 0), 3e38f);
  // A refused real value leaves 0 in the row, not UNKNOWN_REAL_FLOAT, and its case still counts in
  // n_data.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(value_at(d, i, 0), 0.0f);
  EXPECT_EQ(db_errors(d),
            "\n**********  Error Messages from Data Base ***********\n\n"
            "ERROR[1]: in datum #0, type = real attribute[ 0] a has\n"
            "           non-number value, 1,5\n"
            "ERROR[1]: in datum #1, type = real attribute[ 0] a has\n"
            "           non-number value, 1e39\n"
            "ERROR[1]: in datum #2, type = real attribute[ 0] a has\n"
            "           non-number value, .\n"
            "ERROR[1]: in datum #3, type = real attribute[ 0] a has\n"
            "           non-number value, -1-2\n"
            "ERROR[1]: in datum #4, type = real attribute[ 0] a has\n"
            "           non-number value, " +
                over_forty +
                "\n"
                "ERROR[1]: in datum #5, type = real attribute[ 0] a has\n"
                "           non-number value, -1e39\n");
}

// A NUL byte inside a real value (a damaged file) makes it no number; read
// up to the NUL, "1<NUL>5" would pass as 1. The message prints the text up
// to its NUL byte.
TEST_F(DataFileTest, ARealValueWithANulByteIsInvalid) {
  const std::string header = "x 1\nnumber_of_attributes 2\n0 real location a error 1\n"
                             "1 discrete nominal b range 1\n";
  // The length 13 is given because a string built from a plain literal would end at its first NUL:
  // 6 bytes for the first line and 7 for the second. "1\0" and "5" are separate literals because
  // "\05" would be read as one octal escape. Change the length together with the text.
  const std::string data = std::string("1\0" "5 u\n2.5\0 u\n", 13) + "3 u\n";
  database_DS d = read_db(header, data);
  ASSERT_EQ(d->n_data, 3);
  ASSERT_EQ(d->invalid_value_errors.size(), 2u);
  // The collected value keeps the NUL and what follows it, so the comparison needs an explicit
  // length here too.
  EXPECT_EQ(d->invalid_value_errors[0].value, std::string("1\0" "5", 3));
  EXPECT_EQ(d->invalid_value_errors[1].n_datum, 1);
  // The NUL stands at the very end here: the value has 4 characters, and reading only "2.5" would
  // hide the damage.
  EXPECT_EQ(d->invalid_value_errors[1].value, std::string("2.5\0", 4));
  EXPECT_EQ(value_at(d, 0, 0), 0.0f);
  EXPECT_EQ(value_at(d, 1, 0), 0.0f);
  EXPECT_EQ(value_at(d, 2, 0), 3.0f);
}

TEST_F(DataFileTest, ManyDiscreteValuesKeepTheirCodes) {
  // 500 texts that differ only in their middle or their end, seen in a
  // scrambled order and then again: each keeps the code of its first
  // appearance, and the range grows to 500.
  const std::string header = "x 1\nnumber_of_attributes 1\n0 discrete nominal v range 1\n";
  std::vector<std::string> texts;
  // Even numbers give texts such as "a4_z", odd ones such as "item_7", so many texts share their
  // beginning, and half of them their end as well.
  for (int i = 0; i < 500; ++i)
    texts.push_back(std::string(i % 2 == 0 ? "a" : "item_")
                        .append(std::to_string(i))
                        .append(i % 2 == 0 ? "_z" : ""));
  std::string data;
  std::vector<int> order;
  // 337 and 500 have no common factor, so k * 337 mod 500 takes each value from 0 to 499 once: 0,
  // 337, 174 and so on. With a common factor some texts would be missing from the first pass and
  // the codes below would not fit.
  for (int k = 0; k < 500; ++k) order.push_back((k * 337) % 500);
  for (const int i : order) data += texts[static_cast<std::size_t>(i)] + "\n";
  for (int i = 0; i < 500; ++i) data += texts[static_cast<std::size_t>(i)] + "\n";
  vandrel_test::CapturedStream screen;
  database_DS d = read_db(header, data, 0, nullptr, screen.fp());
  const att* a = d->att_info[0];
  ASSERT_EQ(a->translations.size(), 500u);
  EXPECT_EQ(a->range, 500);
  // In the first pass case k holds text order[k], which gets code k. The second pass runs in the
  // order of the texts, so text i is case 500 + i. For k = 1 the text is 337, and cases 1 and 837
  // must both hold code 1.
  for (int k = 0; k < 500; ++k) {
    const int i = order[static_cast<std::size_t>(k)];
    EXPECT_EQ(a->translations[static_cast<std::size_t>(k)], texts[static_cast<std::size_t>(i)]);
    EXPECT_EQ(value_at(d, k, 0), static_cast<float>(k));
    EXPECT_EQ(value_at(d, 500 + i, 0), static_cast<float>(k));
  }
  EXPECT_EQ(a->d_statistics->observed, std::vector<int>(500, 2));

  // Translations set by other code (as a results file gives them back) are
  // found too; a repeated text keeps its first code.
  att_DS b = d->att_info[0];
  b->translations = {"x", "y", "x"};
  EXPECT_EQ(translate_discrete(d, 0, b, "x", nullptr, nullptr), 0);
  EXPECT_EQ(translate_discrete(d, 0, b, "y", nullptr, nullptr), 1);
  // A new text gets the length of the list as its code, duplicates included: 3 here, although only
  // two different texts were there before.
  EXPECT_EQ(translate_discrete(d, 0, b, "z", nullptr, nullptr), 3);
}

// Tests both sides of the limit: 40 characters are accepted, 41 are refused. The refused text gets
// no code and does not enter the translations, so the third case finds code 0 again.
TEST_F(DataFileTest, RefusesDiscreteValuesOverFortyCharacters) {
  const std::string forty(40, 'v'), over(41, 'w');
  const std::string header = "x 1\nnumber_of_attributes 1\n0 discrete nominal name range 2\n";
  database_DS d = read_db(header, forty + "\n" + over + "\n" + forty + "\n");
  EXPECT_EQ(d->att_info[0]->translations, std::vector<std::string>{forty});
  EXPECT_EQ(value_at(d, 2, 0), 0.0f);
  // Values that are too long are collected in a list of their own, apart from
  // invalid_value_errors; the report gives the length and not the text.
  ASSERT_EQ(d->long_value_errors.size(), 1u);
  EXPECT_EQ(db_errors(d),
            "\n**********  Error Messages from Data Base ***********\n\n"
            "ERROR[1]: in datum #1, type = discrete attribute[ 0] name has\n"
            "           a value of 41 characters, longer than 40\n");
}

TEST_F(DataFileTest, OddLinesOfATextFile) {
  // CR-LF line ends, a line of tabs, a separator-only line, a line that
  // begins with a blank (a comment), comment lines, the words "eof" and
  // "comment" as values, a last line without a newline.
  const std::string header =
      "x 1\nnumber_of_attributes 2\n0 discrete nominal w range 2\n1 real location r error 1\n";
  // Only "eof 1", "comment 2" and "eof 3" are cases. Were the line with the leading blank read as
  // data, it would add a fourth case with 3 values and an entry in incomplete_data.
  const std::string data =
      "# title\r\n"
      "eof 1\r\n"
      "\t\t\r\n"
      " blank first 9\n"
      "; comment 9\n"
      "comment 2\n"
      "  \n"
      "eof 3";
  database_DS d = read_db(header, data);
  ASSERT_EQ(d->n_data, 3);
  EXPECT_EQ(d->att_info[0]->translations, (std::vector<std::string>{"eof", "comment"}));
  // Each pair is the code of the word and the number: eof is 0 and comment is 1, so the last line
  // gives {0, 3}.
  const float expected[3][2] = {{0, 1}, {1, 2}, {0, 3}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(value_at(d, i, 0), expected[i][0]);
    EXPECT_EQ(value_at(d, i, 1), expected[i][1]);
  }
  EXPECT_TRUE(d->incomplete_data.empty());
}

// A case with too few or too many values stays in the database and is also noted in
// incomplete_data with the number of values found in its line.
TEST_F(DataFileTest, ShortAndLongCasesAreIncomplete) {
  database_DS d = read_db(kHeader, "1,2,a\n3\n4,5,b,extra\n");
  ASSERT_EQ(d->n_data, 3);
  ASSERT_EQ(d->incomplete_data.size(), 2u);
  EXPECT_EQ(d->incomplete_data[0].n_datum, 1);
  EXPECT_EQ(d->incomplete_data[0].datum_length, 1);
  // The count includes the surplus value: 4 are found, though a row has room for 3 attributes.
  EXPECT_EQ(d->incomplete_data[1].datum_length, 4);
  // The short case's missing entries hold defined values and count nowhere.
  EXPECT_EQ(value_at(d, 1, 1), UNKNOWN_REAL_FLOAT);
  // The absent width holds the unknown value but is not counted as missing, unlike a '?' that
  // stands in the data.
  EXPECT_EQ(d->att_info[1]->missing, 0);
  // Cases 0 and 2 are counted. The case that is too long still adds its first three values to the
  // statistics.
  EXPECT_EQ(d->att_info[1]->r_statistics->count, 2);
  EXPECT_EQ(d->att_info[2]->d_statistics->observed, (std::vector<int>{1, 1}));
}

TEST_F(DataFileTest, CaseLimitAndTheClosingMessages) {
  const std::string four = "1,1,a\n2,2,a\n3,3,b\n4,4,b\n";
  // A limit of 10 is not reached by 4 cases and gives the warning, a limit of 3 stops the reading
  // early, and 0 means no limit.
  const struct {
    int max_data;
    int n_data;
    std::string message;
  } cases[] = {
      {10, 4,
       "\nWARNING[1]: read_data found *ONLY* 4 datum in\n            \"" + path("t.db2") +
           "\"\n\n"},
      {3, 3, "ADVISORY[1]: read 3 datum from \n             " + path("t.db2") + "\n"},
      {0, 4, "ADVISORY[1]: read 4 datum from \n             " + path("t.db2") + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_data);
    vandrel_test::CapturedStream screen;
    G_stream = screen.fp();
    // The three reads use the same file names. No limit equals the case count of a database
    // registered before it (3 against 4, and 0 matches none), so each one really reads the file.
    database_DS d = read_db(kHeader, four, c.max_data);
    EXPECT_EQ(d->n_data, c.n_data);
    const std::string text = screen.text();
    EXPECT_NE(text.find("ADVISORY[2]: read 3 attribute defs from"), std::string::npos);
    // The advisory on the attribute definitions comes first, so only the end of the text is
    // compared.
    EXPECT_EQ(text.substr(text.size() - c.message.size()), c.message);
    // G_stream is global and outlives screen, which goes out of scope at the end of each pass.
    G_stream = nullptr;
  }
}

TEST_F(DataFileTest, RelativeNamesArePrintedBehindTheDirectoryPrefix) {
  vandrel_test::CapturedStream screen;
  G_stream = screen.fp();
  database_DS d = create_database();
  d->n_atts = 1;
  int no_error = 0;
  // The attribute is built by hand and read_data is called directly, so no header file is read and
  // the captured text holds the closing message alone.
  d->att_info[0] =
      create_att_DS(0, &no_error, 0, 0, 1, 0, "real", "location", "r", nullptr, nullptr);
  const std::string text = "1\n2\n";
  // The stream reads from the memory of text, so text must live until fclose. Mode "r" does not
  // write to it, which makes the const_cast harmless.
  std::FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  read_data(d, fp, 0, "rel/name.db2", nullptr, nullptr);
  std::fclose(fp);
  EXPECT_EQ(screen.text(), "ADVISORY[1]: read 2 datum from \n             /cwd/rel/name.db2\n");
  free_database_DS(d);
}

TEST_F(DataFileTest, ReadDatabaseFindsOrRereadsARegisteredDatabase) {
  database_DS first = read_db(kHeader, "1,1,a\n2,2,b\n", 2);
  EXPECT_EQ(G_db_list.size(), 1u);
  vandrel_test::CapturedStream screen;
  // Same names and a limit equal to the registered case count: found.
  EXPECT_EQ(read_db(kHeader, "9,9,c\n", 2, nullptr, screen.fp()), first);
  // This is the whole output, so the second call read no data; its case 9,9,c must not show up
  // anywhere.
  EXPECT_EQ(screen.text(), "Skipping a reread of the database\n");
  EXPECT_EQ(first->n_data, 2);
  // A limit of 0 (all cases) matches no registered database.
  database_DS all = read_db(kHeader, "1,1,a\n2,x,b\n3,3,a\n");
  EXPECT_NE(all, first);
  EXPECT_EQ(G_db_list.size(), 2u);
  // The one error is the "x" in the second case. The reread below has to clear it.
  EXPECT_EQ(all->invalid_value_errors.size(), 1u);
  // A reread replaces the cases and the collected errors.
  EXPECT_EQ(read_db(kHeader, "5,5,a\n6,6,a\n7,7,b\n", 3, nullptr, nullptr, 1), all);
  EXPECT_EQ(all->n_data, 3);
  // This width was the refused "x" before; 6 shows that the row was filled anew in the same
  // database object.
  EXPECT_EQ(value_at(all, 1, 1), 6.0f);
  EXPECT_TRUE(all->invalid_value_errors.empty());
  EXPECT_EQ(G_db_list.size(), 2u);
}

TEST_F(DataFileTest, WidenRowsAppendsAColumn) {
  database_DS d = read_db(kHeader, "1,2,a\n3,4,b\n");
  widen_rows(d, -1.0f);
  EXPECT_EQ(d->row_length, 4);
  // The first three columns keep their values, with a and b as codes 0 and 1, and the fill stands
  // at the end of each row.
  const float expected[2][4] = {{1, 2, 0, -1}, {3, 4, 1, -1}};
  for (int i = 0; i < 2; ++i)
    for (int n = 0; n < 4; ++n) EXPECT_EQ(value_at(d, i, n), expected[i][n]);
}

TEST_F(DataFileTest, RowsWidenedManyTimesKeepEveryValueAndCloseUp) {
  // The rows move at the 1st, 2nd and 4th widening (strides 4, 6 and 9:
  // room for half as many values again); after the 5th, one float of
  // spare is left. Each row keeps its values and every appended column its
  // fill, and fit_rows leaves no gap between rows.
  database_DS d = read_db(kHeader, "1,2,a\n3,4,b\n5,6,a\n");
  // From 3 values the stride goes to 4, then to 6 for the fifth value and to 9 for the seventh;
  // the sixth and eighth fit into the spare room. Each column has its own fill, -10 to -14, so
  // that a shifted or swapped column is noticed.
  for (int k = 0; k < 5; ++k) widen_rows(d, -10.0f - float(k));
  EXPECT_EQ(d->row_length, 8);
  EXPECT_EQ(d->row_spare, 1);
  const float first[3][3] = {{1, 2, 0}, {3, 4, 1}, {5, 6, 0}};
  // Runs before and after fit_rows, since closing the gaps moves the rows and must not change what
  // value_at returns.
  const auto check = [&] {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      for (int n = 0; n < 3; ++n) EXPECT_EQ(value_at(d, i, n), first[i][n]);
      for (int k = 0; k < 5; ++k) EXPECT_EQ(value_at(d, i, 3 + k), -10.0f - float(k));
    }
  };
  check();
  fit_rows(d);
  EXPECT_EQ(d->row_spare, 0);
  // 3 rows of 8 values, 24 floats in all, where a stride of 9 would take 27.
  EXPECT_EQ(d->data.size(), 3u * 8u);
  check();
}

// A file without cases ends the program with status 1, whether it is empty or holds only comments
// and blank lines. EXPECT_EXIT runs the statement in a child process, so the test itself goes on.
TEST_F(DataFileDeathTest, StructuralProblemsEndTheRun) {
  const struct {
    const char* data;
    std::string message;
  } cases[] = {
      {"", "\nERROR[1]: no data read by read_data from\n          \"" + path("t.db2") + "\"\n"},
      {"; only\n# comments\n\n", "\nERROR[1]: no data read by read_data from\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT((void)read_db(kHeader, c.data), ::testing::ExitedWithCode(1),
                exact_regex(c.message));
  }
  // A ".db2" or ".dbb" name says its own form; any other name is read in
  // the form last validated, which must be one of the two.
  G_data_file_format = "other";
  const std::string header_file = write_file("t.hd2", kHeader);
  const std::string data_file = write_file("t.dat", "1,1,a\n");
  // Calls read_database directly because the file needs a name with neither of the two known
  // endings, so that G_data_file_format decides.
  const auto read_other = [&] {
    std::FILE* fp = std::fopen(header_file.c_str(), "r");
    (void)read_database(fp, nullptr, data_file.c_str(), header_file.c_str(), 0, 0, nullptr);
  };
  EXPECT_EXIT(read_other(), ::testing::ExitedWithCode(1),
              exact_regex("ERROR: G_data_file_format \"other\" not handled\n"));
}

// Binary data files.

namespace {

// A case is 3 floats, 12 bytes; the dummy attribute takes its place in the row as well. Range 3
// allows the codes 0 to 2.
const char* const kBinaryHeader =
    "x 1\nnumber_of_attributes 3\n"
    "0 real location r error 0.1\n"
    "1 discrete nominal d range 3\n"
    "2 dummy nil z\n";

}  // namespace

TEST_F(DataFileTest, BinaryRoundTrip) {
  G_data_file_format = "binary";
  vandrel_test::CapturedStream screen;
  G_stream = screen.fp();
  // Three cases, row by row. The first argument of binary_data_file below is the case length in
  // bytes, 3 * 4 = 12.
  const std::vector<float> values = {1.25f,    0.0f, 0.0f, UNKNOWN_REAL_FLOAT, 2.0f, 0.0f,
                                     -3.5e30f, 1.0f, 0.0f};
  database_DS d = read_db(kBinaryHeader, vandrel_test::binary_data_file(12, values));
  ASSERT_EQ(d->n_data, 3);
  for (int i = 0; i < 3; ++i)
    for (int n = 0; n < 3; ++n)
      EXPECT_EQ(value_at(d, i, n), values[static_cast<std::size_t>(3 * i + n)]);
  EXPECT_EQ(d->datum_length, (std::vector<int>{3, 3, 3}));
  // A binary file holds codes and no texts, so there is nothing to translate, yet the codes are
  // counted in observed.
  EXPECT_TRUE(d->att_info[1]->translations.empty());
  EXPECT_EQ(d->att_info[1]->d_statistics->observed, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(d->att_info[0]->missing, 1);
  const std::string text = screen.text();
  const std::string advisory =
      "ADVISORY[1]: loaded 3 datum from \n             " + path("t.dbb") + "\n";
  EXPECT_EQ(text.substr(text.size() - advisory.size()), advisory);
}

// In a binary file a code outside the declared range is an error, while a new text in a text file
// extends the range. A code must also be a whole number, so 1.5 is refused although it lies
// between 0 and 2.
TEST_F(DataFileTest, BinaryNonFiniteRealsAndBadCodesAreInputErrors) {
  G_data_file_format = "binary";
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {std::nanf(""), 0.0f,  0.0f, inf,  3.0f, 0.0f,
                                     -inf,          -1.0f, 0.0f, 2.0f, 2.0f, 0.0f,
                                     1.0f,          1.5f,  0.0f};
  database_DS d = read_db(kBinaryHeader, vandrel_test::binary_data_file(12, values));
  ASSERT_EQ(d->n_data, 5);
  EXPECT_EQ(value_at(d, 0, 0), 0.0f);
  // Only the codes 0 of case 0 and 2 of case 3 are counted; the three refused codes are left out.
  EXPECT_EQ(d->att_info[1]->d_statistics->observed, (std::vector<int>{1, 0, 1}));
  // The errors come attribute by attribute, not case by case: datum #1 appears once under r and
  // again under d.
  EXPECT_EQ(db_errors(d),
            "\n**********  Error Messages from Data Base ***********\n\n"
            "ERROR[1]: in datum #0, type = real attribute[ 0] r has\n"
            "           non-number value, nan\n"
            "ERROR[1]: in datum #1, type = real attribute[ 0] r has\n"
            "           non-number value, inf\n"
            "ERROR[1]: in datum #2, type = real attribute[ 0] r has\n"
            "           non-number value, -inf\n"
            "ERROR[1]: in datum #1, type = discrete attribute[ 1] d has\n"
            "           value 3, outside the codes 0 .. 2\n"
            "ERROR[1]: in datum #2, type = discrete attribute[ 1] d has\n"
            "           value -1, outside the codes 0 .. 2\n"
            "ERROR[1]: in datum #4, type = discrete attribute[ 1] d has\n"
            "           value 1.5, outside the codes 0 .. 2\n");
  int n_errors = 0, n_warnings = 0;
  output_messages(d, nullptr, 0, nullptr, nullptr, &n_errors, &n_warnings, ":read");
  // Three real values and three codes; each collected value error counts as one error.
  EXPECT_EQ(n_errors, 6);
}

// One file has the right tag and a wrong case length, the other a tag that differs only in its
// capitals. Both get the same message, which shows the tag and the length as found in the file.
TEST_F(DataFileDeathTest, BinaryHeaderErrors) {
  G_data_file_format = "binary";
  const std::vector<float> row = {1.0f, 0.0f, 0.0f};
  const struct {
    std::string file;
    const char* tag;
    int length;
  } cases[] = {
      {vandrel_test::binary_data_file(16, row), ".db2-bin", 16},
      {vandrel_test::binary_data_file(12, row, ".db2-BIN"), ".db2-BIN", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EXIT((void)read_db(kBinaryHeader, c.file), ::testing::ExitedWithCode(1),
                exact_regex("ERROR: " + path("t.dbb") + ", \n       either \"" + c.tag +
                            "\" is not the correct header string(\".db2-bin\") or\n       " +
                            std::to_string(c.length) + " is not the correct case length (12)\n"));
  }
}

TEST_F(DataFileDeathTest, EveryPrefixOfABinaryFileEndsAsDocumented) {
  G_data_file_format = "binary";
  const std::string file = vandrel_test::binary_data_file(12, {1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 0.0f});
  const std::string name = path("t.dbb");
  const std::string truncated =
      "\nWARNING[1]: read_data found a truncated datum at the end of\n"
      "            \"" +
      name + "\"; ";
  // The header takes 12 bytes and each of the two cases 12 more, so the prefixes run from 0 to the
  // complete 36 bytes.
  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string prefix = file.substr(0, length);
    if (length < 12) {
      EXPECT_EXIT((void)read_db(kBinaryHeader, prefix), ::testing::ExitedWithCode(1),
                  "is not the correct header string");
    } else if (length < 24) {
      // Exactly 12 bytes are a whole header without data, which gives the error alone. From 13 to
      // 23 bytes the warning about the truncated case comes first.
      const std::string message = (length > 12 ? truncated + "0 whole datum read\n\n" : "") +
                                  "\nERROR[1]: no data read by read_data from\n";
      // EXPECT_EXIT looks only at stderr, so the warning must be sent there to be matched. The
      // assignment takes place in the child process and leaves G_stream of the test as it was.
      EXPECT_EXIT(
          {
            G_stream = stderr;
            (void)read_db(kBinaryHeader, prefix);
          },
          ::testing::ExitedWithCode(1), exact_regex(message));
    } else {
      vandrel_test::CapturedStream screen;
      G_stream = screen.fp();
      database_DS d = read_db(kBinaryHeader, prefix);
      // With 30 bytes, 18 follow the header: one whole case is kept, and the 6 bytes left over
      // cause the warning. At 24 and 36 bytes nothing is left over and the warning must be absent.
      const int whole = static_cast<int>((length - 12) / 12);
      EXPECT_EQ(d->n_data, whole);
      const bool partial = (length - 12) % 12 != 0;
      EXPECT_EQ(screen.text().find(truncated + std::to_string(whole) + " whole datum read\n\n") !=
                    std::string::npos,
                partial);
      G_stream = nullptr;
      // A read with limit 0 matches no registered database, so each pass appends a new one. It is
      // taken off the list before it is freed, or the next lookup would go through a dangling
      // pointer.
      G_db_list.pop_back();
      free_database_DS(d);
    }
  }
}
