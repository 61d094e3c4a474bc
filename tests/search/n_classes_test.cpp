// tests/search/n_classes_test.cpp -- the tail table and its asymptotic
// extension, the fit to the upper end of the scores, and the draw of J.
#include "search/n_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/random.h"
#include "search/trials.h"

using namespace vandrel;

namespace {

// Trial records on the stack; only j_in and ln_p matter here.
struct TrialTable {
  explicit TrialTable(const std::vector<search_try>& records) : trials(records) {
    for (search_try& t : trials) pointers.push_back(&t);
  }
  const search_try_DS* data() const { return pointers.data(); }
  int size() const { return static_cast<int>(pointers.size()); }
  std::vector<search_try> trials;
  std::vector<search_try_DS> pointers;
};

search_try with_j(int j_in) {
  search_try t;
  t.j_in = j_in;
  return t;
}

search_try with_ln_p(double ln_p) {
  search_try t;
  t.ln_p = ln_p;
  return t;
}

}  // namespace

TEST(CutWhereAbove, TableAndTail) {
  // 0.1 lies between the rows (0.1151, 1.2) and (0.0968, 1.3):
  // 1.3 - 0.1 (0.0968 - 0.1) / (0.0968 - 0.1151) = 1.28251.
  // 0.001 is below the table: sqrt(2) * erfc^-1(0.002) = 3.0902 exactly; the
  // four-term series lands about 0.002 off it.
  const struct { double percent; double z; double tolerance; } cases[] = {
      {0.5, 0.0, 0.0},          // the first row itself
      {0.0228, 2.0, 1e-6},      // a row hit exactly (float table values)
      {0.1, 1.28251, 1e-4},     // interpolated
      {0.001, 3.0902, 0.005},   // asymptotic inverse
      {1.0, 3.0 * std::sqrt(2.0), 1e-6},  // area 2: 2^2 >= 3 gives z = 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_NEAR(c.z, cut_where_above(c.percent), c.tolerance);
  }
}

TEST(Interpolate, OutsideTheTableIsMinusOne) {
  EXPECT_EQ(-1.0, interpolate(cut_where_above_table, CUT_WHERE_ABOVE_TABLE_LEN, 0.6));
  EXPECT_EQ(-1.0, interpolate(cut_where_above_table, CUT_WHERE_ABOVE_TABLE_LEN, 0.0018));
  EXPECT_FLOAT_EQ(2.9f, static_cast<float>(interpolate(cut_where_above_table,
                                                       CUT_WHERE_ABOVE_TABLE_LEN, double(0.0019f))));
}

TEST(InverseErfc, SolvesErfcForSmallAreas) {
  // Checked against the library erfc: the series is asymptotic, so the
  // relative error of erfc(z) shrinks as the area does.
  const struct { double area; double rel_tolerance; } cases[] = {
      {0.002, 0.02}, {1e-4, 0.005}, {1e-8, 0.001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    const double z = inverse_erfc(c.area);
    EXPECT_NEAR(1.0, std::erfc(z) / c.area, c.rel_tolerance);
  }
  EXPECT_EQ(3.0, inverse_erfc(1.75));  // 1.75^2 = 3.0625
  EXPECT_EQ(3.0, inverse_erfc(2.0));
}

TEST(InverseErfc, AreaWithoutRealStepEnds) {
  // An area of 1.2 makes the first step the root of a negative number; the
  // iteration must end (with no real value) instead of looping.
  EXPECT_TRUE(std::isnan(inverse_erfc(1.2)));
}

TEST(TypicalBest, OneSampleIsThreeRootTwoSigmaAbove) {
  EXPECT_NEAR(10.0 + 3.0 * std::sqrt(2.0) * 2.0, typical_best(1, 10.0, 2.0), 1e-5);
  // Two samples: the median cut, z = 0.
  EXPECT_EQ(-4.0, typical_best(2, -4.0, 3.0));
}

TEST(Moments, AverageVarianceSigma) {
  const float three[] = {1.0f, 2.0f, 6.0f};  // mean 3, sum of squares 4 + 1 + 9 = 14
  EXPECT_DOUBLE_EQ(3.0, average(three, 3));
  EXPECT_DOUBLE_EQ(7.0, variance(three, 3, 3.0));  // 14 / (3 - 1)
  EXPECT_DOUBLE_EQ(std::sqrt(7.0), sigma(three, 3, 3.0));
  const float one[] = {5.0f};
  EXPECT_EQ(0.0, variance(one, 1, 5.0));
  EXPECT_EQ(0.0, sigma(one, 1, 5.0));
  EXPECT_EQ(0.0, variance(one, 0, 0.0));
}

TEST(MomentsDeathTest, AverageOfNothingAborts) {
  const float none[] = {0.0f};
  EXPECT_DEATH(static_cast<void>(average(none, 0)),
               "ERROR: average called for a zero length list!");
}

TEST(UpperEndNormalFit, FewTrialsUseAllScores) {
  const TrialTable table({with_ln_p(-10.0), with_ln_p(-14.0), with_ln_p(-12.0)});
  seed_random(3);
  float avg = 0.0f;
  float sd = 0.0f;
  upper_end_normal_fit(table.data(), table.size(), &avg, &sd);
  EXPECT_FLOAT_EQ(-12.0f, avg);  // (-10 - 14 - 12) / 3
  EXPECT_FLOAT_EQ(2.0f, sd);     // sqrt((4 + 4 + 0) / 2)
}

TEST(UpperEndNormalFit, SevenTrialsUseMaximaOfThreePairs) {
  // Six scores near -100 and one outlier at 0. A seed is chosen for which
  // the shuffle puts the outlier last, where it must be left out.
  const std::vector<float> scores = {-100.0f, -104.0f, -101.0f, 0.0f, -103.0f, -106.0f, -102.0f};
  std::vector<search_try> records;
  for (float s : scores) records.push_back(with_ln_p(double(s)));
  const TrialTable table(records);
  unsigned int seed = 1;
  std::vector<float> shuffled;
  for (;; ++seed) {
    shuffled = scores;
    seed_random(seed);
    randomize_list(shuffled.data(), 7);
    if (shuffled[6] == 0.0f) break;
  }
  // Expected moments of the pair maxima, worked out here independently.
  double maxima[3];
  for (int k = 0; k < 3; ++k) maxima[k] = double(std::max(shuffled[2 * k], shuffled[2 * k + 1]));
  const double m = (maxima[0] + maxima[1] + maxima[2]) / 3.0;
  double ss = 0.0;
  for (double x : maxima) ss += (x - m) * (x - m);
  const double s = std::sqrt(ss / 2.0);

  seed_random(seed);
  float avg = 0.0f;
  float sd = 0.0f;
  upper_end_normal_fit(table.data(), table.size(), &avg, &sd);
  // Tolerance: the moments are rounded to single precision on the way.
  EXPECT_NEAR(m - 0.6969696969696969 * s, double(avg), 1e-4);
  EXPECT_NEAR(s / 0.825, double(sd), 1e-4);
  EXPECT_LT(avg, -99.0f);  // the outlier did not enter
}

TEST(RandomJFromLnNormal, OneTrialOfFiveExplainsAndDrawsAroundFive) {
  const TrialTable table({with_j(5)});
  std::string explain;
  // Spread ln(1 + 1.5 / 5) = 0.2624: exp(ln 5 -+ 0.2624) = 5 / 1.3, 5 * 1.3.
  EXPECT_EQ(0, random_j_from_ln_normal(1, table.data(), 50, 1, &explain));
  EXPECT_EQ("randomly from a log_normal [M-S, M, M+S] = \n [3.8, 5.0, 6.5]", explain);

  seed_random(11);
  int near_five = 0;
  for (int i = 0; i < 1000; ++i) {
    const int j = random_j_from_ln_normal(1, table.data(), 50, 0, nullptr);
    ASSERT_GE(j, 1);
    ASSERT_LE(j, 50);
    if (j >= 4 && j <= 7) ++near_five;
  }
  // ceil(J) lands in 4 .. 7 when J is in (3, 7], within about 1.95 sigma
  // below and 1.28 sigma above ln 5: about 87 % of draws.
  EXPECT_GT(near_five, 800);
}

TEST(RandomJFromLnNormal, EntriesOfZeroCountAsOne) {
  // ln(max(1, 0)) = 0: mean J 1, spread ln(2.5), so the range is 1/2.5 .. 2.5
  // and the draws stay numbers.
  const TrialTable table({with_j(0), with_j(-3)});
  std::string explain;
  EXPECT_EQ(0, random_j_from_ln_normal(2, table.data(), 20, 1, &explain));
  EXPECT_EQ("randomly from a log_normal [M-S, M, M+S] = \n [0.4, 1.0, 2.5]", explain);
  seed_random(5);
  int above_one = 0;
  for (int i = 0; i < 200; ++i) {
    const int j = random_j_from_ln_normal(2, table.data(), 20, 0, nullptr);
    ASSERT_GE(j, 1);
    ASSERT_LE(j, 20);
    if (j > 1) ++above_one;
  }
  EXPECT_GT(above_one, 50);
}

TEST(RandomJFromLnNormal, LimitsAndNoTrials) {
  const TrialTable big({with_j(1000)});
  seed_random(2);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(3, random_j_from_ln_normal(1, big.data(), 3, 0, nullptr));

  std::string explain;
  EXPECT_EQ(2, random_j_from_ln_normal(0, nullptr, 10, 0, nullptr));
  EXPECT_EQ(1, random_j_from_ln_normal(0, nullptr, 1, 0, nullptr));
  EXPECT_EQ(0, random_j_from_ln_normal(0, nullptr, 10, 1, &explain));
  EXPECT_EQ("as 2, since no trial has been recorded yet", explain);
}

TEST(RandomJFromLnNormal, UsesOnlyTheBestTen) {
  // Ten trials of J 4 ranked first, then one of J 400 that must not count:
  // the spread stays at its floor ln(1 + 1.5 / 4) and the mean at 4.
  std::vector<search_try> records(10, with_j(4));
  records.push_back(with_j(400));
  const TrialTable table(records);
  std::string explain;
  EXPECT_EQ(0, random_j_from_ln_normal(11, table.data(), 500, 1, &explain));
  // 4 / 1.375 = 2.909, 4 * 1.375 = 5.5
  EXPECT_EQ("randomly from a log_normal [M-S, M, M+S] = \n [2.9, 4.0, 5.5]", explain);
}

TEST(ReportEstimates, Table) {
  EXPECT_EQ(5, min_n_peaks(1, 9));   // round(4.5)
  EXPECT_EQ(0, min_n_peaks(0, 0));
  EXPECT_EQ(3, min_n_peaks(2, 10));  // round(3.33)
  EXPECT_DOUBLE_EQ(75.0, avg_time_till_improve(100, 3));
  EXPECT_DOUBLE_EQ(-8.0, ln_avg_p(-10.0, 2.0));
  EXPECT_NEAR(-4.0 + 3.0 * std::sqrt(2.0) * 2.0, min_best_peak(1, -4.0, 2.0), 1e-5);

  const struct { int time; int min_n_peak; int seen; int expected; } best_times[] = {
      {100, 5, 10, 0},    // every estimated peak already seen
      {100, 10, 10, 0},
      {100, 30, 10, 200}, // 100 * (30 - 10) / 10
      {100, 15, 10, 50},
      {100, 5, 0, 0},     // nothing seen yet: no estimate
  };
  for (const auto& c : best_times) {
    SCOPED_TRACE(c.min_n_peak);
    EXPECT_EQ(c.expected, min_time_till_best(c.time, c.min_n_peak, c.seen));
  }

  // cut(1/10) = 1.28251 (above); cut(1/5) between (0.2119, 0.8) and
  // (0.1841, 0.9): 0.9 - 0.1 (0.1841 - 0.2) / (0.1841 - 0.2119) = 0.842806.
  EXPECT_NEAR((1.28251 - 0.842806) * 2.0, next_best_delta(5, 2.0), 1e-4);
  EXPECT_DOUBLE_EQ(next_best_delta(5, 2.0), avg_improve_delta_ln_p(5, 2.0));
}
