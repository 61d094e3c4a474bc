// tests/model/tparm_invariants_test.cpp -- the rules of stored term records:
// the records of every family pass, and each kind of damage a results or
// checkpoint file can carry (a zero or negative spread, an infinity from an
// overflowing float, a NaN) is named with its field, entry and rule.
#include "model/tparm_invariants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "results/clsf_fixture.h"

using namespace vandrel;
using vandrel_test::built_clsfs;

namespace {

// The first term record of that type in the fixture's first classification.
const new_term_params* first_of(const built_clsfs& b, MODEL_TYPES type) {
  // Searches the first classification only. The pointer is borrowed from the fixture and must not
  // be used after release(); nullptr means that no class there has a term of that type.
  for (const class_record* c : b.seq[0]->classes) {
    for (const new_term_params* t : c->tparms) {
      if (t->tppt == type) return t;
    }
  }
  return nullptr;
}

}  // namespace

// Walks each term of each class in the fixture's classifications; on a failure the message shows
// which field and rule were broken.
TEST(TparmInvariants, RecordsOfEveryFamilyPass) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  int n_checked = 0;
  for (const classification* clsf : rich.seq) {
    for (const class_record* c : clsf->classes) {
      for (const new_term_params* t : c->tparms) {
        tparm_fault fault;
        EXPECT_EQ(1, tparm_invariants_p(t, &fault)) << tparm_fault_expected(fault);
        ++n_checked;
      }
    }
  }
  // Without this the test would also pass if the loops above found no record at all.
  EXPECT_GT(n_checked, 0);
  // The damage test below takes its records through first_of and so needs all four families in the
  // first classification.
  for (MODEL_TYPES type : {SM, SN_CN, SN_CM, MN_CN}) EXPECT_NE(nullptr, first_of(rich, type));
  rich.release();
}

// Each row spoils one field of a good record and gives the text the check has to produce, the
// field with its index followed by its rule, and the offending value. The fields differ in their
// rule: a spread must be above 0, a probability or weight may be 0, and a log or covariance off
// the diagonal need only be finite.
TEST(TparmInvariants, DamageIsNamedWithItsFieldAndRule) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const float inf = HUGE_VALF;
  const float nan = std::nanf("");
  const struct {
    MODEL_TYPES type;
    // std::function gives the lambdas that capture inf or nan and those that capture nothing one
    // common type for the table.
    std::function<void(new_term_params*)> damage;
    const char* expected;
    // The finite values, such as -0.5 and -0.25, are exact in float, so they can be compared with
    // the reported value without a tolerance.
    double value;
  } cases[] = {
      {SN_CN, [](new_term_params* t) { t->sn_cn.prior_mean_sigma = 0.0f; },
       "prior_mean_sigma finite and above 0", 0.0},
      {SN_CN, [](new_term_params* t) { t->sn_cn.sigma = -0.5f; }, "sigma finite and above 0", -0.5},
      {SN_CN, [](new_term_params* t) { t->sn_cn.prior_mean_var = 0.0f; },
       "prior_mean_var finite and above 0", 0.0},
      {SN_CN, [=](new_term_params* t) { t->sn_cn.prior_sigma_max_2 = inf; },
       "prior_sigma_max_2 finite and 0 or more", inf},
      {SN_CN, [=](new_term_params* t) { t->log_delta = inf; }, "log_delta finite", inf},
      {SN_CM, [=](new_term_params* t) { t->sn_cm.variance = nan; }, "variance finite and above 0",
       nan},
      {SN_CM, [](new_term_params* t) { t->sn_cm.known_prob = -0.25f; },
       "known_prob finite and 0 or more", -0.25},
      {SN_CM, [=](new_term_params* t) { t->sn_cm.unknown_log_prob = -inf; },
       "unknown_log_prob finite", -inf},
      {SM, [=](new_term_params* t) { t->sm.val_probs[1] = inf; },
       "val_probs[1] finite and 0 or more", inf},
      {SM, [=](new_term_params* t) { t->sm.val_log_probs[0] = -inf; }, "val_log_probs[0] finite",
       -inf},
      {SM, [](new_term_params* t) { t->w_j = -1.0f; }, "w_j finite and 0 or more", -1.0},
      {MN_CN, [=](new_term_params* t) { t->mn_cn.covariance[1][0] = nan; },
       "covariance[1][0] finite", nan},
      {MN_CN, [=](new_term_params* t) { t->mn_cn.ln_root = inf; }, "ln_root finite", inf},
      {MN_CN, [](new_term_params* t) { t->mn_cn.factor[1][1] = 0.0f; },
       "factor[1][1] finite and above 0", 0.0},
      {MN_CN, [](new_term_params* t) { t->mn_cn.covariance[0][0] = -2.0f; },
       "covariance[0][0] finite and above 0", -2.0},
      {MN_CN, [](new_term_params* t) { t->mn_cn.min_sigma_2s[0] = 0.0f; },
       "min_sigma_2s[0] finite and above 0", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const new_term_params* original = first_of(rich, c.type);
    ASSERT_NE(nullptr, original);
    // The damage goes into a copy, since several rows start from the same record and would
    // otherwise see each other's damage.
    new_term_params damaged = *original;
    c.damage(&damaged);
    tparm_fault fault;
    EXPECT_EQ(0, tparm_invariants_p(&damaged, &fault));
    EXPECT_EQ(c.expected, tparm_fault_expected(fault));
    // A NaN is not equal even to itself, so EXPECT_EQ would fail on the right value.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(fault.value));
    } else {
      EXPECT_EQ(c.value, fault.value);
    }
  }

  // A multinomial of no values leaves 1/K infinite where no value reads it.
  new_term_params empty = *first_of(rich, SM);
  // Count, range and the three lists are emptied together, so that the record agrees with itself
  // and only the infinite inv_range and the NaN range_factor are left to object to. The check has
  // to let both through.
  empty.n_atts = 0;
  empty.sm.range = 0;
  empty.sm.inv_range = inf;
  empty.sm.range_factor = nan;
  empty.sm.val_wts.clear();
  empty.sm.val_probs.clear();
  empty.sm.val_log_probs.clear();
  tparm_fault fault;
  EXPECT_EQ(1, tparm_invariants_p(&empty, &fault)) << tparm_fault_expected(fault);
  // Comes last, since first_of hands out pointers into the fixture up to this point.
  rich.release();
}
