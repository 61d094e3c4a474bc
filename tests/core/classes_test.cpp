// tests/core/classes_test.cpp -- classes: building from the model's term
// records, the spare pool, copying with and without weights, the equivalence
// test, and the internal errors.
#include "core/classes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "core/classification.h"
#include "core_fixture.h"
#include "model/term_params.h"

using namespace vandrel;
using vandrel_test::CoreTest;

namespace {

// Attribute 0 real, attribute 1 discrete of range 3; four cases.
class ClassesTest : public CoreTest {
 protected:
  // The order of the calls matters: set_rows takes the row length from the attributes added so far
  // and computes the real statistics, and add_model builds the priors from those. For x the range
  // is 3 and the error 0.1, so sigma_min is 0.5 and sigma_max 1.5; were they equal, the priors
  // would be faulty.
  void SetUp() override {
    add_real("x", 0.1f);
    add_discrete("colour", 3);
    set_rows({{1.0f, 0.0f}, {2.0f, 1.0f}, {3.0f, 2.0f}, {4.0f, 0.0f}});
    m = add_model({0, 1});
  }
  // Owned by the fixture, which at the end frees the classes in its spare pool. A class taken out
  // and not stored again has to be freed by the test itself.
  model_DS m = nullptr;
};

TEST_F(ClassesTest, BuiltClassOwnsCopiesOfTheModelTermRecords) {
  const class_DS c = get_class_DS(m, 1, 0);
  ASSERT_EQ(2, class_num_tparms(c));
  EXPECT_EQ(m, c->model);
  EXPECT_EQ(1.0f, c->pi_j);
  EXPECT_EQ(std::vector<float>(4, 0.0f), c->wts);
  EXPECT_EQ(4, c->num_wts);
  // Deep copies: the class's multinomial table is its own.
  const tparm_DS sm = c->tparms[1];
  EXPECT_NE(m->terms[1]->tparm, sm);
  EXPECT_EQ(SM, sm->tppt);
  // Written through the class's record and read back through the model's: a shared table would
  // show -5 in both.
  sm->sm.val_log_probs[0] = -5.0f;
  EXPECT_EQ(0.0f, m->terms[1]->tparm->sm.val_log_probs[0]);
  free_class_DS(c, "clsf", nullptr, 0);
}

TEST_F(ClassesTest, TermRecordCopySharesTheBorrowedArrays) {
  const std::vector<float> wts(4, 1.0f);
  tparm_DS model_sm = m->terms[1]->tparm;
  model_sm->wts = wts.data();
  model_sm->data = db()->data.data();
  const tparm_DS copy = copy_tparm_DS(model_sm);
  // wts and data are compared as pointers, since the record only borrows them; the multinomial
  // table must have the same contents at another address.
  EXPECT_EQ(wts.data(), copy->wts);
  EXPECT_EQ(db()->data.data(), copy->data);
  EXPECT_NE(model_sm->sm.val_probs.data(), copy->sm.val_probs.data());
  EXPECT_EQ(model_sm->sm.val_probs, copy->sm.val_probs);
  EXPECT_EQ(nullptr, copy_tparm_DS(nullptr));
  free_tparm_DS(copy);
}

TEST_F(ClassesTest, PoolGivesBackTheSameClassWithZeroedWeights) {
  const class_DS c = get_class_DS(m, 1, 0);
  // Leaves traces in a weight, the class weight and the flag, so that a reused class which was not
  // reset would be noticed.
  c->wts[2] = 0.5f;
  c->w_j = 7.0f;
  c->known_parms_p = 1;
  store_class_DS(c, 10);
  EXPECT_EQ(1, m->num_class_store);
  EXPECT_EQ(0.0f, c->w_j);
  EXPECT_EQ(0, c->known_parms_p);

  const class_DS again = get_class_DS(m, 1, 0);
  EXPECT_EQ(c, again);
  EXPECT_EQ(0, m->num_class_store);
  EXPECT_EQ(std::vector<float>(4, 0.0f), again->wts);
  EXPECT_EQ(2, class_num_tparms(again));  // term records kept for reuse

  store_class_DS(again, 10);
  // The pool holds a class with four weights at this point, yet a request without weights must
  // give an empty array and a count of 0.
  const class_DS bare = get_class_DS(m, 0, 0);
  EXPECT_TRUE(bare->wts.empty());
  EXPECT_EQ(0, bare->num_wts);
  free_class_DS(bare, "clsf", nullptr, 0);
}

TEST_F(ClassesTest, StoringTwiceCountsOnceAndAFullPoolFrees) {
  const class_DS a = get_class_DS(m, 1, 0);
  const class_DS b = get_class_DS(m, 1, 0);
  store_class_DS(a, 1);
  store_class_DS(a, 1);  // already there: nothing happens, also with the pool full
  EXPECT_EQ(1, m->num_class_store);
  EXPECT_EQ(a, m->class_store);
  // A second insertion would link the class to itself, and a walk along next would not end.
  EXPECT_EQ(nullptr, a->next);
  // b must not be touched after this call. a stays in the pool and is released by the fixture.
  store_class_DS(b, 1);  // the pool holds max_n_classes already: b is freed
  EXPECT_EQ(1, m->num_class_store);
  EXPECT_EQ(a, m->class_store);
  EXPECT_EQ(std::vector<class_DS>{a}, list_class_storage());
}

TEST_F(ClassesTest, CopyWithAndWithoutWeights) {
  const class_DS from = get_class_DS(m, 1, 0);
  from->wts = {0.25f, 0.5f, 0.75f, 1.0f};
  from->w_j = 2.5f;
  from->log_a_w_s_h_j = -3.0;
  from->tparms[1]->sm.val_probs[2] = 0.125f;

  const class_DS with = copy_class_DS(from, 1);
  EXPECT_EQ(from->wts, with->wts);
  EXPECT_EQ(4, with->num_wts);
  EXPECT_EQ(2.5f, with->w_j);
  EXPECT_EQ(-3.0, with->log_a_w_s_h_j);
  EXPECT_EQ(0.125f, with->tparms[1]->sm.val_probs[2]);
  EXPECT_NE(from->tparms[1], with->tparms[1]);

  // The class weight is copied even though the weights it sums are not. num_wts drops to 0 here,
  // whereas copy_clsf_DS without weights keeps the count.
  const class_DS without = copy_class_DS(from, 0);
  EXPECT_TRUE(without->wts.empty());
  EXPECT_EQ(0, without->num_wts);
  EXPECT_EQ(2.5f, without->w_j);
  for (const class_DS c : {from, with, without}) free_class_DS(c, "clsf", nullptr, 0);
}

TEST_F(ClassesTest, EquivalenceTestChecksEachFieldInTurn) {
  const class_DS a = get_class_DS(m, 1, 0);
  a->w_j = 10.0f;
  a->log_a_w_s_h_pi_theta = -20.0;
  a->log_a_w_s_h_j = -30.0;
  // The comparison is strict, so with sigma 0 even an exact copy would fail: 0 < 0.01 x 0 is
  // false.
  a->tparms[0]->sn_cn.sigma = 1.0f;  // the normal test needs |mean1 - mean2| < 0.01 sigma
  const class_DS b = copy_class_DS(a, 1);
  EXPECT_EQ(1, class_DS_test(a, b, 0.01));

  // Each entry moves one field out of tolerance: w_j 10.2 against 10 is 2 %, -20.5 against -20 is
  // 2.5 %, -30.5 against -30 about 1.7 %.
  const struct {
    const char* what;
    void (*change)(class_DS);
  } cases[] = {
      {"w_j beyond 1 %", [](class_DS c) { c->w_j = 10.2f; }},
      {"known_parms_p", [](class_DS c) { c->known_parms_p = 1; }},
      {"log_a_w_s_h_pi_theta", [](class_DS c) { c->log_a_w_s_h_pi_theta = -20.5; }},
      {"log_a_w_s_h_j", [](class_DS c) { c->log_a_w_s_h_j = -30.5; }},
      {"a value probability", [](class_DS c) { c->tparms[1]->sm.val_probs[0] = 0.5f; }},
      {"a class mean", [](class_DS c) { c->tparms[0]->sn_cn.mean = 0.5f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy of a for each entry keeps the changes from adding up, so a mismatch comes from
    // the one field changed.
    const class_DS changed = copy_class_DS(a, 1);
    c.change(changed);
    EXPECT_EQ(0, class_DS_test(a, changed, 0.01));
    free_class_DS(changed, "clsf", nullptr, 0);
  }
  // Within the tolerance: 10.04 against 10 is 0.4 %.
  b->w_j = 10.04f;
  EXPECT_EQ(1, class_DS_test(a, b, 0.01));
  // -20 / 10: log_a_w_s_h_pi_theta over w_j; log_a_w_s_h_j would give -3.
  EXPECT_DOUBLE_EQ(-2.0, class_strength_measure(a));
  free_class_DS(a, "clsf", nullptr, 0);
  free_class_DS(b, "clsf", nullptr, 0);
}

using ClassesDeathTest = ClassesTest;

// EXPECT_EXIT runs its statement in a child process, so the aborts leave the classes here
// unchanged and they can serve several checks and be freed at the end.
TEST_F(ClassesDeathTest, InternalErrorsAbort) {
  EXPECT_EXIT((void)get_class_DS(nullptr, 1, 0), testing::KilledBySignal(SIGABRT),
              "ERROR: get_class called with NULL model");

  const class_DS with_wts = get_class_DS(m, 1, 0);
  const class_DS other_with_wts = get_class_DS(m, 1, 0);
  const class_DS without_wts = get_class_DS(m, 0, 0);
  // The source has all its weights, the target no array.
  EXPECT_EXIT(copy_to_class_DS(with_wts, without_wts, 1), testing::KilledBySignal(SIGABRT),
              "ERROR: copy class wt allocation error 1");
  // No weights asked for, yet the target holds some.
  EXPECT_EXIT(copy_to_class_DS(with_wts, other_with_wts, 0), testing::KilledBySignal(SIGABRT),
              "ERROR: copy class wt allocation error 2");

  int influence_record = 0;  // stands for a record only the reports would make
  without_wts->i_values.push_back(reinterpret_cast<i_value_DS>(&influence_record));
  EXPECT_EXIT(copy_to_class_DS(without_wts, with_wts, 1), testing::KilledBySignal(SIGABRT),
              "ERROR: from_class->i_values is non NULL");
  // The entry points at a local int, so it has to go before the class is freed below.
  without_wts->i_values.clear();

  // A record on the stack will do, because both calls must abort on its type, and that in the
  // child process. The number ending each message is the type's value.
  new_term_params ignored;
  ignored.tppt = IGNORE;
  EXPECT_EXIT((void)copy_tparm_DS(&ignored), testing::KilledBySignal(SIGABRT),
              "ERROR: unknown type in copy_tparms=1");
  ignored.tppt = MM_D;
  EXPECT_EXIT(free_tparm_DS(&ignored), testing::KilledBySignal(SIGABRT),
              "ERROR: unknown type in free_tparms_DS = 2");
  for (const class_DS c : {with_wts, other_with_wts, without_wts})
    free_class_DS(c, "clsf", nullptr, 0);
}

}  // namespace
