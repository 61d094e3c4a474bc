// tests/terms/single_normal_cn_test.cpp -- the single normal term on a
// hand-built database. Expected values come from a short Python script that
// repeats each formula with the same 32-bit roundings (struct.pack('f')) and
// its own log Gamma series; its outputs are quoted where they are used.
#include "terms/single_normal_cn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/term_params.h"
#include "term_fixture.h"

using namespace vandrel;
using vandrel_test::TermWorld;

namespace {

const float SQRT_FLOAT_MIN = static_cast<float>(std::sqrt(1.1754944e-38));

TEST(SnCnPriorsTest, FromKnownStatistics) {
  // script, for (mx, mn, mean, error):
  //   (10, 0, 3, 0.01): sigma_min 0.0500000007, sigma_max 5, mean_sigma 5
  //     (5 > 0.05 x 5 / sqrt(2.1)), mean_var 25, -log log 100 = -1.5271796,
  //     -log 5 = -1.60943794
  //   (4, 0, 2, 1): sigma_min = sigma_max = 5 (faulty), mean_sigma 25 /
  //     sqrt(2.1) = 17.2516384, mean_var 297.619019,
  //     -log log(1.0000000596046537) = 16.6355324, -log 17.25 = -2.84790707
  const struct {
    float mx, mn, mean, error;
    float sigma_min, sigma_max, mean_sigma, mean_var, mllsr, mlms;
    bool faulty;
  } cases[] = {{10.0f, 0.0f, 3.0f, 0.01f, 0.0500000007f, 5.0f, 5.0f, 25.0f, -1.5271796f,
                -1.60943794f, false},
               {4.0f, 0.0f, 2.0f, 1.0f, 5.0f, 5.0f, 17.2516384f, 297.619019f, 16.6355324f,
                -2.84790707f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TermWorld world;
    const int a = world.add_real("height", c.error, c.mn, c.mx, c.mean, 0);
    const priors_DS p = build_sn_cn_priors(world.attribute(a));
    EXPECT_EQ(0.0f, p->known_prior);
    EXPECT_FLOAT_EQ(c.sigma_min, p->sigma_min);
    EXPECT_FLOAT_EQ(c.sigma_max, p->sigma_max);
    EXPECT_EQ(c.mean, p->mean_mean);
    EXPECT_FLOAT_EQ(c.mean_sigma, p->mean_sigma);
    EXPECT_FLOAT_EQ(c.mean_var, p->mean_var);
    EXPECT_FLOAT_EQ(c.mllsr, p->minus_log_log_sigmas_ratio);
    EXPECT_FLOAT_EQ(c.mlms, p->minus_log_mean_sigma);
    const std::vector<std::string> faulty{
        "          single_normal_cn is faulty due to large error-to-range\n"
        "          ratio on sigma priors.\n"};
    EXPECT_EQ(c.faulty ? faulty : std::vector<std::string>{},
              world.diagnostics(a).model_expander_errors);
    free_priors_DS(p);
  }
}

TEST(SnCnPriorsTest, ScaleBeyondSinglePrecisionIsFaulty) {
  // mean_sigma = max(range / 2, 5 error x 5 / sqrt(2.1)); its square must be
  // a positive finite float (below 3.4028235e38, at or above about 1.4e-45
  // after rounding), else the priors are faulty. Values of 1e30 with error
  // 1e28, or 1e-30 with error 1e-33, made every search score NaN.
  const struct {
    float mx, mn, error;
    bool faulty;
  } cases[] = {{2e30f, -2e30f, 1e28f, true},     {2e-30f, -2e-30f, 1e-33f, true},
               {1.8e19f, -1.8e19f, 1.0f, false},  // mean_var 3.24e38
               {1.9e19f, -1.9e19f, 1.0f, true},   // 3.61e38 overflows
               {1e-22f, -1e-22f, 1e-30f, false},  // 1e-44, a subnormal float
               {1e-23f, -1e-23f, 1e-30f, true}};  // 1e-46 rounds to 0
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mx);
    TermWorld world;
    const int a = world.add_real("height", c.error, c.mn, c.mx, 0.0f, 0);
    const priors_DS p = build_sn_cn_priors(world.attribute(a));
    const std::vector<std::string> faulty{
        "          single_normal_cn is faulty due to a range or error\n"
        "          beyond single precision on sigma priors.\n"};
    EXPECT_EQ(c.faulty ? faulty : std::vector<std::string>{},
              world.diagnostics(a).model_expander_errors);
    free_priors_DS(p);
  }
}

// Attribute 0: real, error 0.01, global statistics mn 0, mx 10, mean 3
// (the priors' own edge case); the class's cases are 1, 2, 4, 7 with weights
// 1, 0.5, 0, 0.25. Attribute 1 is a second real attribute.
class SingleNormalCnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.add_real("height", 0.01f, 0.0f, 10.0f, 3.0f, 0);
    world.add_real("width", 0.5f, 0.0f, 20.0f, 9.0f, 0);
    world.set_rows({{1.0f, 0.0f}, {2.0f, 0.0f}, {4.0f, 0.0f}, {7.0f, 0.0f}});
    t = world.add_term("single_normal_cn", {0.0f});
    single_normal_cn_model_term_builder(world.model_ptr(), t, 0);
    ASSERT_NE(t->tparm, nullptr);
  }
  void update(new_term_params* tparm, const std::vector<float>& weights, float class_wt) {
    world.prepare_update(tparm, weights, class_wt);
    single_normal_cn_update_params(tparm, 0);
  }
  TermWorld world;
  term_DS t = nullptr;
  std::vector<float> wts{1.0f, 0.5f, 0.0f, 0.25f};
};

TEST_F(SingleNormalCnTest, BuilderSetsDeltaAndPriorFields) {
  const new_term_params* tp = t->tparm;
  EXPECT_EQ(SN_CN, tp->tppt);
  EXPECT_EQ(1, tp->n_atts);
  EXPECT_EQ(0, tp->n_att);
  // script: log 0.01 = -4.60517025, minus 0.9189385 = -5.52410889, -log pi = -1.14472985
  EXPECT_FLOAT_EQ(-4.60517025f, tp->log_att_delta);
  EXPECT_FLOAT_EQ(-5.52410889f, tp->log_delta);
  EXPECT_FLOAT_EQ(-1.14472985f, tp->log_pi);
  const sn_cn_param& p = tp->sn_cn;
  EXPECT_EQ(3.0f, p.prior_mean_mean);
  EXPECT_EQ(25.0f, p.prior_mean_var);
  EXPECT_EQ(5.0f, p.prior_mean_sigma);
  // script: -1.5 log 2 - 1.5271796 - log 5 = -4.1763382
  EXPECT_FLOAT_EQ(-4.1763382f, p.prior_sigmas_term);
  EXPECT_FLOAT_EQ(0.00250000018f, p.prior_sigma_min_2);
  EXPECT_EQ(25.0f, p.prior_sigma_max_2);
  EXPECT_EQ(0.0f, p.mean);
  EXPECT_EQ(0.0f, p.weighted_var);
  ASSERT_EQ(1u, world.model_ptr()->priors.size());
  ASSERT_NE(nullptr, world.model_ptr()->priors[0]);
  EXPECT_EQ(5.0f, world.model_ptr()->priors[0]->sigma_max);
}

TEST_F(SingleNormalCnTest, UpdateEstimatesAndApproximations) {
  new_term_params* tp = t->tparm;
  update(tp, wts, 1.75f);
  const sn_cn_param& p = tp->sn_cn;
  // script: weighted mean 2.14285707, variance 4.12244892 (within the bounds)
  EXPECT_FLOAT_EQ(2.14285707f, p.weighted_mean);
  EXPECT_FLOAT_EQ(4.12244892f, p.weighted_var);
  // script: mean 2.19425392, variance 2.62337661, sigma 1.6196841,
  // log_variance 0.96446228, log_sigma 0.48223114, inv_variance 0.381188124,
  // ll_min_diff 2.84427062e-19
  EXPECT_FLOAT_EQ(2.19425392f, p.mean);
  EXPECT_FLOAT_EQ(2.62337661f, p.variance);
  EXPECT_FLOAT_EQ(1.6196841f, p.sigma);
  EXPECT_FLOAT_EQ(0.96446228f, p.log_variance);
  EXPECT_FLOAT_EQ(0.48223114f, p.log_sigma);
  EXPECT_FLOAT_EQ(0.381188124f, p.inv_variance);
  EXPECT_FLOAT_EQ(2.84427062e-19f, p.ll_min_diff);
  EXPECT_EQ(0.0f, p.skewness);

  // script, w_j 1.75: ll(5) -7.50673671077, l_approx -11.8869762421,
  // m_approx -13.4094778011. The inputs are the same floats, so only double
  // rounding (and the float rounding of l_approx) can differ.
  tp->w_j = 1.75f;
  const float datum[2] = {5.0f, 0.0f};
  tp->datum = datum;
  EXPECT_NEAR(-7.50673671077, single_normal_cn_log_likelihood(tp), 1e-9);
  EXPECT_NEAR(-11.8869762421, single_normal_cn_update_l_approx(tp), 1e-6);
  EXPECT_NEAR(-13.4094778011, single_normal_cn_update_m_approx(tp), 1e-9);
}

TEST_F(SingleNormalCnTest, ZeroWeightClassKeepsStatisticsAndIsReestimated) {
  new_term_params* tp = t->tparm;
  update(tp, wts, 1.75f);
  const std::vector<float> none(4, 0.0f);
  update(tp, none, 0.0f);
  const sn_cn_param& p = tp->sn_cn;
  EXPECT_FLOAT_EQ(2.14285707f, p.weighted_mean);
  EXPECT_FLOAT_EQ(4.12244892f, p.weighted_var);
  // script: mean 2.28419828 (shrunk further to the prior), variance floored at S
  EXPECT_FLOAT_EQ(2.28419828f, p.mean);
  EXPECT_EQ(SQRT_FLOAT_MIN, p.variance);
  EXPECT_EQ(SQRT_FLOAT_MIN, p.ll_min_diff);
}

TEST(SingleNormalCnClampTest, WeightedVarianceStaysWithinThePriorBounds) {
  // Priors of error 0.01 over mn 0, mx 10: sigma_min^2 = 0.0025,
  // sigma_max^2 = 25, mean_var 25.
  const struct {
    std::vector<float> values, wts;
    float class_wt, weighted_var;
  } cases[] = {{{1.0f, 1.0f}, {1.0f, 1.0f}, 2.0f, 0.00250000018f},  // variance 0: sigma_min^2
               {{0.0f, 100.0f}, {1.0f, 1.0f}, 2.0f, 25.0f},         // 2500: sigma_max^2
               {{0.0f, 10.0f}, {0.01f, 0.01f}, 0.02f, 2.5f}};       // 25: 5 x 0.02 x mean_var
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weighted_var);
    TermWorld world;
    world.add_real("height", 0.01f, 0.0f, 10.0f, 3.0f, 0);
    world.set_rows({{c.values[0]}, {c.values[1]}});
    const term_DS t = world.add_term("single_normal_cn", {0.0f});
    single_normal_cn_model_term_builder(world.model_ptr(), t, 0);
    world.prepare_update(t->tparm, c.wts, c.class_wt);
    single_normal_cn_update_params(t->tparm, 0);
    EXPECT_FLOAT_EQ(c.weighted_var, t->tparm->sn_cn.weighted_var);
  }
}

TEST(SingleNormalCnEquivalenceTest, MeansWithinSigmaRatio) {
  const struct {
    float mean2;
    double ratio;
    int equal;
  } cases[] = {{1.05f, 1.0, 1}, {1.05f, 0.4, 0}, {0.95f, 1.0, 1}, {1.2f, 1.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    new_term_params a;
    new_term_params b;
    a.sn_cn.mean = 1.0f;
    b.sn_cn.mean = c.mean2;
    a.sn_cn.sigma = 0.1f;
    b.sn_cn.sigma = 0.2f;  // the smaller sigma counts
    EXPECT_EQ(c.equal, single_normal_cn_class_equivalence(&a, &b, c.ratio));
    EXPECT_EQ(c.equal, single_normal_cn_class_equivalence(&b, &a, c.ratio));
  }
}

TEST_F(SingleNormalCnTest, InfluenceAgainstTheGlobalClass) {
  new_term_params* tp = t->tparm;
  update(tp, wts, 1.75f);
  new_term_params global = *tp;
  world.set_global_tparms({&global});
  float v = -1.0f;
  float class_mean = 0.0f;
  float class_sigma = 0.0f;
  float global_mean = 0.0f;
  float global_sigma = 0.0f;
  sn_cn_params_influence_fn(world.model_ptr(), tp, 0, 0, &v, &class_mean, &class_sigma,
                            &global_mean, &global_sigma);
  EXPECT_EQ(0.0f, v);

  // The global class over all four cases with weight 1. script: mean
  // 3.47900009, sigma 2.04939008, variance 4.19999981; divergence 0.244114608
  const std::vector<float> ones(4, 1.0f);
  world.prepare_update(&global, ones, 4.0f);
  single_normal_cn_update_params(&global, 0);
  EXPECT_FLOAT_EQ(3.47900009f, global.sn_cn.mean);
  sn_cn_params_influence_fn(world.model_ptr(), tp, 0, 0, &v, &class_mean, &class_sigma,
                            &global_mean, &global_sigma);
  EXPECT_FLOAT_EQ(0.244114608f, v);
  EXPECT_EQ(tp->sn_cn.mean, class_mean);
  EXPECT_EQ(tp->sn_cn.sigma, class_sigma);
  EXPECT_FLOAT_EQ(3.47900009f, global_mean);
  EXPECT_FLOAT_EQ(2.04939008f, global_sigma);
}

TEST(SingleNormalCnBuilderTest, DiagnosticsReachTheAttributes) {
  const std::string missing =
      "          using single_normal_cn model on attribute with missing values\n";
  const std::string non_positive =
      "          using single_normal_cn model with non-positive error\n";
  const std::string non_singleton = "          using single_normal_cn model in non-singleton set\n";
  const struct {
    const char* what;
    float error;
    int missing;
    std::vector<float> att_list;
    std::vector<std::string> errors0, errors1;
    std::string note;
  } cases[] = {{"clean", 0.01f, 0, {0.0f}, {}, {}, ""},
               {"missing values", 0.01f, 1, {0.0f}, {missing}, {}, ""},
               {"zero error",
                0.0f,
                0,
                {0.0f},
                {non_positive},
                {},
                "Attribute 0 using single_normal_cn model with non-positive error\n"},
               {"negative error",
                -0.5f,
                0,
                {0.0f},
                {non_positive},
                {},
                "Attribute 0 using single_normal_cn model with non-positive error\n"},
               // The log transform's error log(r + 1) of a relative error r = -2.
               {"NaN error",
                static_cast<float>(std::log(-2.0 + 1.0)),
                0,
                {0.0f},
                {non_positive},
                {},
                "Attribute 0 using single_normal_cn model with non-positive error\n"},
               {"two attributes",
                0.01f,
                0,
                {0.0f, 1.0f},
                {non_singleton},
                {non_singleton},
                "Attribute 0 using single_normal_cn model in non-singleton set\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TermWorld world;
    world.add_real("height", c.error, 0.0f, 10.0f, 3.0f, c.missing);
    world.add_real("width", 0.5f, 0.0f, 20.0f, 9.0f, 0);
    world.add_term("single_normal_cn", c.att_list);
    EXPECT_EQ(c.note, world.build_noting_stderr(single_normal_cn_model_term_builder, 0));
    EXPECT_EQ(c.errors0, world.diagnostics(0).model_expander_errors);
    EXPECT_EQ(c.errors1, world.diagnostics(1).model_expander_errors);
    EXPECT_TRUE(world.diagnostics(0).model_expander_warnings.empty());
  }
}

TEST(SingleNormalCnBuilderDeathTest, AttributeTypeNotAllowedIsNoted) {
  // The term check refuses such a term first; the builder notes it and
  // cannot go on without real statistics.
  TermWorld world;
  world.add_discrete("colour", 2);
  const term_DS t = world.add_term("single_normal_cn", {0.0f});
  EXPECT_DEATH(single_normal_cn_model_term_builder(world.model_ptr(), t, 0),
               "Attribute 0 not one allowed for single_normal_cn terms");
}

}  // namespace
