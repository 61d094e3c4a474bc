// tests/terms/single_normal_cm_test.cpp -- the single normal term with
// missing values on a hand-built database. Expected values come from a short
// Python script that repeats each formula with the same 32-bit roundings
// (struct.pack('f')) and its own log Gamma series; its outputs are quoted
// where they are used.
#include "terms/single_normal_cm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/term_params.h"
#include "term_fixture.h"

using namespace vandrel;
using vandrel_test::TermWorld;

namespace {

// Stands for a missing value, both in the rows of the database and in a datum that is scored
// directly.
constexpr float M = UNKNOWN_REAL_FLOAT;

TEST(SnCmPriorsTest, KnownPriorAndFaultyText) {
  // 80 known values among 100 cases: (0.5 + 80) / (1 + 100) = 0.797029674
  TermWorld world;
  const int a = world.add_real("weight", 1.0f, 0.0f, 4.0f, 2.0f, 1);
  // The count and n_data are set by hand with no rows behind them; they must be in place before
  // the priors are built, because known_prior is computed from them.
  world.stats(a).count = 80;
  world.db()->n_data = 100;
  const priors_DS p = build_sn_cm_priors(world.db(), world.attribute(a));
  EXPECT_FLOAT_EQ(0.797029674f, p->known_prior);
  // error 1 over a range of 4: sigma_min = sigma_max = 5
  EXPECT_EQ(5.0f, p->sigma_max);
  // Five errors, 5 x 1, exceed half the range, 4 / 2, so the lower and upper sigma bounds meet at
  // 5. The two literals join into one string, so a single message with an inner line break is
  // expected.
  const std::vector<std::string> faulty{
      "          single_normal_cm is faulty due to large error-to-range\n"
      "          ratio on sigma priors.\n"};
  EXPECT_EQ(faulty, world.diagnostics(a).model_expander_errors);
  // Priors built by a direct call belong to the test and are released here. The checks above are
  // non-fatal, so this line is reached even when one of them fails.
  free_priors_DS(p);
}

// Attribute 0: real, error 0.1, global statistics mn 2, mx 6, mean 3.5,
// 3 known values among 5 cases; the class's cases are 2, ?, 3, 5, ? with
// weights 1, 1, 0.5, 0.5, 0.25 (class weight 3.25, known weight 2).
// Attribute 1 is a second real attribute.
class SingleNormalCmTest : public ::testing::Test {
 protected:
  // The count and the rows must be set before the builder runs, since it fixes the known prior as
  // (0.5 + 3) / (1 + 5) from 3 known values among 5 cases.
  void SetUp() override {
    const int a = world.add_real("weight", 0.1f, 2.0f, 6.0f, 3.5f, 1);
    world.stats(a).count = 3;
    world.add_real("length", 0.5f, 0.0f, 20.0f, 9.0f, 0);
    world.set_rows({{2.0f, 0.0f}, {M, 0.0f}, {3.0f, 0.0f}, {5.0f, 0.0f}, {M, 0.0f}});
    t = world.add_term("single_normal_cm", {0.0f});
    single_normal_cm_model_term_builder(world.model_ptr(), t, 0);
    ASSERT_NE(t->tparm, nullptr);
  }
  // The class weight is passed separately and must agree with the weights: wts sums to 3.25, of
  // which the known values 2, 3 and 5 hold 1 + 0.5 + 0.5 = 2.
  void update(new_term_params* tparm, const std::vector<float>& weights, float class_wt) {
    world.prepare_update(tparm, weights, class_wt);
    single_normal_cm_update_params(tparm, 0);
  }
  TermWorld world;
  term_DS t = nullptr;
  std::vector<float> wts{1.0f, 1.0f, 0.5f, 0.5f, 0.25f};
};

// Half the range is 2e30 and its square 4e60, far above the largest float of about 3.4e38. Five
// errors are only 5e28, well below half the range, so the error-to-range message must not appear
// as well.
TEST(SnCmPriorsTest, ScaleBeyondSinglePrecisionIsFaulty) {
  // range 4e30: mean_sigma 2e30, whose square overflows a float
  TermWorld world;
  const int a = world.add_real("weight", 1e28f, -2e30f, 2e30f, 0.0f, 1);
  world.stats(a).count = 80;
  world.db()->n_data = 100;
  const priors_DS p = build_sn_cm_priors(world.db(), world.attribute(a));
  const std::vector<std::string> faulty{
      "          single_normal_cm is faulty due to a range or error\n"
      "          beyond single precision on sigma priors.\n"};
  EXPECT_EQ(faulty, world.diagnostics(a).model_expander_errors);
  free_priors_DS(p);
}

TEST_F(SingleNormalCmTest, BuilderSetsPriorFields) {
  const new_term_params* tp = t->tparm;
  EXPECT_EQ(SN_CM, tp->tppt);
  EXPECT_EQ(0, tp->n_att);
  const sn_cm_param& p = tp->sn_cm;
  // script: (0.5 + 3) / 6 = 0.583333313; mean_sigma 2, mean_var 4,
  // prior_sigmas_term -2.05950212, sigma_min^2 0.25, sigma_max^2 4
  EXPECT_FLOAT_EQ(0.583333313f, p.prior_known_prior);
  EXPECT_EQ(3.5f, p.prior_mean_mean);
  EXPECT_EQ(2.0f, p.prior_mean_sigma);
  EXPECT_EQ(4.0f, p.prior_mean_var);
  // -1.5 log 2 - log log(sigma_max / sigma_min) - log mean_sigma, with sigmas 2 and 0.5: -1.0397 -
  // 0.3266 - 0.6931 = -2.0595.
  EXPECT_FLOAT_EQ(-2.05950212f, p.prior_sigmas_term);
  // sigma_min is five errors, 5 x 0.1 = 0.5, and sigma_max half the range, 4 / 2 = 2; the record
  // holds their squares.
  EXPECT_EQ(0.25f, p.prior_sigma_min_2);
  EXPECT_EQ(4.0f, p.prior_sigma_max_2);
  EXPECT_EQ(0.0f, p.known_wt);
  // A fatal check, because the next one dereferences the pointer. The priors stay with the model
  // here, so the test does not free them.
  ASSERT_NE(nullptr, world.model_ptr()->priors[0]);
  EXPECT_EQ(p.prior_known_prior, world.model_ptr()->priors[0]->known_prior);
  EXPECT_TRUE(world.diagnostics(0).model_expander_warnings.empty());
  EXPECT_TRUE(world.diagnostics(0).model_expander_errors.empty());
}

TEST_F(SingleNormalCmTest, UpdateEstimatesAndApproximations) {
  new_term_params* tp = t->tparm;
  update(tp, wts, 3.25f);
  const sn_cm_param& p = tp->sn_cm;
  // script: known 2, weighted mean 3, variance 1.5; known_prob
  // (0.583333313 + 2) / 4.25 = 0.607843161, logs -0.497838438 and -0.93609333
  EXPECT_EQ(2.0f, p.known_wt);
  // (1 x 2 + 0.5 x 3 + 0.5 x 5) / 2 = 3, and the variance is (1 x 1 + 0.5 x 0 + 0.5 x 4) / 2 =
  // 1.5. Both divide by the known weight 2, not by the class weight 3.25.
  EXPECT_FLOAT_EQ(3.0f, p.weighted_mean);
  EXPECT_FLOAT_EQ(1.5f, p.weighted_var);
  EXPECT_FLOAT_EQ(0.607843161f, p.known_prob);
  EXPECT_FLOAT_EQ(-0.497838438f, p.known_log_prob);
  EXPECT_FLOAT_EQ(-0.93609333f, p.unknown_log_prob);
  // script: mean 3.04411769, variance 1.14705884, sigma 1.07100832,
  // log_variance 0.137201145, inv_variance 0.871794879
  EXPECT_FLOAT_EQ(3.04411769f, p.mean);
  EXPECT_FLOAT_EQ(1.14705884f, p.variance);
  EXPECT_FLOAT_EQ(1.07100832f, p.sigma);
  EXPECT_FLOAT_EQ(0.137201145f, p.log_variance);
  EXPECT_FLOAT_EQ(0.871794879f, p.inv_variance);

  // script, w_j 3.25: ll(4) -4.18624681569, l_approx -10.0554308295,
  // m_approx -11.2230732981; only double rounding can differ.
  tp->w_j = 3.25f;
  const float known[2] = {4.0f, 0.0f};
  const float missing[2] = {M, 0.0f};
  tp->datum = known;
  // log_delta - 3.2215 is joined by known_log_prob -0.4978 and by -(0.7966 + 0.1372) / 2 =
  // -0.4669, where 0.7966 is (4 - 3.0441)^2 times inv_variance.
  EXPECT_NEAR(-4.18624681569, single_normal_cm_log_likelihood(tp), 1e-9);
  tp->datum = missing;
  // A missing value takes no density and no log_delta, so the result is the stored float widened
  // to double and can be compared exactly.
  EXPECT_EQ(double(p.unknown_log_prob), single_normal_cm_log_likelihood(tp));
  EXPECT_NEAR(-10.0554308295, single_normal_cm_update_l_approx(tp), 1e-9);
  EXPECT_NEAR(-11.2230732981, single_normal_cm_update_m_approx(tp), 1e-9);

  // A known weight of 1 is evaluated at 1.575 and scaled by 1 / 1.575.
  // script, w_j 3, known weight 1: -5.6415211107
  tp->w_j = 3.0f;
  // Only w_j and known_wt change; the means and variances are still those of the update above, and
  // the expected value depends on them.
  tp->sn_cm.known_wt = 1.0f;
  EXPECT_NEAR(-5.6415211107, single_normal_cm_update_m_approx(tp), 1e-9);
}

TEST(SingleNormalCmLikelihoodTest, MissingKnownAndWithinMinDiff) {
  // mean 1, variance 0.25, ll_min_diff 0.5 (set by hand to be visible),
  // log_delta -2, known_log_prob -0.1, unknown_log_prob -2.3:
  // known x scores -2 - 0.1 - (t + log 0.25) / 2 with t = 4 (x - 1)^2 beyond 0.5.
  new_term_params tp;
  tp.log_delta = -2.0f;
  tp.sn_cm.mean = 1.0f;
  tp.sn_cm.inv_variance = 4.0f;
  tp.sn_cm.log_variance = static_cast<float>(std::log(0.25));
  tp.sn_cm.ll_min_diff = 0.5f;
  tp.sn_cm.known_log_prob = -0.1f;
  tp.sn_cm.unknown_log_prob = -2.3f;
  const double at_mean = -2.0 - 0.1 + 0.5 * std::log(4.0);
  // 1.25 and 0.6 lie 0.25 and 0.4 from the mean, inside ll_min_diff on either side, so both score
  // as the mean itself. For 2.0, t = 4 x 1 = 4 takes off 2.
  const struct {
    float x;
    double log_p;
  } cases[] = {
      {M, -2.3}, {1.0f, at_mean}, {1.25f, at_mean}, {0.6f, at_mean}, {2.0f, at_mean - 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const float datum[1] = {c.x};
    // The datum lives for one turn of the loop, so the pointer has to be set again before each
    // call.
    tp.datum = datum;
    // inputs are floats of a few digits: 1e-6 covers their rounding
    EXPECT_NEAR(c.log_p, single_normal_cm_log_likelihood(&tp), 1e-6);
  }
}

TEST_F(SingleNormalCmTest, KnownProbabilityFromStoredStatistics) {
  // Prior 80.5 / 101 and a class of weight 10 with known weight 6:
  // (0.797029674 + 6) / 11 = 0.617911816.
  new_term_params* tp = t->tparm;
  tp->sn_cm.prior_known_prior = static_cast<float>(80.5 / 101.0);
  // Deliberately different from the 2 that the rows would give, so a recount would show in both
  // checks below.
  tp->sn_cm.known_wt = 6.0f;
  tp->sn_cm.weighted_var = 1.0f;
  world.prepare_update(tp, wts, 10.0f);
  // With collect at 0 the update works from the stored statistics instead of going through the
  // rows again.
  tp->collect = 0;
  single_normal_cm_update_params(tp, 0);
  EXPECT_FLOAT_EQ(0.617911816f, tp->sn_cm.known_prob);
  EXPECT_EQ(6.0f, tp->sn_cm.known_wt);
}

TEST_F(SingleNormalCmTest, ClassWithoutKnownValuesKeepsThePriorStatistics) {
  const struct {
    const char* what;
    std::vector<float> weights;
    float class_wt;
  } cases[] = {{"only missing values", {0.0f, 1.0f, 0.0f, 0.0f, 1.0f}, 2.0f},
               {"weight 0", std::vector<float>(5, 0.0f), 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    new_term_params* tp = t->tparm;
    // Leaves a weighted mean of 3 and a variance of 1.5 behind, so the 3.5 and 4 expected below
    // can only come from the second update falling back to the prior mean and variance.
    update(tp, wts, 3.25f);
    update(tp, c.weights, c.class_wt);
    EXPECT_EQ(0.0f, tp->sn_cm.known_wt);
    EXPECT_EQ(3.5f, tp->sn_cm.weighted_mean);
    EXPECT_EQ(4.0f, tp->sn_cm.weighted_var);
    // known_prob = 0.583333313 / (class weight + 1)
    EXPECT_FLOAT_EQ(static_cast<float>(0.583333313 / (double(c.class_wt) + 1.0)),
                    tp->sn_cm.known_prob);
  }
}

TEST(SingleNormalCmEquivalenceTest, MeansWithinSigmaRatio) {
  // The means may differ by at most ratio x sigma: 0.05 passes against 1.0 x 0.1 but not against
  // 0.4 x 0.1, and 0.2 fails against 0.1.
  const struct {
    float mean2;
    double ratio;
    int equal;
  } cases[] = {{1.05f, 1.0, 1}, {1.05f, 0.4, 0}, {1.2f, 1.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    new_term_params a;
    new_term_params b;
    a.sn_cm.mean = 1.0f;
    b.sn_cm.mean = c.mean2;
    a.sn_cm.sigma = b.sn_cm.sigma = 0.1f;
    EXPECT_EQ(c.equal, single_normal_cm_class_equivalence(&a, &b, c.ratio));
  }
}

TEST_F(SingleNormalCmTest, InfluenceAgainstTheGlobalClass) {
  new_term_params* tp = t->tparm;
  update(tp, wts, 3.25f);
  // An identical copy must give an influence of exactly 0. The world is handed its address, so the
  // later update of this object is seen without registering it again.
  new_term_params global = *tp;
  world.set_global_tparms({&global});
  float v = -1.0f;
  // Slots 0 to 2 receive the class's mean, sigma and known probability, slots 3 to 5 the same for
  // the global class.
  float out[6] = {};
  sn_cm_params_influence_fn(world.model_ptr(), tp, 0, 0, &v, &out[0], &out[1], &out[2], &out[3],
                            &out[4], &out[5]);
  EXPECT_EQ(0.0f, v);

  // The global class over all five cases with weight 1. script: mean
  // 3.34413576, sigma 1.13855004, known_prob 0.597222209; divergence 0.0235219244
  const std::vector<float> ones(5, 1.0f);
  // The known values now average 10 / 3 with variance 1.5556, and known_prob becomes (0.5833 + 3)
  // / 6 = 0.5972.
  world.prepare_update(&global, ones, 5.0f);
  single_normal_cm_update_params(&global, 0);
  sn_cm_params_influence_fn(world.model_ptr(), tp, 0, 0, &v, &out[0], &out[1], &out[2], &out[3],
                            &out[4], &out[5]);
  // Two parts add up: the known/missing probabilities diverge by about 0.0002, and the two normals
  // by 0.0383, which counts only for known values: 0.6078 x 0.0383 = 0.0233.
  EXPECT_FLOAT_EQ(0.0235219244f, v);
  EXPECT_EQ(tp->sn_cm.mean, out[0]);
  EXPECT_EQ(tp->sn_cm.sigma, out[1]);
  EXPECT_EQ(tp->sn_cm.known_prob, out[2]);
  EXPECT_FLOAT_EQ(3.34413576f, out[3]);
  EXPECT_FLOAT_EQ(1.13855004f, out[4]);
  EXPECT_FLOAT_EQ(0.597222209f, out[5]);
}

TEST(SingleNormalCmBuilderTest, DiagnosticsReachTheAttributes) {
  const std::string no_missing =
      "            using single_normal_cm model on att which has NO missing values\n";
  const std::string non_singleton =
      "          attempting to use single_normal_cm model in a \n"
      "          non-singleton attribute set\n";
  // A NaN compares false with everything, so a plain error <= 0 test would let it through; this
  // case requires it to be reported like zero and negative errors. Its printed form, possibly with
  // a sign, varies by C library, hence the formatting at run time.
  const float nan_error = static_cast<float>(std::log(-2.0 + 1.0));
  char nan_chars[16];
  std::snprintf(nan_chars, sizeof nan_chars, "%f", double(nan_error));
  const std::string nan_text = nan_chars;
  // Missing values that are absent give only a warning, and no note on stderr. A set of two
  // attributes records the error on both attributes but prints one note, for attribute 0.
  const struct {
    const char* what;
    float error;
    int missing;
    std::vector<float> att_list;
    std::vector<std::string> warnings0, errors0, errors1;
    std::string note;
  } cases[] = {
      {"missing values", 0.1f, 1, {0.0f}, {}, {}, {}, ""},
      {"no missing values", 0.1f, 0, {0.0f}, {no_missing}, {}, {}, ""},
      {"zero error",
       0.0f,
       1,
       {0.0f},
       {},
       {"          attempting to use single_normal_cm model with non-positive error value 0.000000.\n"},
       {},
       "Attribute 0: \"weight\", attempting to use single_normal_cm model with non-positive error value 0.000000.\n"},
      {"negative error",
       -0.5f,
       1,
       {0.0f},
       {},
       {"          attempting to use single_normal_cm model with non-positive error value -0.500000.\n"},
       {},
       "Attribute 0: \"weight\", attempting to use single_normal_cm model with non-positive error value -0.500000.\n"},
      // The log transform's error log(r + 1) of a relative error r = -2; the
      // message prints it as the C library spells a NaN.
      {"NaN error",
       nan_error,
       1,
       {0.0f},
       {},
       {"          attempting to use single_normal_cm model with non-positive error value " +
        nan_text + ".\n"},
       {},
       "Attribute 0: \"weight\", attempting to use single_normal_cm model with non-positive error value " +
           nan_text + ".\n"},
      {"two attributes",
       0.1f,
       1,
       {0.0f, 1.0f},
       {},
       {non_singleton},
       {non_singleton},
       "Attribute 0: \"weight\":  attempting to use single_normal_cm model in a \n"
       "          non-singleton attribute set\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh world for each case keeps the diagnostics of one from showing up in the next.
    TermWorld world;
    world.add_real("weight", c.error, 2.0f, 6.0f, 3.5f, c.missing);
    world.add_real("length", 0.5f, 0.0f, 20.0f, 9.0f, 1);
    world.add_term("single_normal_cm", c.att_list);
    // The builder runs inside this call, so it has to come before the diagnostics are read.
    EXPECT_EQ(c.note, world.build_noting_stderr(single_normal_cm_model_term_builder, 0));
    EXPECT_EQ(c.warnings0, world.diagnostics(0).model_expander_warnings);
    EXPECT_EQ(c.errors0, world.diagnostics(0).model_expander_errors);
    EXPECT_EQ(c.errors1, world.diagnostics(1).model_expander_errors);
  }
}

}  // namespace
