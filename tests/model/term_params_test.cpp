// tests/model/term_params_test.cpp -- the term-type names and the
// dispatchers over a class's terms, on hand-made parameter records whose
// family results are easy to follow (a multinomial term returns the stored
// log probability of the case's value).
#include "model/term_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "model/model_file.h"
#include "model_world.h"

using namespace vandrel;
using vandrel_test::exact;

namespace {

// Expected values are worked out in double and rounded here once, so that they can be compared
// with stored float fields by exact equality.
[[nodiscard]] float f32(double x) { return static_cast<float>(x); }

// A multinomial record over attribute n_att with these value probabilities.
new_term_params sm_tparm(int n_att, const std::vector<float>& probs) {
  new_term_params tp;
  tp.tppt = SM;
  tp.n_att = n_att;
  // For a multinomial record this is the number of values, not of attributes; {0.7, 0.3} gives 2,
  // and the fields below are all derived from it.
  tp.n_atts = static_cast<int>(probs.size());
  tp.sm.range = tp.n_atts;
  tp.sm.inv_range = f32(1.0 / tp.n_atts);
  tp.sm.range_m1 = f32(tp.n_atts - 1.0);
  tp.sm.range_factor = f32(double(tp.sm.range_m1) / tp.n_atts);
  tp.sm.gamma_term = -1.14472735f;
  tp.sm.val_wts.assign(probs.size(), 0.0f);
  tp.sm.val_probs = probs;
  // The log is taken in double and then rounded. A probability of 0 gives minus infinity, which is
  // what the records of UpdateDispatchTest start with.
  for (const float p : probs) tp.sm.val_log_probs.push_back(f32(std::log(double(p))));
  return tp;
}

// A normal record over attribute n_att with mean and standard deviation.
new_term_params sn_cn_tparm(int n_att, float mean, float sigma) {
  new_term_params tp;
  tp.tppt = SN_CN;
  tp.n_att = n_att;
  tp.n_atts = 1;
  tp.log_delta = -3.0f;
  tp.sn_cn.mean = mean;
  tp.sn_cn.sigma = sigma;
  tp.sn_cn.variance = sigma * sigma;
  // Taken from the variance already rounded to float. For sigma 0.5 the variance is 0.25 and this
  // is 4, the factor 4.0 in the likelihood test below.
  tp.sn_cn.inv_variance = f32(1.0 / double(tp.sn_cn.variance));
  tp.sn_cn.log_variance = f32(std::log(double(tp.sn_cn.variance)));
  return tp;
}

// The class keeps pointers to the elements of records and copies none, so the vector must outlive
// the class and must not reallocate while the class is in use.
class_record class_of(model_DS m, std::vector<new_term_params>* records, float log_pi_j) {
  class_record c;
  c.model = m;
  c.log_pi_j = log_pi_j;
  for (new_term_params& tp : *records) c.tparms.push_back(&tp);
  return c;
}

// The last three texts show that the match is exact: a capital letter, a trailing blank or an
// empty text gives UNKNOWN.
TEST(ModelTypeTest, KeywordsAndOtherTexts) {
  const struct {
    const char* text;
    MODEL_TYPES type;
  } cases[] = {{"multi_multinomial_d", MM_D}, {"multi_multinomial_s", MM_S},
               {"multi_normal_cn", MN_CN},    {"single_multinomial", SM},
               {"single_normal_cm", SN_CM},   {"single_normal_cn", SN_CN},
               {"ignore", IGNORE},            {"Single_multinomial", UNKNOWN},
               {"single_normal_cn ", UNKNOWN}, {"", UNKNOWN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.type, model_type(c.text));
  }
}

// Terms: multinomial on attribute 0, normal on 1, multinomial on 2.
class DispatchTest : public ::testing::Test {
 protected:
  // Runs anew for each test on a fresh fixture object, so a test may change the records freely.
  void SetUp() override {
    records = {sm_tparm(0, {0.7788008f, 0.1353353f}), sn_cn_tparm(1, 1.0f, 0.5f),
               sm_tparm(2, {0.4723666f, 0.2231302f})};
    m.database = &db;
  }
  database db;
  model m;
  std::vector<new_term_params> records;
};

TEST_F(DispatchTest, LogLikelihoodSumsRoundedTermsAndStopsBelowTheLimit) {
  class_record c = class_of(&m, &records, -0.5f);
  // Each term reads the entry of its own n_att: value 0 of the first multinomial, 1.3 for the
  // normal, value 1 of the second multinomial.
  const float datum[3] = {0.0f, 1.3f, 1.0f};
  const double t0 = double(records[0].sm.val_log_probs[0]);
  // log_delta - ((mean - x)^2 / variance + log variance) / 2, rounded to a float
  const double d = 1.0 - double(1.3f);
  const double t1 = double(f32(-3.0 - 0.5 * (d * d * 4.0 + double(records[1].sn_cn.log_variance))));
  const double t2 = double(records[2].sm.val_log_probs[1]);
  // The third case needs this: the sum after two terms, about -2.74, has to lie below -1.0, or the
  // third term would be added too.
  ASSERT_LT(t0 + t1, -1.0);
  const struct {
    double limit;
    double expected;
  } cases[] = {
      {-1.0e30, t0 + t1 + t2 - 0.5},
      {-0.1, t0 - 0.5},           // the first term is already below: no other is evaluated
      {-1.0, t0 + t1 - 0.5},      // below after the second
      {10.0, t0 - 0.5},
      // The limit counts as the float it rounds to, t0 itself, which the
      // first partial sum is not below; the second is.
      {t0 + 1.0e-12, t0 + t1 - 0.5},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.limit);
    // Exact equality holds only if the terms are added in this order, each as a float widened to
    // double, with log pi last.
    EXPECT_EQ(cs.expected, log_likelihood_fn(datum, &c, cs.limit));
  }
  // Compares addresses, not contents: each term is left pointing at the caller's datum.
  for (const new_term_params& tp : records) EXPECT_EQ(datum, tp.datum);
}

// With no term there is no partial sum to compare, so a limit far above the result changes
// nothing.
TEST_F(DispatchTest, ClassWithoutTermsYieldsItsLogPi) {
  std::vector<new_term_params> none;
  class_record c = class_of(&m, &none, -1.25f);
  const float datum[1] = {0.0f};
  EXPECT_EQ(-1.25, log_likelihood_fn(datum, &c, 100.0));
  EXPECT_EQ(-1.25, log_likelihood_fn(datum, &c, -1.0e30));
}

// Five cases of one discrete attribute: 0 0 1 0 1, the last of weight 0.
class UpdateDispatchTest : public ::testing::Test {
 protected:
  // The last case has value 1 and weight 0. Code that ignored the weights would count 3 and 2
  // instead of 3 and 1.
  void SetUp() override {
    db.n_data = 5;
    db.n_atts = 1;
    db.row_length = 1;
    db.data = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    m.database = &db;
    records = {sm_tparm(0, {0.0f, 0.0f})};
    c = class_of(&m, &records, 0.0f);
    c.wts = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    c.num_wts = 5;
    // Has to agree with the sum of the weights above.
    c.w_j = 4.0f;
  }
  database db;
  model m;
  std::vector<new_term_params> records;
  class_record c;
};

TEST_F(UpdateDispatchTest, UpdateParamsSetsClassProbabilityAndTermInputs) {
  update_params_fn(&c, 2, &db, 1);
  // pi_j = (1/2 + 4) / (5 + 1)
  EXPECT_EQ(0.75f, c.pi_j);
  // The log is that of the probability just set, so the two fields stay in step.
  EXPECT_EQ(f32(std::log(0.75)), c.log_pi_j);
  const new_term_params& tp = records[0];
  EXPECT_EQ(1, tp.collect);
  // The term gets the address of the database's own values, and below that of the class's own
  // weights, not copies. The stride of 1 is the row length.
  EXPECT_EQ(db.data.data(), tp.data);
  EXPECT_EQ(1, tp.data_stride);
  EXPECT_EQ(5, tp.n_data);
  EXPECT_EQ(c.wts.data(), tp.wts);
  EXPECT_EQ(4.0f, tp.class_wt);
  // This is 1 / (4 + 1), the same divisor 5 as in the probabilities below.
  EXPECT_EQ(0.2f, tp.disc_scale);
  EXPECT_EQ((std::vector<float>{3.0f, 1.0f}), tp.sm.val_wts);
  // (1/2 + 3) / 5 and (1/2 + 1) / 5
  EXPECT_FLOAT_EQ(0.7f, tp.sm.val_probs[0]);
  EXPECT_FLOAT_EQ(0.3f, tp.sm.val_probs[1]);
}

// The weighted counts are still collected, but the probabilities keep their starting zeros instead
// of becoming 0.7 and 0.3.
TEST_F(UpdateDispatchTest, KnownParametersAreNotReestimated) {
  c.known_parms_p = 1;
  update_params_fn(&c, 2, &db, 1);
  EXPECT_EQ((std::vector<float>{3.0f, 1.0f}), records[0].sm.val_wts);
  EXPECT_EQ((std::vector<float>{0.0f, 0.0f}), records[0].sm.val_probs);
}

TEST_F(UpdateDispatchTest, LApproxAddsTheClassShareAndStoresIt) {
  // Has to come first: it fills the counts and log probabilities that the sum reads. The result is
  // about -1.070 - 1.204 - 1.151 = -3.425.
  update_params_fn(&c, 2, &db, 1);
  const new_term_params& tp = records[0];
  // sum of count x log probability, plus w_j log pi_j
  const double expected = 3.0 * double(tp.sm.val_log_probs[0]) +
                          1.0 * double(tp.sm.val_log_probs[1]) + 4.0 * double(c.log_pi_j);
  EXPECT_NEAR(expected, update_l_approx_fn(&c), 1e-12);  // same sum, order of additions may differ
  EXPECT_NEAR(expected, c.log_a_w_s_h_pi_theta, 1e-12);
  EXPECT_EQ(4.0f, tp.w_j);
}

TEST_F(UpdateDispatchTest, MApproxByClassWeight) {
  update_params_fn(&c, 2, &db, 1);
  records.push_back(records[0]);
  // The push_back above may have moved the records, so the old pointers in tparms are replaced
  // before the class is used again.
  c.tparms = {&records[0], &records[1]};
  // Works on a copy, so that records keep their w_j and the check on records[1] below shows that
  // the dispatcher itself set it.
  const double family = [&] {
    new_term_params tp = records[0];
    tp.w_j = 4.0f;
    return single_multinomial_update_m_approx(&tp);
  }();
  // Two equal terms give exactly twice the family's result, so the class probability adds no share
  // here.
  EXPECT_EQ(2.0 * family, update_m_approx_fn(&c));
  EXPECT_EQ(2.0 * family, c.log_a_w_s_h_j);
  EXPECT_EQ(4.0f, records[1].w_j);

  // Known parameters: the marginal is the class's expected log likelihood.
  c.known_parms_p = 1;
  c.log_a_w_s_h_pi_theta = -12.5;
  EXPECT_EQ(-12.5, update_m_approx_fn(&c));
  // The cases below are about the weight and need a class whose parameters are estimated.
  c.known_parms_p = 0;

  // A class of weight 1 or less keeps its value and says so.
  for (const float w_j : {1.0f, 0.5f}) {
    // Weight 1 itself is already too small; the marginal is updated only above it.
    c.w_j = w_j;
    c.log_a_w_s_h_j = 7.5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(7.5, update_m_approx_fn(&c));
    EXPECT_EQ("update_m_approx-fn called with w_j = " + std::string(w_j == 1.0f ? "1.000000" : "0.500000") +
                  ", log_a_w_s_h_j not updated.\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(7.5, c.log_a_w_s_h_j);
  }
}

TEST_F(DispatchTest, ClassEquivalenceUsesEachFamilysRatio) {
  std::vector<new_term_params> first = {sm_tparm(0, {0.7f, 0.3f}), sn_cn_tparm(1, 1.0f, 0.1f)};
  std::vector<new_term_params> second = {sm_tparm(0, {0.701f, 0.299f}),
                                         sn_cn_tparm(1, 1.05f, 0.1f)};
  class_record c1 = class_of(&m, &first, 0.0f);
  class_record c2 = class_of(&m, &second, 0.0f);
  c1.w_j = 10.0f;
  c2.w_j = 12.0f;
  // The first ratio applies to the multinomial, the second to the normal. In the last row,
  // exchanging them would allow 0.01 x 0.7 = 0.007 for a gap of 0.001 and 1.0 x 0.1 for a gap of
  // 0.05, and the classes would wrongly pass.
  const struct {
    double percent_ratio, sigma_ratio;
    int expected;
  } cases[] = {
      {0.01, 1.0, 1},
      {0.001, 1.0, 0},  // 0.001 apart is more than 0.1 % of the probabilities
      {0.01, 0.4, 0},   // means 0.05 apart, 0.4 sigma is 0.04
      {1.0, 0.01, 0},   // the ratios are not interchanged
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.percent_ratio << " " << cs.sigma_ratio);
    EXPECT_EQ(cs.expected, class_equivalence_fn(&c1, &c2, cs.percent_ratio, cs.sigma_ratio));
  }
  // The comparison also writes each class's weight into its terms, so it changes both arguments.
  EXPECT_EQ(10.0f, first[1].w_j);
  EXPECT_EQ(12.0f, second[1].w_j);

  // Ratios of 1.0 let the terms pass, so the 0 can only come from the model.
  model other = m;
  other.file_index = 1;
  c2.model = &other;
  EXPECT_EQ(0, class_equivalence_fn(&c1, &c2, 1.0, 1.0));

  std::vector<new_term_params> none;
  class_record e1 = class_of(&m, &none, 0.0f);
  class_record e2 = class_of(&m, &none, 0.0f);
  // Nothing to compare counts as not equivalent.
  EXPECT_EQ(0, class_equivalence_fn(&e1, &e2, 1.0, 1.0));
}

TEST_F(DispatchTest, GlobalTparmsAreThoseOfTheGlobalClass) {
  class_record global_class = class_of(&m, &records, 0.0f);
  classification global;
  global.n_classes = 1;
  global.classes = {&global_class};
  m.global_clsf = &global;
  // Comparing addresses shows that the result refers to the class's own list.
  EXPECT_EQ(&global_class.tparms, &model_global_tparms(&m));
}

using DispatchDeathTest = DispatchTest;

// EXPECT_EXIT runs each call in a child process, so no call changes the class or records the next
// one starts from.
TEST_F(DispatchDeathTest, TypesWithoutOperationsAreInternalErrors) {
  const float datum[3] = {0.0f, 1.0f, 0.0f};
  records[1].tppt = IGNORE;
  class_record c = class_of(&m, &records, 0.0f);
  // Above 1, since update_m_approx_fn returns early for a smaller weight and would not reach the
  // bad term.
  c.w_j = 5.0f;
  // The very low limit keeps the sum from stopping at term 0, before the bad term 1.
  EXPECT_EXIT((void)log_likelihood_fn(datum, &c, -1.0e30), testing::KilledBySignal(SIGABRT),
              exact("ERROR: unknown type in log_likelihood; parm=1, type= 1"));
  EXPECT_EXIT(update_params_fn(&c, 1, &db, 1), testing::KilledBySignal(SIGABRT),
              exact("ERROR: unknown type in update_params;i,t=1 1"));
  EXPECT_EXIT((void)update_l_approx_fn(&c), testing::KilledBySignal(SIGABRT),
              exact("ERROR: unknown type in update_l_approx; parm=1, type=1"));
  EXPECT_EXIT((void)update_m_approx_fn(&c), testing::KilledBySignal(SIGABRT),
              exact("ERROR: unknown type in update_m_approx; parm=1, type=1"));
  // Shares its records with c, so term 0 equals itself and the comparison gets as far as term 1.
  class_record same = class_of(&m, &records, 0.0f);
  EXPECT_EXIT((void)class_equivalence_fn(&c, &same, 1.0, 1.0), testing::KilledBySignal(SIGABRT),
              exact("ERROR: unknown type in class_equivalence;i,s=1 1"));

  std::vector<new_term_params> other = records;
  // The types now differ at term 0, which is reported before the IGNORE at term 1 is reached.
  other[0].tppt = SN_CN;
  class_record unequal = class_of(&m, &other, 0.0f);
  EXPECT_EXIT((void)class_equivalence_fn(&c, &unequal, 1.0, 1.0),
              testing::KilledBySignal(SIGABRT),
              exact("ERROR: unequal type in class_equiv;i,s=0 5 != 7"));

}

TEST_F(DispatchDeathTest, NoGlobalClassificationIsAnInternalError) {
  // The message names the model by this id.
  std::snprintf(m.id, sizeof m.id, "MODEL-7");
  EXPECT_EXIT((void)model_global_tparms(&m), testing::KilledBySignal(SIGABRT),
              exact("ERROR: model MODEL-7 has no global classification\n"));
}

}  // namespace
