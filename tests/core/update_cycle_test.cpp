// tests/core/update_cycle_test.cpp -- the update cycle. The weight cases use
// multinomial terms whose log probabilities are set by hand, so that every
// class log likelihood is a sum of two table entries plus log_pi_j and the
// expected weights follow on paper. A randomised case checks that the weight
// update gives, bit for bit, what the term dispatcher log_likelihood_fn gives.
#include "core/update_cycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/case_weights.h"
#include "core/class_statistics.h"
#include "core/classes.h"
#include "core/classification.h"
#include "core/cycle_threads.h"
#include "core/initial_clsf.h"
#include "core/vector_targets.h"
#include "core_fixture.h"
#include "model/term_params.h"
#include "terms/numeric.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::CapturedStream;
using vandrel_test::CoreTest;

namespace {

const float LOG_THIRD = static_cast<float>(std::log(1.0 / 3.0));

// Two discrete attributes of range 2, one multinomial term on each.
class HandWeightsTest : public CoreTest {
 protected:
  void SetUp() override {
    add_discrete("a", 2);
    add_discrete("b", 2);
    m = add_model({0, 1});
  }
  // J classes over the rows; every log_pi_j is log(1/3).
  clsf_DS make(int n_classes, const std::vector<std::vector<float>>& rows) {
    set_rows(rows);
    model_DS models[] = {m};
    const clsf_DS clsf = set_up_clsf(n_classes, db(), models, 1);
    for (const class_DS c : clsf->classes) c->log_pi_j = LOG_THIRD;
    return clsf;
  }
  // log p of value 0 and of value 1 under term t of class j.
  static void set_log_probs(clsf_DS clsf, int j, int t, float value_0, float value_1) {
    clsf->classes[static_cast<std::size_t>(j)]
        ->tparms[static_cast<std::size_t>(t)]
        ->sm.val_log_probs = {value_0, value_1};
  }
  static std::vector<float> wts(clsf_DS clsf, int j) {
    return clsf->classes[static_cast<std::size_t>(j)]->wts;
  }
  model_DS m = nullptr;
};

// Three cases, three classes (log probabilities of the two terms):
//   case {0,0}: class 0 -1, class 1 -15, class 2 -30: class 0 alone (more
//     than 11.51 ahead of the others);
//   case {1,1}: class 0 -40, classes 1 and 2 -2 each: a tie, 0.5 and 0.5;
//   case {0,1}: class 0 -20.5, class 1 -8.5, class 2 -16: class 1 with
//     class 2 at exp(-7.5) relative, class 0 12 behind and so exactly 0.
TEST_F(HandWeightsTest, WeightsAndLogProbabilityOfHandCheckedCases) {
  const clsf_DS clsf = make(3, {{0, 0}, {1, 1}, {0, 1}});
  set_log_probs(clsf, 0, 0, -0.5f, -20.0f);
  set_log_probs(clsf, 0, 1, -0.5f, -20.0f);
  set_log_probs(clsf, 1, 0, -7.5f, -1.0f);
  set_log_probs(clsf, 1, 1, -7.5f, -1.0f);
  set_log_probs(clsf, 2, 0, -15.0f, -1.0f);
  set_log_probs(clsf, 2, 1, -15.0f, -1.0f);
  update_wts(clsf, clsf);

  const double r = std::exp(-7.5);
  const float p_1 = static_cast<float>(1.0 / (1.0 + r));
  const float p_2 = static_cast<float>(r / (1.0 + r));
  EXPECT_EQ(std::vector<float>({1.0f, 0.0f, 0.0f}), wts(clsf, 0));
  const std::vector<float> w1 = wts(clsf, 1);
  const std::vector<float> w2 = wts(clsf, 2);
  EXPECT_EQ(0.0f, w1[0]);
  EXPECT_EQ(0.5f, w1[1]);
  EXPECT_FLOAT_EQ(p_1, w1[2]);
  EXPECT_EQ(0.0f, w2[0]);
  EXPECT_EQ(0.5f, w2[1]);
  EXPECT_FLOAT_EQ(p_2, w2[2]);

  EXPECT_EQ(1.0f, clsf->classes[0]->w_j);
  EXPECT_FLOAT_EQ(static_cast<float>(0.5 + double(p_1)), clsf->classes[1]->w_j);
  EXPECT_FLOAT_EQ(static_cast<float>(0.5 + double(p_2)), clsf->classes[2]->w_j);
  EXPECT_FLOAT_EQ(static_cast<float>(std::log(0.5 + double(p_2))), clsf->classes[2]->log_w_j);
  // Case 1 contributes class 0's log probability unchanged; the others add
  // the log of the normaliser. Tolerance: a few roundings of doubles near 30.
  const double lp = double(LOG_THIRD);
  const double expected = (-1.0 + lp) + (-2.0 + lp + std::log(2.0)) + (-8.5 + lp + std::log1p(r));
  EXPECT_NEAR(expected, clsf->log_p_x_h_pi_theta, 1e-12);

  clsf->log_p_x_h_pi_theta = 0.0;
  update_ln_p_x_pi_theta(clsf, 1);
  EXPECT_EQ(0.0, clsf->log_p_x_h_pi_theta);
  update_ln_p_x_pi_theta(clsf, 0);
  EXPECT_NEAR(expected, clsf->log_p_x_h_pi_theta, 1e-12);
  free_clsf_DS(clsf);
}

TEST_F(HandWeightsTest, EmptyClassGetsTheFiniteLogWeight) {
  const clsf_DS clsf = make(2, {{0, 0}});
  set_log_probs(clsf, 1, 0, -30.0f, -30.0f);
  update_wts(clsf, clsf);
  EXPECT_EQ(0.0f, clsf->classes[1]->w_j);
  EXPECT_FLOAT_EQ(-87.3365347f, clsf->classes[1]->log_w_j);  // ln(1.1754944e-38) + 0.00001
  EXPECT_EQ(0.0f, clsf->classes[0]->log_w_j);
  free_clsf_DS(clsf);
}

// One case {0,0}; term log probabilities: class 0 (-20, +30), class 1
// (-1, -1), class 2 (-30, 0). Evaluated first, class 0 reaches +10 and wins;
// after class 1 (-2) the cutoff is about -14.6 and class 0 is abandoned after
// its first term (-20). So the winner shows which class came before which:
// the previous cycle's best class first, then 1, 2, ... with class 0 in its
// place.
TEST_F(HandWeightsTest, PreviousBestClassIsVisitedFirst) {
  const struct {
    int j_max;  // class whose previous weight is 1; -1 for all weights 0
    int winner;
  } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.j_max);
    const clsf_DS clsf = make(3, {{0, 0}});
    set_log_probs(clsf, 0, 0, -20.0f, 0.0f);
    set_log_probs(clsf, 0, 1, 30.0f, 0.0f);
    set_log_probs(clsf, 1, 0, -1.0f, 0.0f);
    set_log_probs(clsf, 1, 1, -1.0f, 0.0f);
    set_log_probs(clsf, 2, 0, -30.0f, 0.0f);
    set_log_probs(clsf, 2, 1, 0.0f, 0.0f);
    if (c.j_max >= 0) clsf->classes[static_cast<std::size_t>(c.j_max)]->wts[0] = 1.0f;
    EXPECT_EQ(c.j_max < 0 ? 0 : c.j_max,
              most_probable_class_for_datum_i(0, clsf->classes.data(), 3));
    update_wts(clsf, clsf);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(j == c.winner ? 1.0f : 0.0f, wts(clsf, j)[0]) << j;
    free_clsf_DS(clsf);
  }
}

TEST_F(HandWeightsTest, MostProbableClassTakesTheFirstOfEqualWeights) {
  const clsf_DS clsf = make(3, {{0, 0}});
  const struct {
    float w0, w1, w2;
    int expected;
  } cases[] = {{0, 0, 0, 0}, {0.2f, 0.4f, 0.4f, 1}, {0.1f, 0.2f, 0.7f, 2}, {0.5f, 0.5f, 0, 0}};
  for (const auto& c : cases) {
    clsf->classes[0]->wts[0] = c.w0;
    clsf->classes[1]->wts[0] = c.w1;
    clsf->classes[2]->wts[0] = c.w2;
    EXPECT_EQ(c.expected, most_probable_class_for_datum_i(0, clsf->classes.data(), 3));
  }
  free_clsf_DS(clsf);
}

TEST_F(HandWeightsTest, NullClassesAreRemovedInOrder) {
  const struct {
    float min_class_wt;
    std::vector<float> w_j;
    std::vector<int> known;  // classes with known_parms_p 1
    std::vector<float> kept;
  } cases[] = {
      {2.1f, {5.0f, 2.1f, 2.1f, 2.2f, 0.0f, 3.0f}, {2}, {5.0f, 2.1f, 2.2f, 3.0f}},
      {0.0f, {2.1f, 2.0f}, {}, {}},  // the bound is never below 2.1
      {10.0f, {10.0f, 10.5f, 9.0f}, {}, {10.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w_j.size());
    // 100 cases: the pool takes up to floor(100 / (min_class_wt x 1.1)) classes.
    const clsf_DS clsf =
        make(static_cast<int>(c.w_j.size()), std::vector<std::vector<float>>(100, {0, 0}));
    clsf->min_class_wt = c.min_class_wt;
    for (std::size_t j = 0; j < c.w_j.size(); ++j) clsf->classes[j]->w_j = c.w_j[j];
    for (const int j : c.known) clsf->classes[static_cast<std::size_t>(j)]->known_parms_p = 1;
    const int before = m->num_class_store;
    EXPECT_EQ(static_cast<int>(c.w_j.size() - c.kept.size()), delete_null_classes(clsf));
    EXPECT_EQ(static_cast<int>(c.kept.size()), clsf->n_classes);
    EXPECT_EQ(c.kept, clsf_DS_w_j(clsf));
    EXPECT_EQ(before + static_cast<int>(c.w_j.size() - c.kept.size()), m->num_class_store);
    free_clsf_DS(clsf);
  }
}

TEST(MinClassWeightTest, FloorAndShareOfTheCases) {
  const struct {
    int n_data, n_classes;
    float expected;
  } cases[] = {{1000, 2, 2.1f}, {100000, 10, 10.0f}, {2100, 1, 2.1f}, {3000, 1, 3.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n_data);
    EXPECT_EQ(c.expected, min_class_wt_for(c.n_data, c.n_classes));
  }
}

// Classes of a model without terms: a class's expected log likelihood is
// w_j log_pi_j and its log marginal 0, so the score is the mixture part alone.
class ApproximationTest : public CoreTest {
 protected:
  void SetUp() override {
    add_discrete("a", 2);
    set_rows(std::vector<std::vector<float>>(100, {0.0f}));
    m = add_model({});
  }
  model_DS m = nullptr;
};

TEST_F(ApproximationTest, ScoreOfOneAndOfTwoClasses) {
  // Tolerance: the program's log Gamma (a four-term series, after the
  // recurrence below 3) differs from the C library's by up to 1.3e-6 at 0.5.
  const double tolerance = 1e-5;
  const double n = 100.0;
  model_DS models[] = {m};
  {
    const clsf_DS clsf = set_up_clsf(1, db(), models, 1);
    const class_DS c = clsf->classes[0];
    c->w_j = 100.0f;
    c->log_pi_j = -0.01f;
    clsf->log_p_x_h_pi_theta = -50.0;
    update_approximations(clsf);
    // -lnG(N) + lnG(w) + lnG(2) + log_p - w log_pi
    const double expected =
        -std::lgamma(n) + std::lgamma(100.0) + 0.0 - 50.0 - 100.0 * double(-0.01f);
    EXPECT_NEAR(expected, clsf->log_a_x_h, tolerance);
    EXPECT_NEAR(100.0 * double(-0.01f), c->log_a_w_s_h_pi_theta, 1e-12);
    free_clsf_DS(clsf);
  }
  {
    const clsf_DS clsf = set_up_clsf(2, db(), models, 1);
    clsf->classes[0]->w_j = 30.0f;
    clsf->classes[0]->log_pi_j = -1.2f;
    clsf->classes[1]->w_j = 70.0f;
    clsf->classes[1]->log_pi_j = -0.35f;
    clsf->log_p_x_h_pi_theta = -80.0;
    update_approximations(clsf);
    // lnG(J-1) - lnG(J+N-1) - J lnG(1 - 1/J) + sum of lnG(w_j + 1 - 1/J)
    // + lnG(J+1) + log_p - sum of w_j log_pi_j
    const double expected = std::lgamma(1.0) - std::lgamma(101.0) - 2.0 * std::lgamma(0.5) +
                            std::lgamma(30.5) + std::lgamma(70.5) + std::lgamma(3.0) - 80.0 -
                            (30.0 * double(-1.2f) + 70.0 * double(-0.35f));
    EXPECT_NEAR(expected, clsf->log_a_x_h, tolerance);
    free_clsf_DS(clsf);
  }
}

TEST_F(ApproximationTest, ParameterUpdateSetsTheEmptyClassBound) {
  model_DS models[] = {m};
  set_rows(std::vector<std::vector<float>>(1000, {0.0f}));
  const clsf_DS clsf = set_up_clsf(2, db(), models, 1);
  clsf->min_class_wt = 0.0f;
  clsf->classes[0]->w_j = 999.0f;
  clsf->classes[1]->w_j = 1.0f;
  update_parameters(clsf);
  EXPECT_EQ(2.1f, clsf->min_class_wt);
  // pi_j = (w_j + 1/J) / (N + 1)
  EXPECT_FLOAT_EQ(static_cast<float>(999.5 / 1001.0), clsf->classes[0]->pi_j);
  free_clsf_DS(clsf);
}

// Small deterministic generator for the randomised case.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  double uniform() {  // in [0, 1)
    state_ = state_ * 1664525u + 1013904223u;
    return double(state_ >> 8) / double(1u << 24);
  }

 private:
  std::uint32_t state_;
};

// The weight update by the dispatcher log_likelihood_fn, in the documented
// visiting order with the documented cutoff: the reference for the case loop.
struct reference_result {
  std::vector<std::vector<float>> wts;
  double log_p = 0.0;
};

// The likelihoods come from clsf; the previous weights that set the
// visiting order from order (clsf itself unless given), whose cases are
// scored.
reference_result reference_update_wts(const classification* clsf,
                                      const classification* order = nullptr) {
  if (order == nullptr) order = clsf;
  const int n_j = clsf->n_classes;
  const double log_tol = log_tolerance();
  reference_result r;
  r.wts.assign(static_cast<std::size_t>(n_j), std::vector<float>());
  for (int i = 0; i < order->database->n_data; ++i) {
    const int j_max = most_probable_class_for_datum_i(i, order->classes.data(), n_j);
    std::vector<double> l(static_cast<std::size_t>(n_j));
    double max = -1.70141175e38;
    double cutoff = max;
    int best = j_max;
    for (int k = 0; k < n_j; ++k) {
      const int j = k == 0 ? j_max : (k == j_max ? 0 : k);
      l[static_cast<std::size_t>(j)] = log_likelihood_fn(
          datum_row(order->database, i), clsf->classes[static_cast<std::size_t>(j)], cutoff);
      if (l[static_cast<std::size_t>(j)] > max) {
        max = l[static_cast<std::size_t>(j)];
        cutoff = max + log_tol;
        best = j;
      }
    }
    std::vector<double> p(static_cast<std::size_t>(n_j), 0.0);
    double s = 1.0;
    for (int j = 0; j < n_j; ++j) {
      if (j == best) {
        p[static_cast<std::size_t>(j)] = 1.0;
      } else if (l[static_cast<std::size_t>(j)] > cutoff) {
        p[static_cast<std::size_t>(j)] = safe_exp(l[static_cast<std::size_t>(j)] - max);
        s += p[static_cast<std::size_t>(j)];
      }
    }
    r.log_p += s > 1.0 ? max + std::log(s) : max;
    for (int j = 0; j < n_j; ++j) {
      r.wts[static_cast<std::size_t>(j)].push_back(static_cast<float>(
          s > 1.0 ? p[static_cast<std::size_t>(j)] / s : p[static_cast<std::size_t>(j)]));
    }
  }
  return r;
}

// update_ln_p_x_pi_theta by the dispatcher: every class gets the limit
// max + log_tolerance from the running maximum; s adds exp(l_j - max) of
// the other classes within the tolerance.
double reference_log_p(const classification* clsf) {
  const int n_j = clsf->n_classes;
  const double log_tol = log_tolerance();
  double total = 0.0;
  for (int i = 0; i < clsf->database->n_data; ++i) {
    const int j_max = most_probable_class_for_datum_i(i, clsf->classes.data(), n_j);
    std::vector<double> l(static_cast<std::size_t>(n_j));
    double max = -1.70141175e38;
    int best = j_max;
    for (int k = 0; k < n_j; ++k) {
      const int j = k == 0 ? j_max : (k == j_max ? 0 : k);
      const double lj = log_likelihood_fn(datum_row(clsf->database, i),
                                           clsf->classes[static_cast<std::size_t>(j)], max + log_tol);
      l[static_cast<std::size_t>(j)] = lj;
      if (lj > max) {
        max = lj;
        best = j;
      }
    }
    double s = 1.0;
    for (int j = 0; j < n_j; ++j) {
      const double d = l[static_cast<std::size_t>(j)] - max;
      if (j != best && d > log_tol) s += safe_exp(d);
    }
    total += max + std::log(s);
  }
  return total;
}

// Two normal attributes (one with unknown values), a multinomial and a
// dummy; four classes estimated from random weights, then one weight update
// by the case loop against the reference.
class DispatcherAgreementTest : public CoreTest {
 protected:
  // n_cases cases in three clusters: x, y (a fifth unknown), colour of
  // range 4, a dummy and a wide z. Below 1, spacing moves the clusters
  // together until they overlap.
  void make_clustered_data(int n_cases = 300, double spacing = 1.0) {
    add_real("x", 0.01f);
    add_real_missing("y", 0.1f);
    add_discrete("colour", 4);
    add_dummy("id");
    add_real("z", 0.5f);
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < n_cases; ++i) {
      const int cluster = i % 3;
      const float y = lcg.uniform() < 0.2 ? UNKNOWN_REAL_FLOAT
                                          : static_cast<float>(cluster * 4.0 * spacing + lcg.uniform() * 3.0);
      rows.push_back({static_cast<float>(cluster * 3.0 * spacing + lcg.uniform()), y,
                      static_cast<float>(static_cast<int>(lcg.uniform() * 4.0)), 0.0f,
                      static_cast<float>(lcg.uniform() * 50.0)});
    }
    set_rows(rows);
  }
  // Gives class j of clsf the weight weight(j, i) of case i, classes and
  // cases in order, and w_j their sum.
  template <class Weight>
  static void give_weights(clsf_DS clsf, Weight weight) {
    for (std::size_t j = 0; j < clsf->classes.size(); ++j) {
      const class_DS c = clsf->classes[j];
      c->w_j = 0.0f;
      for (std::size_t i = 0; i < c->wts.size(); ++i) {
        c->wts[i] = static_cast<float>(weight(static_cast<int>(j), i));
        c->w_j += c->wts[i];
      }
    }
  }
  // A copy of clsf whose log probability and then weights the vector loops
  // update on the current instruction set, checked against the
  // dispatcher's (expected_log_p, expected); the caller frees it.
  static clsf_DS weigh_copy(clsf_DS clsf, const reference_result& expected,
                            double expected_log_p) {
    const clsf_DS fast = copy_clsf_DS(clsf, 1);
    update_ln_p_x_pi_theta(fast, 0);
    EXPECT_EQ(expected_log_p, fast->log_p_x_h_pi_theta);
    update_wts(fast, fast);
    EXPECT_EQ(expected.log_p, fast->log_p_x_h_pi_theta);
    for (std::size_t j = 0; j < fast->classes.size(); ++j) {
      EXPECT_EQ(expected.wts[j], fast->classes[j]->wts) << j;
    }
    return fast;
  }
  // The log probability and weights of clsf that the vector loops give on
  // every instruction set: the dispatcher's.
  static void expect_dispatcher_weights_on_every_target(clsf_DS clsf) {
    const reference_result expected = reference_update_wts(clsf);
    const double expected_log_p = reference_log_p(clsf);
    for (const std::int64_t target : vector_targets()) {
      SCOPED_TRACE(vector_target_name(target));
      use_vector_target(target);
      free_clsf_DS(weigh_copy(clsf, expected, expected_log_p));
    }
    use_vector_target(0);
  }
  Lcg lcg{12345};
};

TEST_F(DispatcherAgreementTest, CaseLoopMatchesLogLikelihoodFnBitForBit) {
  make_clustered_data();
  model_DS models[] = {add_model({0, 1, 2, 4})};
  const clsf_DS clsf = set_up_clsf(4, db(), models, 1);
  // Classes 0 to 2 lean to one cluster each, class 3 to none, so that the
  // case loop both abandons classes part way and keeps several per case.
  give_weights(clsf, [&](int j, std::size_t i) {
    return static_cast<int>(i % 3) == j ? 0.8 : 0.1 * lcg.uniform();
  });
  update_parameters(clsf);
  // Two rounds: weights all given, then weights from the first round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const reference_result expected = reference_update_wts(clsf);
    update_wts(clsf, clsf);
    int n_zero = 0;
    int n_shared = 0;
    for (int j = 0; j < 4; ++j) {
      const std::vector<float>& got = clsf->classes[static_cast<std::size_t>(j)]->wts;
      EXPECT_EQ(expected.wts[static_cast<std::size_t>(j)], got);
      for (const float w : got) {
        n_zero += w == 0.0f ? 1 : 0;
        n_shared += w > 0.0f && w < 1.0f ? 1 : 0;
      }
    }
    EXPECT_EQ(expected.log_p, clsf->log_p_x_h_pi_theta);
    // The case shows both kinds of case: classes cut off and classes shared.
    EXPECT_GT(n_zero, 0);
    EXPECT_GT(n_shared, 0);
    update_parameters(clsf);
  }
  free_clsf_DS(clsf);
}

// Every statistic and estimate the parameter update leaves, bit for bit.
void expect_same_parameters(const class_record* a, const class_record* b) {
  EXPECT_EQ(a->pi_j, b->pi_j);
  EXPECT_EQ(a->log_pi_j, b->log_pi_j);
  ASSERT_EQ(a->tparms.size(), b->tparms.size());
  for (std::size_t t = 0; t < a->tparms.size(); ++t) {
    SCOPED_TRACE(t);
    const new_term_params* x = a->tparms[t];
    const new_term_params* y = b->tparms[t];
    EXPECT_EQ(x->sm.val_wts, y->sm.val_wts);
    EXPECT_EQ(x->sm.val_log_probs, y->sm.val_log_probs);
    EXPECT_EQ(0, std::memcmp(&x->sn_cn, &y->sn_cn, sizeof x->sn_cn));
    EXPECT_EQ(0, std::memcmp(&x->sn_cm, &y->sn_cm, sizeof x->sn_cm));
    EXPECT_EQ(x->mn_cn.ln_root, y->mn_cn.ln_root);
    EXPECT_EQ(x->mn_cn.means, y->mn_cn.means);
    EXPECT_EQ(x->mn_cn.emp_covar, y->mn_cn.emp_covar);
    EXPECT_EQ(x->mn_cn.factor, y->mn_cn.factor);
    EXPECT_EQ(y->data, x->data);  // left on the whole data, as the dispatcher leaves it
    EXPECT_EQ(y->n_data, x->n_data);
  }
}

// update_parameters on clsf against the families' own collection
// (update_params_fn with collection) on a copy of it: the same bits.
void expect_parameters_as_families_give(clsf_DS clsf, database_DS d_base) {
  const clsf_DS plain = copy_clsf_DS(clsf, 1);
  update_parameters(clsf);
  for (const class_DS c : plain->classes) update_params_fn(c, plain->n_classes, d_base, 1);
  for (std::size_t j = 0; j < clsf->classes.size(); ++j) {
    SCOPED_TRACE(j);
    expect_same_parameters(clsf->classes[j], plain->classes[j]);
  }
  free_clsf_DS(plain);
}

TEST_F(DispatcherAgreementTest, ParameterUpdateMatchesTheDispatcherBitForBit) {
  // Classes 0 to 2 hold one cluster each (100 of 300 cases, so they gather
  // their own cases first); class 3 holds every case with a small weight.
  make_clustered_data();
  model_DS models[] = {add_model({0, 1, 2})};
  const clsf_DS fast = set_up_clsf(4, db(), models, 1);
  give_weights(fast, [&](int j, std::size_t i) {
    return j == 3 ? 0.05 * lcg.uniform()
                  : (static_cast<int>(i % 3) == j ? 0.3 + lcg.uniform() : 0.0);
  });
  fast->classes[1]->known_parms_p = 1;  // statistics only
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    expect_parameters_as_families_give(fast, db());
    update_wts(fast, fast);  // the second round from weights of the cycle
  }
  free_clsf_DS(fast);
}

// A discrete attribute of more values than a thread adds in its own
// storage (its counts are added in place) beside one of four values: the
// families' bits too.
TEST_F(DispatcherAgreementTest, ParameterUpdateOfALargeRangeMatchesTheDispatcherBitForBit) {
  constexpr int WIDE = LOCAL_COUNT_VALUES + 1000;
  add_real("x", 0.01f);
  add_discrete("code", WIDE);
  add_discrete("colour", 4);
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 300; ++i) {
    // the codes of a cluster lie together, so that each class's counts
    // are many and spread
    const int cluster = i % 3;
    rows.push_back({static_cast<float>(cluster * 3.0 + lcg.uniform()),
                    static_cast<float>(cluster * (WIDE / 3) + static_cast<int>(lcg.uniform() * 500)),
                    static_cast<float>(static_cast<int>(lcg.uniform() * 4.0))});
  }
  set_rows(rows);
  model_DS models[] = {add_model({0, 1, 2})};
  const clsf_DS fast = set_up_clsf(3, db(), models, 1);
  give_weights(fast, [&](int j, std::size_t i) {
    return static_cast<int>(i % 3) == j ? 0.5 + lcg.uniform() : 0.05 * lcg.uniform();
  });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    expect_parameters_as_families_give(fast, db());
    update_wts(fast, fast);
  }
  free_clsf_DS(fast);
}

// More normal terms than a vector's lanes, and not a whole number of
// vectors of them on any instruction set: in one model they read
// attributes side by side (a last group of fewer terms then begins early,
// inside the group before), in the other the last ones are scattered. The
// parameters are the families' on every instruction set.
TEST_F(DispatcherAgreementTest, ManyNormalTermsGiveTheFamiliesParametersOnEveryInstructionSet) {
  constexpr int N_REAL = 12;
  for (int a = 0; a < N_REAL; ++a) {
    if (a % 4 == 1) {
      add_real_missing("m", 0.1f);
    } else {
      add_real("r", 0.01f);
    }
  }
  add_discrete("colour", 4);
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 300; ++i) {
    std::vector<float> row;
    for (int a = 0; a < N_REAL; ++a) {
      const bool unknown = a % 4 == 1 && lcg.uniform() < 0.2;
      row.push_back(unknown ? UNKNOWN_REAL_FLOAT
                            : static_cast<float>(2.0 * (i % 3) * (a % 3) + lcg.uniform()));
    }
    row.push_back(static_cast<float>(static_cast<int>(lcg.uniform() * 4.0)));
    rows.push_back(row);
  }
  set_rows(rows);
  model_DS models[] = {add_model({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}),
                       add_model({0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12}, "/tmp/core2.mod")};
  const clsf_DS clsf = set_up_clsf(3, db(), models, 2);
  give_weights(clsf, [&](int j, std::size_t i) {
    return static_cast<int>(i % 3) == j ? 0.5 + lcg.uniform() : 0.1 * lcg.uniform();
  });
  for (const std::int64_t target : vector_targets()) {
    SCOPED_TRACE(vector_target_name(target));
    use_vector_target(target);
    const clsf_DS fast = copy_clsf_DS(clsf, 1);
    expect_parameters_as_families_give(fast, db());
    free_clsf_DS(fast);
  }
  use_vector_target(0);
  free_clsf_DS(clsf);
}

// The vector loops on every instruction set the processor runs, over
// numbers of cases around the boundaries of the weight blocks and of the
// statistics chunks (and a prime): weights, log probabilities and
// parameters, bit for bit, are the dispatcher's. Three models, one with a
// multi normal term, so that the classes' terms differ in kind and number; one classification takes its
// likelihoods from another whose weights cover only part of the cases, as
// prediction does.
class VectorPathTest : public DispatcherAgreementTest,
                       public ::testing::WithParamInterface<int> {};

TEST_P(VectorPathTest, EveryInstructionSetGivesTheDispatcherBits) {
  const int n_cases = GetParam();
  make_clustered_data(n_cases);
  // The multi normal family needs a class weight above 2, which a cycle
  // ensures by removing lighter classes first: only with enough cases.
  model_DS models[] = {add_model({0, 1, 2, 4}), add_model({2, 1, 0}, "/tmp/core2.mod"),
                       add_model({1, 2}, "/tmp/core3.mod", {{0, 4}})};
  const clsf_DS clsf = set_up_clsf(5, db(), models, n_cases >= 100 ? 3 : 2);
  give_weights(clsf, [&](int j, std::size_t i) {
    return static_cast<int>(i % 3) == j ? 0.7 + lcg.uniform() : 0.2 * lcg.uniform();
  });
  update_parameters(clsf);
  const reference_result expected = reference_update_wts(clsf);
  const double expected_log_p = reference_log_p(clsf);
  // The trained classification's own weights cover half the cases; the
  // visiting order of each case comes from the receiving classification.
  const clsf_DS part = copy_clsf_DS(clsf, 1);
  for (const class_DS c : part->classes) c->wts.resize(c->wts.size() / 2);
  const double part_log_p = part->log_p_x_h_pi_theta;
  const std::vector<float> part_w_j = clsf_DS_w_j(part);
  const reference_result expected_part = reference_update_wts(part, clsf);
  const std::vector<std::int64_t> targets = vector_targets();
  ASSERT_FALSE(targets.empty());
  for (const std::int64_t target : targets) {
    SCOPED_TRACE(vector_target_name(target));
    use_vector_target(target);
    ASSERT_EQ(target, current_vector_target());
    const clsf_DS fast = weigh_copy(clsf, expected, expected_log_p);
    const clsf_DS test = copy_clsf_DS(clsf, 1);
    update_wts(part, test);
    // The totals go to the receiving classification; the trained one keeps its own.
    EXPECT_EQ(expected_part.log_p, test->log_p_x_h_pi_theta);
    EXPECT_EQ(part_log_p, part->log_p_x_h_pi_theta);
    EXPECT_EQ(part_w_j, clsf_DS_w_j(part));
    for (std::size_t j = 0; j < test->classes.size(); ++j) {
      EXPECT_EQ(expected_part.wts[j], test->classes[j]->wts) << j;
      double w_j = 0.0;
      for (const float w : test->classes[j]->wts) w_j += double(w);
      EXPECT_EQ(static_cast<float>(w_j), test->classes[j]->w_j) << j;
    }
    expect_parameters_as_families_give(fast, db());
    for (const clsf_DS c : {fast, test}) free_clsf_DS(c);
  }
  use_vector_target(0);
  free_clsf_DS(part);
  free_clsf_DS(clsf);
}

INSTANTIATE_TEST_SUITE_P(
    CaseCounts, VectorPathTest,
    ::testing::Values(1, 2, 17, CHUNK_ACTIVE - 1, CHUNK_ACTIVE + 1, 1031, weight_block_cases(5) - 1,
                      weight_block_cases(5), weight_block_cases(5) + 1));

// Multi normal terms wider than a vector (k = 10 takes the loops that keep
// d and t and the covariance rows in memory, k = 5 and 3 the ones in
// registers, several per class) on every instruction set: the weights, the
// log probability and the parameters of the dispatcher, bit for bit.
TEST_F(DispatcherAgreementTest, WideMultiNormalTermsGiveTheDispatcherBits) {
  constexpr int N_REAL = 11;
  std::vector<int> all;
  for (int a = 0; a < N_REAL; ++a) all.push_back(add_real("r", 0.01f));
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 300; ++i) {
    std::vector<float> row;
    const double shift = 2.0 * (i % 3);
    for (int a = 0; a < N_REAL; ++a) {
      row.push_back(static_cast<float>(shift * (a % 4) + lcg.uniform() + 0.3 * row.size()));
    }
    rows.push_back(row);
  }
  set_rows(rows);
  model_DS models[] = {add_model({10}, "/tmp/core.mod", {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}),
                       add_model({}, "/tmp/core2.mod", {{0, 1, 2, 3, 4}, {5, 6, 7}, {8, 9, 10}})};
  const clsf_DS clsf = set_up_clsf(4, db(), models, 2);
  give_weights(clsf, [&](int j, std::size_t i) {
    return static_cast<int>(i % 3) == j % 3 ? 0.6 + lcg.uniform() : 0.2 * lcg.uniform();
  });
  update_parameters(clsf);
  const reference_result expected = reference_update_wts(clsf);
  for (const std::int64_t target : vector_targets()) {
    SCOPED_TRACE(vector_target_name(target));
    use_vector_target(target);
    const clsf_DS fast = copy_clsf_DS(clsf, 1);
    update_wts(fast, fast);
    EXPECT_EQ(expected.log_p, fast->log_p_x_h_pi_theta);
    for (std::size_t j = 0; j < fast->classes.size(); ++j) {
      EXPECT_EQ(expected.wts[j], fast->classes[j]->wts) << j;
    }
    expect_parameters_as_families_give(fast, db());
    free_clsf_DS(fast);
  }
  use_vector_target(0);
  free_clsf_DS(clsf);
}

// A known value that is itself a NaN (the readers refuse them) in the
// attribute with unknown values, in the first of three blocks of cases: the
// vector loop must not take it for an unknown one. The weights and the log
// probability are the dispatcher's on every instruction set, in that block
// and in the others.
TEST_F(DispatcherAgreementTest, KnownNaNIsNotTakenForAnUnknownValue) {
  make_clustered_data(2 * weight_block_cases(4) + 3);
  model_DS models[] = {add_model({0, 1, 2, 4})};
  const clsf_DS clsf = set_up_clsf(4, db(), models, 1);
  give_weights(clsf, [&](int j, std::size_t i) {
    return static_cast<int>(i % 3) == j ? 0.8 : 0.1 * lcg.uniform();
  });
  update_parameters(clsf);
  int planted = -1;
  for (int i = 0; i < db()->n_data && planted < 0; ++i) {
    if (!unknown_value_p(datum_row(db(), i)[1])) planted = i;
  }
  ASSERT_GE(planted, 0);
  db()->data[static_cast<std::size_t>(planted) * static_cast<std::size_t>(db()->row_length) + 1] =
      std::nanf("");
  expect_dispatcher_weights_on_every_target(clsf);
  free_clsf_DS(clsf);
}

// A block keeps its classes' weights in its own storage up to
// OWN_WEIGHT_CLASSES classes and writes them to the classes in case order
// once weighed; with more, each vector's weights go to the classes at once:
// either way, over several blocks, the dispatcher's weights on every
// instruction set.
TEST_F(DispatcherAgreementTest, BlocksOfFewAndOfManyClassesGiveTheDispatcherWeights) {
  make_clustered_data(2 * weight_block_cases(OWN_WEIGHT_CLASSES + 1) + 7, 0.3);
  model_DS models[] = {add_model({0, 1, 2, 4})};
  for (const int n_classes : {OWN_WEIGHT_CLASSES, OWN_WEIGHT_CLASSES + 1}) {
    SCOPED_TRACE(n_classes);
    const clsf_DS clsf = set_up_clsf(n_classes, db(), models, 1);
    give_weights(clsf, [&](int j, std::size_t i) {
      return static_cast<int>(i % 3) == j % 3 ? 0.5 + lcg.uniform() : 0.3 * lcg.uniform();
    });
    update_parameters(clsf);
    expect_dispatcher_weights_on_every_target(clsf);
    free_clsf_DS(clsf);
  }
}

// Cycles shared out over 1, 2, 7 and 13 threads (every size of work shared
// out; with 7 and 13 each class's statistics are cut into pieces, which the
// threads take in turn, or, as over large data, whose ranges they take in
// turn), over several ranges of the parameter update, many blocks of cases
// and three models (one with a multi normal term), on overlapping clusters
// so that most cases are shared by several classes (sums over cases then
// depend on their order): the same weights, parameters and scores, bit for
// bit.
TEST_F(DispatcherAgreementTest, AnyNumberOfThreadsGivesTheSameCycles) {
  make_clustered_data(statistics_range_cases() + 2 * weight_block_cases(6) + 5, 0.1);
  model_DS models[] = {add_model({0, 1, 2, 4}), add_model({2, 1, 0}, "/tmp/core2.mod"),
                       add_model({2}, "/tmp/core3.mod", {{4, 0, 1}})};
  const clsf_DS start = set_up_clsf(6, db(), models, 3);
  for (std::size_t j = 0; j < start->classes.size(); ++j) {
    const class_DS c = start->classes[j];
    for (std::size_t i = 0; i < c->wts.size(); ++i) {
      // class 0 about twice the others' weight, so that it is cut further
      const bool held = i % 6 == j || (j == 0 && i % 6 < 3);
      c->wts[i] = static_cast<float>(held ? 0.6 + lcg.uniform() : 0.3 * lcg.uniform());
      c->w_j += c->wts[i];
    }
  }
  set_share_threshold(0.0);
  clsf_DS one = nullptr;
  // row_units 1: a class of more weight than its share is cut further
  const struct {
    int threads;
    int by_ranges_p;
    int row_units;
  } runs[] = {{1, 0, 0},  {2, 0, 0},  {7, 0, 0},  {7, 1, 0},
              {13, 0, 0}, {13, 1, 0}, {13, 0, 1}, {7, 1, 1}};
  for (const auto& [threads, by_ranges_p, units] : runs) {
    SCOPED_TRACE(testing::Message() << threads << " threads, by ranges " << by_ranges_p
                                    << ", row units " << units);
    set_cycle_threads(threads);
    set_shared_range_values(by_ranges_p == 1 ? 0.0 : 1e300);
    set_row_units(units);
    const clsf_DS clsf = copy_clsf_DS(start, 1);
    expect_parameters_as_families_give(clsf, db());
    update_ln_p_x_pi_theta(clsf, 0);
    for (int cycle = 0; cycle < 3; ++cycle) (void)base_cycle(clsf, nullptr, 0);
    if (one == nullptr) {
      one = clsf;
      continue;
    }
    EXPECT_EQ(one->log_a_x_h, clsf->log_a_x_h);
    EXPECT_EQ(one->log_p_x_h_pi_theta, clsf->log_p_x_h_pi_theta);
    ASSERT_EQ(one->n_classes, clsf->n_classes);
    for (std::size_t j = 0; j < clsf->classes.size(); ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(one->classes[j]->wts, clsf->classes[j]->wts);
      EXPECT_EQ(one->classes[j]->w_j, clsf->classes[j]->w_j);
      expect_same_parameters(one->classes[j], clsf->classes[j]);
    }
    free_clsf_DS(clsf);
  }
  set_cycle_threads(0);
  set_share_threshold(-1.0);
  set_shared_range_values(-1.0);
  set_row_units(0);
  free_clsf_DS(one);
  free_clsf_DS(start);
}

TEST_F(HandWeightsTest, CycleReturnsTheScoreAndMarksConvergingCycles) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 40; ++i)
    rows.push_back({static_cast<float>(i % 2), static_cast<float>(i % 2)});
  const clsf_DS clsf = make(2, rows);
  block_set_clsf(clsf, 2, 0, 0, nullptr, nullptr);
  CapturedStream out;
  const double score = base_cycle(clsf, out.fp(), 1);
  EXPECT_EQ(clsf->log_a_x_h, score);
  EXPECT_LT(score, 0.0);
  (void)base_cycle(clsf, out.fp(), 0);
  (void)base_cycle(clsf, out.fp(), 1);
  EXPECT_EQ("..", out.text());
  free_clsf_DS(clsf);
}

using HandWeightsDeathTest = HandWeightsTest;

TEST_F(HandWeightsDeathTest, EmptyClassificationAborts) {
  const clsf_DS clsf = make(1, {{0, 0}});
  adjust_clsf_DS_classes(clsf, 0);
  EXPECT_EXIT(update_wts(clsf, clsf), testing::KilledBySignal(SIGABRT),
              "ERROR: update_weights called without any classes");
  EXPECT_EXIT(update_ln_p_x_pi_theta(clsf, 0), testing::KilledBySignal(SIGABRT),
              "ERROR: update_ln_p_x_pi_theta called without any classes");
  free_clsf_DS(clsf);
}

}  // namespace
