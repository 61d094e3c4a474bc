// tests/terms/multi_normal_cn_test.cpp -- the multi normal term on a
// hand-built database. The estimates, log likelihood, approximations and
// influence value are checked against a reference computed here in double
// from the cases: its own moments, Gauss-Jordan inverse and determinant,
// and the library's lgamma; tolerances allow for the float storage of the
// parameters (relative errors of some 1e-7, grown by the sums).
#include "terms/multi_normal_cn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "core/classes.h"
#include "model/term_params.h"
#include "term_fixture.h"

using namespace vandrel;
using vandrel_test::TermWorld;

namespace {

using dmatrix = std::vector<std::vector<double>>;

// Inverse and log determinant by Gauss-Jordan with partial pivoting.
std::pair<dmatrix, double> inverse_and_log_det(dmatrix a) {
  // Every row operation done on a is repeated on inv, which starts as the identity, so inv is the
  // inverse once a has been reduced to the identity. The argument is taken by value because the
  // reduction overwrites it.
  const std::size_t n = a.size();
  dmatrix inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  double log_det = 0.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // Both matrices swap the same rows, or inv would no longer mirror the steps taken on a. A swap
    // flips only the sign of the determinant, and the absolute value below drops that sign.
    std::swap(a[p], a[c]);
    std::swap(inv[p], inv[c]);
    // The pivot is saved first because the loop over j overwrites a[c][c] with 1 on its way along
    // the row.
    const double pivot = a[c][c];
    log_det += std::log(std::fabs(pivot));
    for (std::size_t j = 0; j < n; ++j) {
      a[c][j] /= pivot;
      inv[c][j] /= pivot;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      // The factor is copied out before the loop for the same reason as the pivot: a[r][c] becomes
      // 0 at j = c, and the later columns still need it.
      const double f = a[r][c];
      for (std::size_t j = 0; j < n; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  return {inv, log_det};
}

// Computes v' M v. The length of v sets both loop bounds, so m must have at least that many rows
// and columns.
double quadratic_form(const dmatrix& m, const std::vector<double>& v) {
  double q = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j) q += v[i] * m[i][j] * v[j];
  return q;
}

// Sums a[i][j] * b[j][i], which is the trace of AB without forming the product. Both matrices must
// be square and of one size.
double trace_of_product(const dmatrix& a, const dmatrix& b) {
  double t = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j) t += a[i][j] * b[j][i];
  return t;
}

// The term's distribution as the reference sees it.
struct reference {
  // Sum of the case weights, the w of the covariance formula; that formula needs it above 2.
  double w = 0.0;
  std::vector<double> means;
  dmatrix emp_covar;   // weighted, diagonal floored
  dmatrix covariance;  // (w C + diag C) / (w - 2)
  // Inverse and log determinant belong to covariance, not to emp_covar.
  dmatrix inverse;
  double log_det = 0.0;
};

// Eight cases of four attributes, every error 0.1.
const std::vector<std::vector<float>> ROWS = {
    {1.0f, 2.0f, 0.5f, 3.0f}, {2.0f, 1.5f, 1.5f, 3.5f}, {3.0f, 3.5f, 2.0f, 5.0f},
    {1.5f, 2.5f, 1.0f, 4.5f}, {2.5f, 0.5f, 2.5f, 4.0f}, {4.0f, 3.0f, 3.5f, 6.5f},
    {0.5f, 1.0f, 0.0f, 2.0f}, {3.5f, 2.0f, 3.0f, 5.5f}};
// The sum of 6 is passed again by hand where the class record is estimated, so a changed weight
// needs a changed total there.
const std::vector<float> CLASS_WTS = {1.0f, 0.5f, 1.0f, 0.75f, 1.0f, 0.25f, 1.0f, 0.5f};  // 6
const std::vector<float> GLOBAL_WTS(8, 1.0f);

// The moments take two passes, since the deviations need the finished means. Results and floors
// are indexed by position in atts, while ROWS is indexed by attribute number: for atts {3, 1},
// means[0] is the mean of column 3.
reference reference_of(const std::vector<float>& atts, const std::vector<float>& wts,
                       const std::vector<float>& floors) {
  const std::size_t k = atts.size();
  reference r;
  r.means.assign(k, 0.0);
  r.emp_covar.assign(k, std::vector<double>(k, 0.0));
  for (std::size_t c = 0; c < ROWS.size(); ++c) {
    r.w += double(wts[c]);
    for (std::size_t a = 0; a < k; ++a)
      r.means[a] += double(wts[c]) * double(ROWS[c][static_cast<std::size_t>(atts[a])]);
  }
  for (double& m : r.means) m /= r.w;
  for (std::size_t c = 0; c < ROWS.size(); ++c) {
    for (std::size_t a = 0; a < k; ++a) {
      for (std::size_t b = 0; b < k; ++b) {
        r.emp_covar[a][b] += double(wts[c]) *
                             (double(ROWS[c][static_cast<std::size_t>(atts[a])]) - r.means[a]) *
                             (double(ROWS[c][static_cast<std::size_t>(atts[b])]) - r.means[b]) /
                             r.w;
      }
    }
  }
  // The floor goes in before the covariance is derived, so a floored variance is also carried into
  // the scaling below.
  for (std::size_t a = 0; a < k; ++a) r.emp_covar[a][a] = std::max(r.emp_covar[a][a], double(floors[a]));
  r.covariance = r.emp_covar;
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = 0; b < k; ++b) {
      // On the diagonal this is C (w + 1) / (w - 2), elsewhere C w / (w - 2). At w = 6 variances
      // grow by 7/4 and covariances by 6/4, which shrinks the correlations a little.
      r.covariance[a][b] = (r.w * r.emp_covar[a][b] + (a == b ? r.emp_covar[a][a] : 0.0)) /
                           (r.w - 2.0);
    }
  }
  const auto inv = inverse_and_log_det(r.covariance);
  r.inverse = inv.first;
  r.log_det = inv.second;
  return r;
}

// A world of the eight cases with a multi normal term over `atts`; the
// model's record is built, and a class record and a global one are
// estimated from CLASS_WTS and GLOBAL_WTS.
class MnCnWorld {
 public:
  // The order matters: the builder needs the attributes, rows and term in place, and the two
  // copies need the record the builder makes. The estimates come last and go into the copies, so
  // own keeps the builder's values.
  explicit MnCnWorld(const std::vector<float>& atts) : atts_(atts) {
    // Smallest and largest value of each column of ROWS. The marginal approximation uses the
    // ranges, and its test repeats these figures, so the two places must agree.
    const float mins[4] = {0.5f, 0.5f, 0.0f, 2.0f};
    const float maxs[4] = {4.0f, 3.5f, 3.5f, 6.5f};
    for (int a = 0; a < 4; ++a) world.add_real("x", 0.1f, mins[a], maxs[a], 0.0f, 0);
    world.set_rows(ROWS);
    world.add_term("multi_normal_cn", atts);
    multi_normal_cn_model_term_builder(world.model_ptr(), world.model_ptr()->terms[0], 0);
    own = world.model_ptr()->terms[0]->tparm;
    klass = copy_tparm_DS(own);
    global = copy_tparm_DS(own);
    // The influence function receives the model and the class record but no global record, so it
    // has to find this one through the model.
    world.set_global_tparms({global});
    estimate(klass, CLASS_WTS, 6.0f);
    estimate(global, GLOBAL_WTS, 8.0f);
  }
  // The destructor frees klass and global, so a copied world would free them a second time.
  MnCnWorld(const MnCnWorld&) = delete;
  MnCnWorld& operator=(const MnCnWorld&) = delete;
  ~MnCnWorld() {
    free_tparm_DS(klass);
    free_tparm_DS(global);
  }

  // Gathers the moments and estimates t from them. The weight w is passed apart from wts and
  // should be their sum, because the reference derives its own w by adding them up.
  void estimate(tparm_DS t, const std::vector<float>& wts, float w) {
    world.prepare_update(t, wts, w);
    multi_normal_cn_update_params(t, 0);
    // The update works from class_wt, but the marginal approximation reads w_j, so the weight has
    // to be stored here as well.
    t->w_j = w;
  }
  // The floors come from the builder's record, so the reference does not check them; the builder
  // tests do.
  [[nodiscard]] reference ref(const std::vector<float>& wts) const {
    return reference_of(atts_, wts, own->mn_cn.min_sigma_2s);
  }

  TermWorld world;
  // Record made by the builder. The destructor leaves it alone and frees only the two copies.
  tparm_DS own = nullptr;
  tparm_DS klass = nullptr;
  tparm_DS global = nullptr;

 private:
  std::vector<float> atts_;
};

TEST(MnCnBuilderTest, ErrorsGiveTheSummedLogsAndTheFloors) {
  // log(0.1) + log(0.01) = -6.9077553, less 2 x 0.9189385: -8.7456323;
  // m = exp((-87.336545 + 0.00001) / 2 + 1) = 2.95e-19, below both squares.
  TermWorld world;
  world.add_real("a", 0.1f, 0.0f, 10.0f, 5.0f, 0);
  world.add_real("b", 0.01f, -2.0f, 2.0f, 0.0f, 0);
  // Listing attribute 1 before attribute 0 makes position and attribute number differ, so a mix-up
  // of the two shows in the floors.
  const term_DS t = world.add_term("multi_normal_cn", {1.0f, 0.0f});
  EXPECT_EQ("", world.build_noting_stderr(multi_normal_cn_model_term_builder, 0));
  const new_term_params* tparm = t->tparm;
  ASSERT_NE(nullptr, tparm);
  EXPECT_EQ(MN_CN, tparm->tppt);
  EXPECT_EQ(2, tparm->n_atts);
  EXPECT_EQ(2, tparm->n_att_indices);
  EXPECT_EQ(0, tparm->n_term);
  // The pointers themselves are compared: the record borrows the term's list, which must therefore
  // outlive it and not be reallocated.
  EXPECT_EQ(t->att_list.data(), tparm->att_indices);
  EXPECT_FLOAT_EQ(-6.9077553f, tparm->log_att_delta);
  EXPECT_FLOAT_EQ(-8.7456323f, tparm->log_delta);
  // the term lists b (error 0.01) first
  EXPECT_FLOAT_EQ(0.0001f, tparm->mn_cn.min_sigma_2s[0]);
  EXPECT_FLOAT_EQ(0.01f, tparm->mn_cn.min_sigma_2s[1]);
  // log 4 + log 10
  EXPECT_FLOAT_EQ(static_cast<float>(std::log(40.0)), tparm->mn_cn.log_ranges);
  // The builder sets constants only; the estimates and work arrays keep their starting values
  // until the first update.
  EXPECT_EQ(0.0f, tparm->mn_cn.ln_root);
  EXPECT_EQ(make_matrix(2, 2), tparm->mn_cn.covariance);
  for (const auto* v : {&tparm->mn_cn.emp_means, &tparm->mn_cn.means, &tparm->mn_cn.values,
                        &tparm->mn_cn.temp_v}) {
    EXPECT_EQ(std::vector<float>(2, 0.0f), *v);
  }
  EXPECT_EQ(make_matrix(2, 2), tparm->mn_cn.temp_m);
}

TEST(MnCnBuilderTest, FloorsRiseWithTheNumberOfAttributes) {
  // k = 5: m = exp(-87.336535 / 5 + 1) = 7.1e-8, above 0.0001^2 = 1e-8
  TermWorld world;
  for (int a = 0; a < 5; ++a) world.add_real("a", 0.0001f, 0.0f, 1.0f, 0.5f, 0);
  const term_DS t = world.add_term("multi_normal_cn", {0.0f, 1.0f, 2.0f, 3.0f, 4.0f});
  (void)world.build_noting_stderr(multi_normal_cn_model_term_builder, 0);
  // The logarithm is divided by k, so the floor climbs quickly with the number of attributes:
  // about 2.95e-19 for two, 7.1e-8 for five. Here it exceeds the squared error and replaces it for
  // all five.
  const float m = static_cast<float>(std::exp((std::log(1.1754944e-38) + 0.00001) / 5 + 1.0));
  EXPECT_EQ(std::vector<float>(5, m), t->tparm->mn_cn.min_sigma_2s);
}

TEST(MnCnBuilderTest, MissingValuesAndNonPositiveErrorsAreExpanderErrors) {
  TermWorld world;
  world.add_real("a", 0.1f, 0.0f, 1.0f, 0.5f, 3);  // 3 values missing
  world.add_real("b", 0.0f, 0.0f, 1.0f, 0.5f, 0);
  world.add_real("c", 0.1f, 0.0f, 1.0f, 0.5f, 0);
  world.add_term("multi_normal_cn", {0.0f, 1.0f, 2.0f});
  // One build reports both faults, so the first does not end the checks. The non-positive error is
  // also written to stderr, while the missing values appear in the diagnostics alone.
  EXPECT_EQ("Attribute 1 using multi_normal_cn model with non-positive error\n",
            world.build_noting_stderr(multi_normal_cn_model_term_builder, 0));
  EXPECT_EQ(std::vector<std::string>{"          using multi_normal_cn model on attribute with "
                                     "missing values\n"},
            world.diagnostics(0).model_expander_errors);
  EXPECT_EQ(std::vector<std::string>{"          using multi_normal_cn model with non-positive "
                                     "error\n"},
            world.diagnostics(1).model_expander_errors);
  // The third attribute is sound, and its empty list shows that errors are filed under the
  // attribute that caused them.
  EXPECT_TRUE(world.diagnostics(2).model_expander_errors.empty());
}

TEST(MnCnBuilderDeathTest, OneAttributeIsRefused) {
  TermWorld world;
  world.add_real("a", 0.1f, 0.0f, 1.0f, 0.5f, 0);
  const term_DS t = world.add_term("multi_normal_cn", {0.0f});
  // The call runs in a child process, so its exit does not end the test program. The anchored
  // pattern also rules out further output on stderr.
  EXPECT_EXIT(multi_normal_cn_model_term_builder(world.model_ptr(), t, 0),
              testing::ExitedWithCode(1),
              "^multi_normal_cn: attempt to apply to non-multiple set\n$");
}

// Neither attribute list is in ascending order, so code that confuses a position in the term with
// an attribute number gives wrong figures here.
TEST(MnCnTermTest, EstimatesAndScoresMatchTheReference) {
  for (const std::vector<float>& atts :
       {std::vector<float>{3.0f, 1.0f}, std::vector<float>{2.0f, 0.0f, 3.0f}}) {
    SCOPED_TRACE(atts.size());
    MnCnWorld w(atts);
    const reference r = w.ref(CLASS_WTS);
    const reference g = w.ref(GLOBAL_WTS);
    const std::size_t k = atts.size();
    const mn_cn_param& p = w.klass->mn_cn;
    for (std::size_t a = 0; a < k; ++a) {
      EXPECT_FLOAT_EQ(static_cast<float>(r.means[a]), p.means[a]);
      // The estimated means are the sample means unchanged; only the covariance is adjusted after
      // the moments are gathered.
      EXPECT_EQ(p.means[a], p.emp_means[a]);
      for (std::size_t b = 0; b < k; ++b) {
        EXPECT_NEAR(r.emp_covar[a][b], double(p.emp_covar[a][b]), 1e-6);
        EXPECT_NEAR(r.covariance[a][b], double(p.covariance[a][b]), 1e-6);
      }
    }
    // ln_root is the logarithm of 1 / sqrt(det S), hence minus half the log determinant.
    EXPECT_NEAR(-0.5 * r.log_det, double(p.ln_root), 1e-5);

    // log p(x) = k (log 0.1 - log sqrt(2 pi)) - log det / 2 - d' S^-1 d / 2
    const double log_delta = double(k) * (std::log(0.1) - 0.9189385332046727);
    // The first point is one of the cases; the second lies far outside them, so there the
    // quadratic form carries most of the result.
    for (const std::vector<float>& x :
         {ROWS[2], std::vector<float>{10.0f, -3.0f, 7.0f, 0.0f}}) {
      std::vector<double> d(k);
      for (std::size_t a = 0; a < k; ++a)
        d[a] = double(x[static_cast<std::size_t>(atts[a])]) - r.means[a];
      const double want = log_delta - 0.5 * r.log_det - 0.5 * quadratic_form(r.inverse, d);
      // The datum is a whole row, not just the term's values; the function picks its attributes by
      // number. The vector x must stay alive during the call.
      w.klass->datum = x.data();
      EXPECT_NEAR(want, multi_normal_cn_log_likelihood(w.klass), 1e-4 * std::fabs(want));
    }

    // w (log_delta - log det / 2 - trace(C S^-1) / 2)
    const double l_approx =
        r.w * (log_delta - 0.5 * r.log_det - 0.5 * trace_of_product(r.emp_covar, r.inverse));
    // The weighted sum of d' S^-1 d over the cases equals w trace(C S^-1), so the moments are
    // enough and no case has to be visited again.
    EXPECT_NEAR(l_approx, multi_normal_cn_update_l_approx(w.klass), 1e-5 * std::fabs(l_approx));

    double s = 0.0;
    double log_diag = 0.0;
    double log_ranges = 0.0;
    const double maxs[4] = {4.0, 3.5, 3.5, 6.5};
    const double mins[4] = {0.5, 0.5, 0.0, 2.0};
    // j counts from 1 as in the formula, hence the j - 1 in the subscripts. For k = 2 and w = 6
    // the sum s is lgamma(3.5) - lgamma(1) + lgamma(3) - lgamma(0.5), and the ranges of attributes
    // 3 and 1 give log(4.5 x 3).
    for (std::size_t j = 1; j <= k; ++j) {
      s += std::lgamma((r.w + double(k - j)) / 2.0) - std::lgamma(double(k + 1 - j) / 2.0);
      log_diag += std::log(r.emp_covar[j - 1][j - 1]);
      const auto a = static_cast<std::size_t>(atts[j - 1]);
      log_ranges += std::log(maxs[a] - mins[a]);
    }
    const double kd = double(k);
    // Since S = (w C + diag C) / (w - 2), the bracket with log_det and log(w - 2) equals minus
    // half the log determinant of w C + diag C. The logarithm of w - 2 again requires w above 2.
    const double m_approx = -0.5 * kd * std::log(r.w) - 0.5 * kd * (r.w - 1.0) * std::log(3.141592653589793) +
                            s + 0.5 * kd * log_diag +
                            (r.w + kd - 1.0) * (-0.5 * r.log_det - 0.5 * kd * std::log(r.w - 2.0)) +
                            r.w * kd * std::log(0.1) - log_ranges;
    EXPECT_NEAR(m_approx, multi_normal_cn_update_m_approx(w.klass), 2e-5 * std::fabs(m_approx));

    // KL(class || global) / k, the attribute's figures beside it
    std::vector<double> delta(k);
    for (std::size_t a = 0; a < k; ++a) delta[a] = r.means[a] - g.means[a];
    // The divergence is not symmetric: the inverse is the global one and the trace takes the class
    // covariance. Exchanging the two records would give another value.
    const double kl = 0.5 * (trace_of_product(g.inverse, r.covariance) +
                             quadratic_form(g.inverse, delta) - kd + g.log_det - r.log_det);
    for (std::size_t a = 0; a < k; ++a) {
      float v = 0.0f, cm = 0.0f, cs = 0.0f, gm = 0.0f, gs = 0.0f;
      const float* list = nullptr;
      int n_list = 0;
      const float_matrix* covar = nullptr;
      // The attribute is passed by its number in the database, not by its position in the term.
      mn_cn_params_influence_fn(w.world.model_ptr(), w.klass, 0, static_cast<int>(atts[a]), &v,
                                &cm, &cs, &gm, &gs, &list, &n_list, &covar);
      // The divergence belongs to the term as a whole and is shared out evenly, so each of its
      // attributes reports the same value.
      EXPECT_NEAR(kl / kd, double(v), 1e-5);
      EXPECT_EQ(p.means[a], cm);
      // The deviations come from the adjusted covariance, not from the empirical one.
      EXPECT_FLOAT_EQ(static_cast<float>(std::sqrt(r.covariance[a][a])), cs);
      EXPECT_EQ(w.global->mn_cn.means[a], gm);
      EXPECT_FLOAT_EQ(static_cast<float>(std::sqrt(g.covariance[a][a])), gs);
      EXPECT_EQ(w.klass->att_indices, list);
      EXPECT_EQ(static_cast<int>(k), n_list);
      // The matrix is handed out by address, not copied, so it is valid only as long as the class
      // record.
      EXPECT_EQ(&p.covariance, covar);
    }
    // Guards the comparison above: with a divergence near 0, a function that returned 0 would pass
    // too.
    EXPECT_GT(kl, 0.01);  // the class differs from the global one
  }
}

TEST(MnCnTermTest, IdenticalClassAndGlobalHaveNoInfluence) {
  MnCnWorld w({2.0f, 0.0f, 3.0f});
  const tparm_DS same = copy_tparm_DS(w.global);
  // v starts at 1, so a function that never wrote its result would fail the check for 0.
  float v = 1.0f, cm = 0.0f, cs = 0.0f, gm = 0.0f, gs = 0.0f;
  const float* list = nullptr;
  int n_list = 0;
  const float_matrix* covar = nullptr;
  mn_cn_params_influence_fn(w.world.model_ptr(), same, 0, 0, &v, &cm, &cs, &gm, &gs, &list,
                            &n_list, &covar);
  // trace(S S^-1) = 3 to the float rounding of the inverse
  EXPECT_NEAR(0.0, double(v), 1e-6);
  EXPECT_EQ(gm, cm);
  EXPECT_EQ(gs, cs);
  free_tparm_DS(same);
}

TEST(MnCnTermTest, CopiesOwnTheirArrays) {
  MnCnWorld w({3.0f, 1.0f});
  const tparm_DS copy = copy_tparm_DS(w.klass);
  EXPECT_EQ(w.klass->mn_cn.covariance, copy->mn_cn.covariance);
  EXPECT_NE(w.klass->mn_cn.covariance[0].data(), copy->mn_cn.covariance[0].data());
  EXPECT_EQ(w.klass->att_indices, copy->att_indices);  // borrowed from the term
  // Writing to the copy and looking at the original shows that the factor is not shared either.
  copy->mn_cn.factor[0][0] = -1.0f;
  EXPECT_NE(-1.0f, w.klass->mn_cn.factor[0][0]);
  free_tparm_DS(copy);
}

TEST(MnCnTermTest, DispatchersCallTheFamily) {
  MnCnWorld w({3.0f, 1.0f});
  class_record c;
  c.tparms = {w.klass};
  c.w_j = 6.0f;
  c.wts = CLASS_WTS;
  c.model = w.world.model_ptr();
  // The class weight is 6 of 8 cases and there are 2 classes, which gives the 9 = 8 + 1 in the
  // expected class probability.
  update_params_fn(&c, 2, w.world.db(), 1);
  // pi_j = (1 / 2 + 6) / 9
  EXPECT_EQ(static_cast<float>(6.5 / 9.0), c.pi_j);
  w.klass->datum = ROWS[4].data();
  const double family = multi_normal_cn_log_likelihood(w.klass);
  // The comparison is exact, so the expected value must round as the dispatcher does: the term's
  // value is narrowed to float before the class's log probability is added.
  EXPECT_EQ(double(static_cast<float>(family)) + double(c.log_pi_j),
            log_likelihood_fn(ROWS[4].data(), &c, -1.0e30));
  // Each case contributes log_pi_j, so the class weight multiplies it. The marginal approximation
  // below gets no such addition.
  EXPECT_EQ(multi_normal_cn_update_l_approx(w.klass) + 6.0 * double(c.log_pi_j),
            update_l_approx_fn(&c));
  EXPECT_EQ(multi_normal_cn_update_m_approx(w.klass), update_m_approx_fn(&c));
  // klass belongs to w, whose destructor frees it, so c drops the pointer before it goes out of
  // scope.
  c.tparms.clear();
}

// Equivalence over two attributes with unit variances and a covariance of
// 0.5, means (0, 0), against a changed copy.
TEST(MnCnTermTest, EquivalenceComparesMeansDeviationsAndCovariances) {
  const struct {
    const char* change;
    float mean_1, var_1, cov;
    // Scales the allowed gap between means: with both deviations at 1, a gap of 0.5 is accepted at
    // ratio 1.0 and refused at 0.4.
    double sigma_ratio;
    int equal_p;
  } cases[] = {
      {"identical", 0.0f, 1.0f, 0.5f, 1.0, 1},
      {"mean within 1 sigma", 0.5f, 1.0f, 0.5f, 1.0, 1},
      {"mean 1.5 sigma above", 1.5f, 1.0f, 0.5f, 1.0, 0},
      {"mean 1.5 sigma below", -1.5f, 1.0f, 0.5f, 1.0, 0},
      {"mean 0.5 sigma at ratio 0.4", 0.5f, 1.0f, 0.5f, 0.4, 0},
      // sigma 2.9 against 1: |1.9| <= (2.9 + 1) / 2; 3.5: |2.5| > 2.25
      {"deviation 2.9 times", 0.0f, 8.41f, 0.5f, 1.0, 1},
      {"deviation 3.5 times", 0.0f, 12.25f, 0.5f, 1.0, 0},
      // 0.5 against -0.5 normalised: |1| > (0.5 + 0.5) / 2
      {"covariance of opposite sign", 0.0f, 1.0f, -0.5f, 1.0, 0},
      {"covariance 0.8", 0.0f, 1.0f, 0.8f, 1.0, 1},
  };
  // Fills in just the means and the covariance, so a comparison that came to depend on other
  // fields would need them set here. The caller must free the record.
  const auto record = [](float mean_1, float var_1, float cov) {
    const tparm_DS t = make_mn_cn_param(2);
    t->mn_cn.means = {0.0f, mean_1};
    t->mn_cn.covariance = {{1.0f, cov}, {cov, var_1}};
    return t;
  };
  const tparm_DS base = record(0.0f, 1.0f, 0.5f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const tparm_DS other = record(c.mean_1, c.var_1, c.cov);
    EXPECT_EQ(c.equal_p, multi_normal_cn_class_equivalence(base, other, c.sigma_ratio));
    // The answer must not depend on which record comes first, so each case is tried both ways
    // round.
    EXPECT_EQ(c.equal_p, multi_normal_cn_class_equivalence(other, base, c.sigma_ratio));
    free_tparm_DS(other);
  }
  free_tparm_DS(base);
}

TEST(MnCnTermTest, TwinAttributesAtAHugeWeightFallBackToTheDiagonal) {
  // Two equal columns: emp_covar = [[v, v], [v, v]]. At w = 1e8, w s rounds
  // to 1 and v (1 + s) to v, so the covariance is singular as floats and the
  // second pivot is 0. The update keeps the diagonal.
  TermWorld world;
  world.add_real("a", 0.1f, 0.0f, 4.0f, 2.0f, 0);
  world.add_real("b", 0.1f, 0.0f, 4.0f, 2.0f, 0);
  world.set_rows({{0.0f, 0.0f}, {1.0f, 1.0f}, {3.0f, 3.0f}, {4.0f, 4.0f}});
  const term_DS t = world.add_term("multi_normal_cn", {0.0f, 1.0f});
  multi_normal_cn_model_term_builder(world.model_ptr(), t, 0);
  const std::vector<float> wts(4, 1.0f);
  // The class weight is deliberately not the sum of the case weights, which is 4. The variance of
  // 2.5 checked below shows that the moments do not depend on it.
  world.prepare_update(t->tparm, wts, 1.0e8f);
  multi_normal_cn_update_params(t->tparm, 0);
  const mn_cn_param& p = t->tparm->mn_cn;
  // emp_covar: mean 2, variance (4 + 1 + 1 + 4) / 4 = 2.5
  EXPECT_EQ((float_matrix{{2.5f, 2.5f}, {2.5f, 2.5f}}), p.emp_covar);
  EXPECT_EQ(0.0f, p.covariance[0][1]);
  EXPECT_EQ(0.0f, p.covariance[1][0]);
  // For a diagonal matrix the factor is the matrix itself: its diagonal holds the variances as
  // pivots, not their square roots.
  EXPECT_EQ(p.covariance, p.factor);
  EXPECT_GT(p.factor[1][1], 0.0f);
  // ln_root = -log(2.5 (1 + 1e-8)) as the floats hold it
  EXPECT_FLOAT_EQ(static_cast<float>(-std::log(double(p.covariance[0][0]))), p.ln_root);
  // A row holds two values, so this is the second case, {1, 1}.
  t->tparm->datum = world.db()->data.data() + 2;
  EXPECT_TRUE(std::isfinite(multi_normal_cn_log_likelihood(t->tparm)));
  // Only the update has run on this record, so the weight the approximations read is set by hand.
  t->tparm->w_j = 1.0e8f;
  EXPECT_TRUE(std::isfinite(multi_normal_cn_update_l_approx(t->tparm)));
  EXPECT_TRUE(std::isfinite(multi_normal_cn_update_m_approx(t->tparm)));
}

TEST(MnCnTermTest, SixtyAttributesOfLargeOrSmallVarianceStayFinite) {
  // Products of 60 variances of 1e8 or 1e-8 leave a double; their log sums
  // do not: ln_root = -30 log(v (w + 1) / (w - 2)).
  for (const float v : {1e8f, 1e-8f}) {
    SCOPED_TRACE(v);
    const tparm_DS t = make_mn_cn_param(60);
    for (std::size_t i = 0; i < 60; ++i) t->mn_cn.emp_covar[i][i] = v;
    t->class_wt = 10.0f;
    t->w_j = 10.0f;
    // No cases are attached to this record. With collect at 0 the update keeps the moments written
    // above instead of gathering new ones.
    t->collect = 0;
    multi_normal_cn_update_params(t, 0);
    // With w = 10 each variance becomes v x 11 / 8, and half of 60 logarithms gives the factor 30.
    // That is about -562.2 for v = 1e8 and 543.1 for v = 1e-8, whereas the plain products would be
    // near 1e480 and 1e-480.
    const double want = -30.0 * std::log(double(v) * 11.0 / 8.0);
    EXPECT_NEAR(want, double(t->mn_cn.ln_root), 1e-6 * std::fabs(want));
    EXPECT_TRUE(std::isfinite(multi_normal_cn_update_m_approx(t)));
    EXPECT_TRUE(std::isfinite(multi_normal_cn_update_l_approx(t)));
    const std::vector<float> indices = [] {
      std::vector<float> list;
      for (int i = 0; i < 60; ++i) list.push_back(static_cast<float>(i));
      return list;
    }();
    const std::vector<float> datum(60, 0.5f);
    // The record borrows both arrays, so they must live until the likelihood has been computed.
    t->att_indices = indices.data();
    t->datum = datum.data();
    EXPECT_TRUE(std::isfinite(multi_normal_cn_log_likelihood(t)));
    free_tparm_DS(t);
  }
}

TEST(MnCnTermDeathTest, ClassWeightOfTwoOrLessStops) {
  MnCnWorld w({3.0f, 1.0f});
  // The covariance divides by w - 2, so 2 is the largest weight that must be refused. The update
  // checks class_wt and the marginal approximation checks w_j, which is why the test sets them
  // separately.
  w.klass->class_wt = 2.0f;
  EXPECT_EXIT(multi_normal_cn_update_params(w.klass, 0), testing::KilledBySignal(SIGABRT),
              "multi_normal_cn_update_params called with class weight 2.000000");
  w.klass->w_j = 1.5f;
  EXPECT_EXIT((void)multi_normal_cn_update_m_approx(w.klass), testing::KilledBySignal(SIGABRT),
              "multi_normal_cn_update_m_approx called with class weight 1.500000");
  // With the parameters known only the statistics are gathered, whatever
  // the weight.
  const std::vector<float> means = w.klass->mn_cn.means;
  // A weight of 2 would stop a full update, as shown above; the final argument of 1 in the next
  // call is what lets it through.
  w.world.prepare_update(w.klass, GLOBAL_WTS, 2.0f);
  multi_normal_cn_update_params(w.klass, 1);
  // The same case weights as the global record must give the same empirical means, while the
  // estimated means keep the values saved before the call.
  EXPECT_EQ(w.global->mn_cn.emp_means, w.klass->mn_cn.emp_means);
  EXPECT_EQ(means, w.klass->mn_cn.means);
}

TEST(MnCnTermDeathTest, AttributeOutsideTheTermStops) {
  MnCnWorld w({3.0f, 1.0f});
  float v = 0.0f, cm = 0.0f, cs = 0.0f, gm = 0.0f, gs = 0.0f;
  const float* list = nullptr;
  int n_list = 0;
  const float_matrix* covar = nullptr;
  // Attribute 2 exists in the database but not in the term {3, 1}, so it is the search through the
  // term's list that fails.
  EXPECT_EXIT(mn_cn_params_influence_fn(w.world.model_ptr(), w.klass, 0, 2, &v, &cm, &cs, &gm,
                                        &gs, &list, &n_list, &covar),
              testing::KilledBySignal(SIGABRT),
              "ERROR: attribute 2 is not one of multi_normal_cn term 0");
}

}  // namespace
