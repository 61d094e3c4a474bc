// tests/terms/single_multinomial_test.cpp -- the single multinomial term on a
// hand-built database. Expected values come from a short Python script that
// repeats each formula with the same 32-bit roundings (struct.pack('f')) and
// its own log Gamma series; its outputs are quoted where they are used.
#include "terms/single_multinomial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/term_params.h"
#include "term_fixture.h"

using namespace vandrel;
using vandrel_test::TermWorld;

namespace {

// Attribute 0: discrete, K = 2, cases 0 0 1 0 1 (the last of weight 0).
class SingleMultinomialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.add_discrete("colour", 2);
    world.set_rows({{0.0f}, {0.0f}, {1.0f}, {0.0f}, {1.0f}});
    t = world.add_term("single_multinomial", {0.0f});
    single_multinomial_model_term_builder(world.model_ptr(), t, 0);
    ASSERT_NE(t->tparm, nullptr);
  }
  // Counts (3, 1): the fifth case has weight 0.
  void update_counts_3_1(new_term_params* tparm) {
    world.prepare_update(tparm, wts, 4.0f);
    single_multinomial_update_params(tparm, 0);
  }
  TermWorld world;
  term_DS t = nullptr;
  std::vector<float> wts{1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
};

TEST_F(SingleMultinomialTest, BuilderSetsTheDirichletConstants) {
  const new_term_params* tp = t->tparm;
  EXPECT_EQ(SM, tp->tppt);
  EXPECT_EQ(2, tp->n_atts);
  EXPECT_EQ(0, tp->n_term);
  EXPECT_EQ(0, tp->n_att);
  EXPECT_EQ(2, tp->sm.range);
  EXPECT_EQ(1.0f, tp->sm.range_m1);
  EXPECT_EQ(0.5f, tp->sm.inv_range);
  EXPECT_EQ(0.5f, tp->sm.range_factor);
  // log Gamma(1) - 2 log Gamma(0.5) by the series: -1.14472735 (the exact
  // value is -1.14472989; the program uses the series).
  EXPECT_FLOAT_EQ(-1.14472735f, tp->sm.gamma_term);
  EXPECT_EQ(std::vector<float>(2, 0.0f), tp->sm.val_wts);
  EXPECT_EQ(std::vector<float>(2, 0.0f), tp->sm.val_probs);
  EXPECT_EQ(std::vector<float>(2, 0.0f), tp->sm.val_log_probs);
  EXPECT_TRUE(world.diagnostics(0).model_expander_errors.empty());
}

TEST(SingleMultinomialBuilderTest, ThreeValues) {
  TermWorld world;
  world.add_discrete("shape", 3);
  const term_DS t = world.add_term("single_multinomial", {0.0f});
  single_multinomial_model_term_builder(world.model_ptr(), t, 0);
  // script: range_factor 0.666666687, inv 0.333333343, gamma_term -0.90944767
  EXPECT_FLOAT_EQ(0.666666687f, t->tparm->sm.range_factor);
  EXPECT_FLOAT_EQ(0.333333343f, t->tparm->sm.inv_range);
  EXPECT_FLOAT_EQ(-0.90944767f, t->tparm->sm.gamma_term);
}

TEST_F(SingleMultinomialTest, UpdateCountsProbabilitiesAndApproximations) {
  new_term_params* tp = t->tparm;
  update_counts_3_1(tp);
  EXPECT_EQ((std::vector<float>{3.0f, 1.0f}), tp->sm.val_wts);
  // (0.5 + 3) / 5 and (0.5 + 1) / 5
  EXPECT_FLOAT_EQ(0.7f, tp->sm.val_probs[0]);
  EXPECT_FLOAT_EQ(0.3f, tp->sm.val_probs[1]);
  // script: logs -0.356674939, -1.20397282
  EXPECT_FLOAT_EQ(-0.356674939f, tp->sm.val_log_probs[0]);
  EXPECT_FLOAT_EQ(-1.20397282f, tp->sm.val_log_probs[1]);

  tp->w_j = 4.0f;
  // script: l_approx -2.27399763465, m_approx -3.24259125237; the inputs
  // are the same floats, so only double rounding can differ.
  EXPECT_NEAR(-2.27399763465, single_multinomial_update_l_approx(tp), 1e-9);
  EXPECT_NEAR(-3.24259125237, single_multinomial_update_m_approx(tp), 1e-9);

  const float datum[1] = {1.0f};
  tp->datum = datum;
  EXPECT_EQ(double(tp->sm.val_log_probs[1]), single_multinomial_log_likelihood(tp));
}

TEST_F(SingleMultinomialTest, KnownParametersAreRecountedNotReestimated) {
  new_term_params* tp = t->tparm;
  update_counts_3_1(tp);
  wts = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  world.prepare_update(tp, wts, 2.0f);
  single_multinomial_update_params(tp, 1);
  EXPECT_EQ((std::vector<float>{0.0f, 2.0f}), tp->sm.val_wts);
  EXPECT_FLOAT_EQ(0.7f, tp->sm.val_probs[0]);
}

TEST_F(SingleMultinomialTest, ZeroWeightClassIsUniform) {
  // Whatever counts and scale the record last held, a class of weight 0
  // gives 1 / K to every value.
  const struct {
    int collect;
    float disc_scale;
    const char* what;
  } cases[] = {{1, 1.0f, "recounted"}, {0, 1.0f, "stale counts"}, {0, 0.0f, "scale never set"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    new_term_params* tp = t->tparm;
    update_counts_3_1(tp);
    const std::vector<float> none(5, 0.0f);
    world.prepare_update(tp, none, 0.0f);
    tp->collect = c.collect;
    tp->disc_scale = c.disc_scale;
    single_multinomial_update_params(tp, 0);
    EXPECT_EQ((std::vector<float>{0.5f, 0.5f}), tp->sm.val_probs);
    EXPECT_EQ(static_cast<float>(std::log(0.5)), tp->sm.val_log_probs[1]);
  }
}

TEST_F(SingleMultinomialTest, RebuildingReplacesTheRecord) {
  // A forced re-expansion builds the term again; the old record is released
  // (the sanitizer build reports a leak otherwise) and the new one is fresh.
  update_counts_3_1(t->tparm);
  single_multinomial_model_term_builder(world.model_ptr(), t, 0);
  EXPECT_EQ(std::vector<float>(2, 0.0f), t->tparm->sm.val_wts);
}

TEST(SingleMultinomialEquivalenceTest, EveryProbabilityWithinTheRatio) {
  const struct {
    std::vector<float> p1, p2;
    double ratio;
    int equal;
  } cases[] = {{{0.7f, 0.3f}, {0.7f, 0.3f}, 0.0, 1},
               {{0.7f, 0.3f}, {0.69f, 0.31f}, 0.05, 1},  // 0.3 vs 0.31 differ by 3.3 %
               {{0.7f, 0.3f}, {0.69f, 0.31f}, 0.03, 0},
               {{0.7f, 0.3f}, {0.3f, 0.7f}, 0.5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    new_term_params a;
    new_term_params b;
    a.n_atts = b.n_atts = 2;
    a.sm.val_probs = c.p1;
    b.sm.val_probs = c.p2;
    EXPECT_EQ(c.equal, single_multinomial_class_equivalence(&a, &b, c.ratio));
  }
}

TEST_F(SingleMultinomialTest, InfluenceAgainstTheGlobalClass) {
  new_term_params* tp = t->tparm;
  update_counts_3_1(tp);
  new_term_params global = *tp;
  world.set_global_tparms({&global});
  float value = -1.0f;
  std::vector<float> list{9.0f};
  int length = -1;

  sm_params_influence_fn(world.model_ptr(), tp, 0, 0, &value, &list, &length);
  EXPECT_EQ(0.0f, value);
  EXPECT_EQ(2, length);

  // script: 0.7 log 1.4 + 0.3 log 0.6 = 0.0822828636
  global.sm.val_probs = {0.5f, 0.5f};
  sm_params_influence_fn(world.model_ptr(), tp, 0, 0, &value, &list, &length);
  EXPECT_FLOAT_EQ(0.0822828636f, value);
  EXPECT_EQ((std::vector<float>{0.0f, 0.7f, 0.5f, 1.0f, 0.3f, 0.5f}), list);

  // A value the global class never has adds nothing and is still listed:
  // 0.7 log 0.7 = -0.249672472.
  global.sm.val_probs = {1.0f, 0.0f};
  sm_params_influence_fn(world.model_ptr(), tp, 0, 0, &value, &list, &length);
  EXPECT_FLOAT_EQ(-0.249672472f, value);
  EXPECT_EQ(2, length);
  EXPECT_EQ((std::vector<float>{0.0f, 0.7f, 1.0f, 1.0f, 0.3f, 0.0f}), list);
}

TEST(SingleMultinomialBuilderTest, TermOverTwoAttributesIsAnErrorOfBoth) {
  TermWorld world;
  world.add_discrete("colour", 2);
  world.add_discrete("shape", 3);
  const term_DS t = world.add_term("single_multinomial", {0.0f, 1.0f});
  single_multinomial_model_term_builder(world.model_ptr(), t, 0);
  const std::vector<std::string> expected{
      "          using single_multinomial model in non-singleton set\n"};
  EXPECT_EQ(expected, world.diagnostics(0).model_expander_errors);
  EXPECT_EQ(expected, world.diagnostics(1).model_expander_errors);
  EXPECT_EQ(0, t->tparm->n_att);
  EXPECT_EQ(2, t->tparm->n_atts);
}

}  // namespace
