// tests/terms/numeric_test.cpp -- the validating conversions, the cut-offs of
// exp and log, log Gamma, and the moments.
#include "terms/numeric.h"

#include <gtest/gtest.h>

#include <cmath>

#include "frame/vandrel.h"
#include "test_support.h"

using namespace vandrel;

TEST(NumericConversion, AtoiAcceptsOnlyWholeIntegers) {
  const struct {
    const char* text;
    int integer_p;
    int value;
  } cases[] = {
      {"-7", 1, -7}, {"+5", 1, 5}, {"0", 1, 0}, {"2147483647", 1, 2147483647},
      {"", 0, 0}, {"12a", 0, 0}, {"1-2", 0, 0}, {"-", 0, 0}, {"+", 0, 0}, {"--5", 0, 0},
      {" 3", 0, 0}, {"3 ", 0, 0}, {"1.0", 0, 0}, {"2147483648", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int integer_p = -1;
    EXPECT_EQ(c.value, atoi_p(c.text, &integer_p));
    EXPECT_EQ(c.integer_p, integer_p);
  }
}

TEST(NumericConversion, AtofAcceptsOnlyWholeNumbers) {
  const struct {
    const char* text;
    int float_p;
    double value;
  } cases[] = {
      {"1.5e3", 1, 1500.0}, {"-7", 1, -7.0}, {"+5", 1, 5.0}, {".5", 1, 0.5}, {"2.", 1, 2.0},
      {"1E-2", 1, 0.01}, {"1e39", 1, 1e39},  // beyond a float, still a double
      {"", 0, 0.0}, {".", 0, 0.0}, {"-", 0, 0.0}, {"+", 0, 0.0}, {"e", 0, 0.0},
      {"1-2", 0, 0.0}, {"1,5", 0, 0.0}, {"1e", 0, 0.0}, {"1e400", 0, 0.0}, {"nan", 0, 0.0},
      {"inf", 0, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int float_p = -1;
    EXPECT_EQ(c.value, atof_p(c.text, &float_p));
    EXPECT_EQ(c.float_p, float_p);
  }
}

TEST(NumericCutOffs, SafeExpAndSafeLog) {
  // Cut-offs: log(DBL_MAX / 2) + log 2 - 1e-5 = 709.782702893384,
  // log(DBL_MIN) + 1e-5 = -708.3964085322641, log(1.70141175e38) + log 2 - 1e-5
  // = 88.72282906194683 (worked out separately in double precision).
  EXPECT_EQ(1.7976931348623157e+308, safe_exp(800.0));
  EXPECT_EQ(1.7976931348623157e+308, safe_exp(709.7828));
  EXPECT_EQ(std::exp(709.78), safe_exp(709.78));
  EXPECT_EQ(0.0, safe_exp(-800.0));
  EXPECT_EQ(0.0, safe_exp(-708.3965));
  EXPECT_EQ(std::exp(-708.39), safe_exp(-708.39));
  EXPECT_EQ(1.0, safe_exp(0.0));

  const struct {
    double x;
    double log_x;
  } logs[] = {{0.0, 0.0}, {-1.0, 0.0}, {1e-39, 0.0}, {1.1754944e-38, 0.0},
              {1.0, 0.0}, {std::exp(2.0), 2.0}, {1e39, 88.72282906194683},
              {3.4028235e+38, 88.72282906194683}};
  for (const auto& c : logs) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(c.log_x, safe_log(c.x), 1e-13);  // a few ulps of the library log
  }
  EXPECT_LT(safe_log(3.4e38), 88.72282906194683);  // just below the cut-off: the true log
}

TEST(NumericLogGamma, FollowsTheSeriesAndTheRecurrence) {
  EXPECT_EQ(0.0, log_gamma(1.0, 0));
  EXPECT_EQ(0.0, log_gamma(2.0, 0));
  // The series at x + 3 and the recurrence, worked out separately:
  // log_gamma(0.5) = series(3.5) - log(0.5 * 1.5 * 2.5) = 0.5723636571151065
  // (the exact log sqrt(pi) is 0.5723649429); log_gamma(3) = series(6) - log 60
  // = 0.6931470905372388 (log 2 = 0.6931471806); series(10) = 12.801827472991361.
  EXPECT_NEAR(0.5723636571151065, log_gamma(0.5, 0), 1e-14);
  EXPECT_NEAR(-1.1447273142302130, -2.0 * log_gamma(0.5, 0), 1e-14);
  EXPECT_NEAR(0.6931470905372388, log_gamma(3.0, 0), 1e-14);
  EXPECT_NEAR(12.801827472991361, log_gamma(10.0, 0), 1e-13);
  EXPECT_NEAR(std::lgamma(100.5), log_gamma(100.5, 0), 1e-11);  // series is near exact there
}

TEST(NumericLogGamma, NonPositiveArgumentsPrintAndGiveZero) {
  const struct {
    double x;
    const char* msg;
  } cases[] = {{0.0, "Attempted to take log_gamma    0.000000000000000\n"},
               {-1.5, "Attempted to take log_gamma   -1.500000000000000\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    vandrel_test::CapturedStderr err;
    EXPECT_EQ(0.0, log_gamma(c.x, 0));
    EXPECT_EQ(c.msg, err.text());
  }
}

TEST(NumericMoments, MeanAndVarianceDivideByCount) {
  const double values[] = {1.0, 2.0, 3.0, 6.0};
  double mean = 0.0, variance = 0.0;
  mean_and_variance(values, 4, &mean, &variance);
  EXPECT_EQ(3.0, mean);
  EXPECT_EQ(3.5, variance);  // (4 + 1 + 0 + 9) / 4
}

TEST(NumericMoments, CentralMeasuresWeighCasesAndSkipUnknowns) {
  // Three attributes per row; attribute 1 is measured. Row 2 is unknown,
  // row 3 has weight 0 and must not count.
  const float u = UNKNOWN_REAL_FLOAT;
  const float data[] = {0, 1.0f, 0, 0, 3.0f, 0, 0, u, 0, 0, 100.0f, 0};
  const float wts[] = {1.0f, 3.0f, 0.5f, 0.0f};
  float unknown, known, mean, variance, skew, kurt;
  central_measures_x(data, 3, 4, 1, wts, 2.0, &unknown, &known, &mean, &variance, &skew, &kurt);
  EXPECT_FLOAT_EQ(0.5f, unknown);
  EXPECT_FLOAT_EQ(4.0f, known);
  EXPECT_FLOAT_EQ(2.5f, mean);       // (1 * 1 + 3 * 3) / 4
  EXPECT_FLOAT_EQ(0.75f, variance);  // (1 * 2.25 + 3 * 0.25) / 4
  EXPECT_EQ(0.0f, skew);
  EXPECT_EQ(0.0f, kurt);

  // One known case: its value, variance 0.
  const float one_wts[] = {0.0f, 2.0f, 1.0f, 0.0f};
  central_measures_x(data, 3, 4, 1, one_wts, 0.0, &unknown, &known, &mean, &variance, &skew, &kurt);
  EXPECT_FLOAT_EQ(3.0f, mean);
  EXPECT_EQ(0.0f, variance);

  // Nothing known: every moment is the most negative float.
  const float none_wts[] = {0.0f, 0.0f, 1.0f, 0.0f};
  central_measures_x(data, 3, 4, 1, none_wts, 0.0, &unknown, &known, &mean, &variance, &skew, &kurt);
  EXPECT_EQ(0.0f, known);
  EXPECT_EQ(-3.4028235e+38f, mean);
  EXPECT_EQ(-3.4028235e+38f, variance);
  EXPECT_EQ(-3.4028235e+38f, skew);
}
