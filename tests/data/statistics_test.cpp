// Tests of the attribute statistics and what they flag: counts, range,
// mean and variance (divisor count), missing values, the error advisory,
// unused value codes, single-valued attributes, and the printed tables.
#include "data/statistics.h"

#include <gtest/gtest.h>

#include "data_fixture.h"

using namespace vandrel;

namespace {

using StatisticsTest = vandrel_test::DataTest;

// A header of one attribute definition line.
std::string one_attribute(const std::string& definition) {
  // The number 0 is added here, so callers pass only the part after it and find the result in
  // att_info[0].
  return "x 1\nnumber_of_attributes 1\n0 " + definition + "\n";
}

}  // namespace

TEST_F(StatisticsTest, RealStatisticsOfKnownValues) {
  // Known values 1, 2, 3, 6: mean 3, variance (4 + 1 + 0 + 9) / 4 = 3.5.
  database_DS d = read_db(one_attribute("real location r error 0.01"), "1\n2\n?\n3\n6\n");
  // Five rows are read but the one with the question mark is unknown. It goes into missing and
  // stays out of count, mean and variance.
  const real_stats* s = d->att_info[0]->r_statistics;
  EXPECT_EQ(s->count, 4);
  EXPECT_EQ(s->mn, 1.0f);
  EXPECT_EQ(s->mx, 6.0f);
  EXPECT_EQ(s->mean, 3.0f);
  // An exact comparison works because 3.5 has an exact float form.
  EXPECT_EQ(s->var, 3.5f);
  EXPECT_EQ(d->att_info[0]->missing, 1);
  EXPECT_EQ(d->att_info[0]->warnings_and_errors->single_valued_warning, "");
}

TEST_F(StatisticsTest, SingleValuedRealAttributes) {
  // Two ways to be single-valued: three equal values, and no known value at all, where the count
  // is 0.
  const struct {
    const char* data;
    int count;
  } cases[] = {{"4\n4\n4\n", 3}, {"?\n?\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    database_DS d = read_db(one_attribute("real location r error 0.01"), c.data);
    const att* a = d->att_info[0];
    EXPECT_EQ(a->r_statistics->count, c.count);
    EXPECT_EQ(a->warnings_and_errors->single_valued_warning, "true");
    if (c.count == 0) {
      // With nothing known there is no maximum to find, so it must come out as 0 and not as a
      // starting value of the search.
      EXPECT_EQ(a->r_statistics->mx, 0.0f);
    }
    // The database is taken off the global list before it is freed, or the list would keep a
    // pointer to freed memory. Each round must leave the list as it found it.
    G_db_list.pop_back();
    free_database_DS(d);
  }
}

TEST_F(StatisticsTest, ErrorAboveATenthOfTheRangeIsAdvised) {
  // The values run from 0 to 10, so the range is 10. An error of 2 is 20% and is advised; an error
  // of 1 is exactly a tenth and is not, so the comparison must be strict.
  const std::string data = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  const struct {
    const char* error;
    const char* advisory;
  } cases[] = {
      {"2",
       "ADVISORY[2]: attribute[ 0] r, the error 2.000000 is 20% \n"
       "             of the range 10.000000.\n"},
      {"1", ""},  // exactly a tenth
      {"0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    vandrel_test::CapturedStream screen;
    database_DS d = read_db(one_attribute(std::string("real location r error ") + c.error), data, 0,
                            nullptr, screen.fp());
    EXPECT_EQ(screen.text(), c.advisory);
    G_db_list.pop_back();
    free_database_DS(d);
  }
}

TEST_F(StatisticsTest, DiscreteCountsUnusedCodesAndSingleValues) {
  // Binary input lets the codes be given directly, including gaps that text values, numbered as
  // they appear, wouldn't produce.
  G_data_file_format = "binary";
  // The position in observed is the code. In the third case four codes are unused, but the list
  // stays empty: a single-valued attribute gets only that warning.
  const struct {
    std::vector<float> codes;
    std::vector<int> observed;
    std::vector<float> unused;
    const char* single_valued;
  } cases[] = {
      {{0, 1, 2, 1}, {1, 2, 1, 0, 0}, {3, 4}, ""},
      {{0, 1, 4, 4}, {1, 1, 0, 0, 2}, {2, 3}, ""},
      {{3, 3, 3}, {0, 0, 0, 3, 0}, {}, "true"},
      {{0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codes.size());
    database_DS d = read_db(one_attribute("discrete nominal d range 5"),
                            vandrel_test::binary_data_file(4, c.codes));
    const att* a = d->att_info[0];
    EXPECT_EQ(a->d_statistics->observed, c.observed);
    EXPECT_EQ(a->warnings_and_errors->unused_translators_warning, c.unused);
    EXPECT_EQ(a->warnings_and_errors->single_valued_warning, c.single_valued);
    EXPECT_EQ(a->missing, 0);
    G_db_list.pop_back();
    free_database_DS(d);
  }
}

TEST_F(StatisticsTest, CodesWithoutACountSlotAreSkipped) {
  // Rows changed after reading (as a faulty caller might) must not index
  // the count array out of bounds.
  database_DS d = read_db(one_attribute("discrete nominal d range 2"), "a\nb\na\n");
  // For a range of 2 only codes 0 and 1 have a slot. 7 lies above them and -3 below, so both ends
  // of the check are tried.
  datum_row(d, 1)[0] = 7.0f;
  datum_row(d, 2)[0] = -3.0f;
  find_discrete_stats(d, 0);
  // The counts start again from zero, so only row 0 is left, with code 0. One code in use also
  // makes the attribute single-valued, although three rows are present.
  EXPECT_EQ(d->att_info[0]->d_statistics->observed, (std::vector<int>{1, 0}));
  EXPECT_EQ(d->att_info[0]->warnings_and_errors->single_valued_warning, "true");
}

TEST_F(StatisticsTest, PrintsTranslationsAndRealStatistics) {
  // One attribute of each kind: the discrete one gets a translation table, the real one a
  // statistics line, and the dummy doesn't appear in the output.
  const std::string header =
      "x 1\nnumber_of_attributes 3\n"
      "0 discrete nominal colour range 3\n"
      "1 real location size error 0.01\n"
      "2 dummy nil z\n";
  vandrel_test::CapturedStream log, screen;
  database_DS d =
      read_db(header, "red 1 a\nblue 2 b\nred 4 c\ngreen 5 d\n", 0, log.fp(), screen.fp());
  (void)d;
  // Codes are given in order of first appearance: red 0, blue 1, green 2, printed two to a line
  // with their counts. The sizes 1, 2, 4 and 5 have mean 3 and variance (4 + 1 + 1 + 4) / 4 = 2.5.
  const std::string expected =
      "ADVISORY[2]: data_file_format settings:\n"
      "             separator_char = ' ', comment_char = ';',\n"
      "             unknown_token='?'\n"
      "ADVISORY[1]: discrete translations [ (internal external):count ... ] built \n"
      "             from input data --\n"
      "\n\n             Attribute[ 0]     colour\n"
      "            -------------------------------------------------------------\n"
      "\n             (0 )    2 x red           \t"
      " (1 )    1 x blue          \t "
      "\n             (2 )    1 x green         \t"
      "\n"
      "ADVISORY[1]: real statistics [ min < (mean : variance) < max ] built \n"
      "             from input data --\n"
      "\n             Attribute[ 1]     size\n             ["
      "  1.0000e+00 < (  3.0000e+00 : 2.5000e+00 ) <  5.0000e+00 ]\n\n";
  EXPECT_EQ(log.text(), expected);
  EXPECT_EQ(screen.text(), expected);
}

TEST_F(StatisticsTest, NothingIsPrintedWithoutALog) {
  // The tables depend on the log stream, so a screen alone doesn't bring them out. The second
  // value, blue, doesn't fit the declared range of 1, and that advisory still reaches the screen.
  vandrel_test::CapturedStream screen;
  (void)read_db(one_attribute("discrete nominal colour range 1"), "red\nblue\n", 0, nullptr,
                screen.fp());
  // Only the range advisory of the translation, no tables.
  EXPECT_EQ(screen.text(),
            "ADVISORY[2]: for attribute[ 0] colour range increased to 2,\n"
            "             for value 1 -- translator (1 blue).\n");
}
