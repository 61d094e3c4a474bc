// tests/terms/matrix_utils_test.cpp -- the vector and matrix loops, the LU
// factorisation with its solve and inverse, and the weighted moments of a
// term's attributes. Small cases are worked by hand in the comments; the
// moments of values far from 0 are checked against a two-pass double
// reference.
#include "terms/matrix_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame/vandrel.h"

using namespace vandrel;

namespace {

void expect_matrix_float_eq(const float_matrix& want, const float_matrix& have) {
  ASSERT_EQ(want.size(), have.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(want[i].size(), have[i].size());
    for (std::size_t j = 0; j < want[i].size(); ++j) {
      SCOPED_TRACE(testing::Message() << "element " << i << "," << j);
      EXPECT_FLOAT_EQ(want[i][j], have[i][j]);
    }
  }
}

TEST(MatrixFactorTest, TwoByTwoFactorDeterminantInverseAndSolve) {
  // [[4, 2], [2, 3]] = L U with L = [[1, 0], [0.5, 1]], U = [[4, 2], [0, 2]]
  // (3 - 0.5 x 2 = 2); det = 4 x 2 = 8; the inverse is
  // [[3, -2], [-2, 4]] / 8; (2, 1) solves to (0.5, 0): 4 x 0.5 = 2, 2 x 0.5 = 1.
  float_matrix a = {{4.0f, 2.0f}, {2.0f, 3.0f}};
  compute_factor(&a, 2);
  EXPECT_EQ((float_matrix{{4.0f, 2.0f}, {0.5f, 2.0f}}), a);
  EXPECT_EQ(8.0, determinent_f(a, 2));
  double log_det = 0.0;
  ASSERT_EQ(1, log_determinant_f(a, 2, &log_det));
  EXPECT_DOUBLE_EQ(std::log(8.0), log_det);

  float_matrix inverse = make_matrix(2, 2);
  invert_factored_square_matrix(a, &inverse, 2);
  EXPECT_EQ((float_matrix{{0.375f, -0.25f}, {-0.25f, 0.5f}}), inverse);

  float x[2] = {2.0f, 1.0f};
  solve(a, x, 2);
  EXPECT_EQ(0.5f, x[0]);
  EXPECT_EQ(0.0f, x[1]);
}

TEST(MatrixFactorTest, ThreeByThreeSolveAndInverseMatchTheMatrix) {
  // A symmetric positive definite matrix: A (A^-1 b) = b and A A^-1 = I to
  // float rounding (a few ulps of the largest entry, 1e-5 here).
  const float_matrix a = {{6.0f, 2.0f, 1.0f}, {2.0f, 5.0f, 2.0f}, {1.0f, 2.0f, 4.0f}};
  float_matrix f = a;
  compute_factor(&f, 3);
  float_matrix inverse = make_matrix(3, 3);
  invert_factored_square_matrix(f, &inverse, 3);
  const float b[3] = {1.0f, -2.0f, 3.0f};
  float x[3] = {b[0], b[1], b[2]};
  solve(f, x, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(double(b[i]), dot_vv(a[static_cast<std::size_t>(i)].data(), x, 3), 1e-5);
    for (int j = 0; j < 3; ++j) {
      double product = 0.0;
      for (int k = 0; k < 3; ++k) {
        product += double(a[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]) *
                   double(inverse[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)]);
      }
      EXPECT_NEAR(i == j ? 1.0 : 0.0, product, 1e-5);
    }
  }
  // det = 6 (20 - 4) - 2 (8 - 2) + 1 (4 - 5) = 83
  EXPECT_NEAR(83.0, determinent_f(f, 3), 1e-4);
}

TEST(MatrixFactorTest, FailedPivotsAreReported) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float second_pivot;
    int ok;
  } cases[] = {{2.0f, 1}, {0.0f, 0}, {-1.0f, 0}, {nan, 0}, {inf, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_pivot);
    const float_matrix f = {{4.0f, 2.0f}, {0.5f, c.second_pivot}};
    double log_det = -123.0;
    EXPECT_EQ(c.ok, log_determinant_f(f, 2, &log_det));
    EXPECT_EQ(c.ok == 1 ? std::log(8.0) : -123.0, log_det);
  }
}

TEST(MatrixLogDeterminantTest, SixtyLargeOrSmallEntriesStayFinite) {
  // 60 entries of 1e8 make a product of 1e480, beyond a double; of 1e-8 one
  // of 1e-480, below it. Their logs sum to +-60 log(1e8) = +-1105.24.
  for (const float entry : {1e8f, 1e-8f}) {
    SCOPED_TRACE(entry);
    float_matrix m = make_matrix(60, 60);
    for (std::size_t i = 0; i < 60; ++i) m[i][i] = entry;
    const double want = 60.0 * std::log(double(entry));
    EXPECT_NEAR(want, log_diagonal_product(m, 60), 1e-9 * std::fabs(want));
    double log_det = 0.0;
    ASSERT_EQ(1, log_determinant_f(m, 60, &log_det));
    EXPECT_NEAR(want, log_det, 1e-9 * std::fabs(want));
    EXPECT_FALSE(std::isnormal(diagonal_product(m, 60)));
  }
}

TEST(MatrixProductsTest, WorkedByHand) {
  const float_matrix m = {{2.0f, 100.0f}, {1.0f, 3.0f}};  // the upper 100 is not read
  const float v[2] = {1.0f, 2.0f};
  // v' m v from the lower triangle: 2 x 1 x 1 x 2 + 1 x 2 + 4 x 3 = 18
  EXPECT_EQ(18.0, star_vmv(m, v, 2));
  const float_matrix n = {{1.0f, 2.0f}, {3.0f, 4.0f}};
  // sum m[i][j] n[i][j] = 2 + 200 + 3 + 12; trace(m n) = 2 + 300 + 2 + 12
  EXPECT_EQ(217.0, dot_mm(m, n, 2));
  EXPECT_EQ(316.0, trace_star_mm(m, n, 2));
  // r[i][j] = sum m[j][k] n[i][k]: n m' = [[202, 7], [406, 15]]
  EXPECT_EQ((float_matrix{{202.0f, 7.0f}, {406.0f, 15.0f}}), star_mm(m, n, 2));

  // m1[j][i] += (0.5 v2[j]) v1[i] with v1 = (1, 2), v2 = (3, 4)
  float_matrix outer = {{1.0f, 1.0f}, {1.0f, 1.0f}};
  const float v2[2] = {3.0f, 4.0f};
  incf_m_vvs(&outer, v, v2, 0.5, 2);
  EXPECT_EQ((float_matrix{{2.5f, 4.0f}, {3.0f, 5.0f}}), outer);
  // A scale is a float before it is used: 0.3 as a float times 3 stores
  // 0.90000004, the double 0.3 times 3 would store 0.89999998.
  float_matrix scaled = make_matrix(1, 1);
  setf_m_ms(&scaled, float_matrix{{3.0f}}, 0.3, 1);
  EXPECT_EQ(static_cast<float>(3.0 * double(0.3f)), scaled[0][0]);
  EXPECT_NE(static_cast<float>(3.0 * 0.3), scaled[0][0]);
}

TEST(MatrixProductsTest, StarVmvRoundsTheOffDiagonalSum) {
  // After each off-diagonal pair the running sum is a float: 2 x 2^-30
  // added to 1 rounds away, the diagonal 2^-30 added after it does not.
  const float tiny = std::ldexp(1.0f, -30);
  const float_matrix m = {{1.0f, 0.0f}, {tiny, tiny}};
  const float v[2] = {1.0f, 1.0f};
  // s = 1 (diagonal 0); s = float(1 + 2 tiny) = 1; s = 1 + tiny
  EXPECT_EQ(1.0 + double(tiny), star_vmv(m, v, 2));
}

TEST(MatrixDiagonalTest, CorrelationsRootsAndFloors) {
  // [[4, 2], [2, 9]]: sigmas 2 and 3, rho = 2 / 6 = 1/3
  const float_matrix m = {{4.0f, 2.0f}, {2.0f, 9.0f}};
  expect_matrix_float_eq({{1.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 1.0f}}, extract_rhos(m, 2));
  EXPECT_EQ((std::vector<float>{2.0f, 3.0f}), vector_root_diagonal_matrix(m, 2));
  EXPECT_EQ((float_matrix{{2.0f, 0.0f}, {0.0f, 3.0f}}), root_diagonal_matrix(m, 2));
  EXPECT_EQ((float_matrix{{0.25f, 0.0f}, {0.0f, 1.0f / 9.0f}}), invert_diagonal_matrix(m, 2));
  float_matrix d = make_matrix(2, 2);
  EXPECT_EQ((float_matrix{{4.0f, 0.0f}, {0.0f, 9.0f}}), *extract_diagonal_matrix(m, &d, 2));
  EXPECT_EQ(36.0, diagonal_product(m, 2));
  float_matrix floored = m;
  const float mins[2] = {5.0f, 1.0f};
  limit_min_diagonal_values(&floored, mins, 2);
  EXPECT_EQ((float_matrix{{5.0f, 2.0f}, {2.0f, 9.0f}}), floored);
}

TEST(MatrixVectorTest, ElementOperations) {
  float v[3] = {1.0f, 2.0f, 3.0f};
  const float w[3] = {0.5f, 0.25f, 4.0f};
  EXPECT_EQ(v, incf_v_v(v, w, 3));
  EXPECT_EQ((std::vector<float>{1.5f, 2.25f, 7.0f}), std::vector<float>(v, v + 3));
  decf_v_v(v, w, 3);
  EXPECT_EQ((std::vector<float>{1.0f, 2.0f, 3.0f}), std::vector<float>(v, v + 3));
  incf_v_vs(v, w, 2.0, 3);
  EXPECT_EQ((std::vector<float>{2.0f, 2.5f, 11.0f}), std::vector<float>(v, v + 3));
  n_sv(0.5, v, 3);
  EXPECT_EQ((std::vector<float>{1.0f, 1.25f, 5.5f}), std::vector<float>(v, v + 3));
  setf_v_v(v, w, 3);
  EXPECT_EQ((std::vector<float>{0.5f, 0.25f, 4.0f}), std::vector<float>(v, v + 3));
  // 0.5 x 1 + 0.25 x 2 + 4 x 3
  const float u[3] = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(13.0, dot_vv(w, u, 3));
  const float row[5] = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f};
  const float indices[3] = {4.0f, 0.0f, 2.0f};
  collect_indexed_values(v, indices, row, 3);
  EXPECT_EQ((std::vector<float>{14.0f, 10.0f, 12.0f}), std::vector<float>(v, v + 3));
}

// update_means_and_covariance over rows of `stride` floats, the term taking
// the attributes in `indices`.
struct moments {
  std::vector<float> means;
  float_matrix covar;
};
moments term_moments(const std::vector<float>& rows, int stride, const std::vector<float>& wts,
                     const std::vector<float>& indices, const std::vector<float>& est_means) {
  const int k = static_cast<int>(indices.size());
  moments out{std::vector<float>(indices.size(), -7.0f), make_matrix(k, k)};
  std::vector<float> values(indices.size(), -7.0f);
  std::vector<double> sums(indices.size() * (indices.size() + 1), -7.0);
  update_means_and_covariance(rows.data(), stride, static_cast<int>(wts.size()), indices.data(),
                              wts.data(), est_means.data(), out.means.data(), &out.covar,
                              values.data(), sums.data(), k);
  EXPECT_EQ(std::vector<float>(indices.size(), 0.0f), values);  // the work space is cleared
  return out;
}

TEST(MatrixMomentsTest, SkipsIncompleteAndWeightlessCases) {
  const float u = UNKNOWN_REAL_FLOAT;
  // Rows of three attributes; the term covers attributes 2 and 0.
  // case 0 (1, 9, 2) w 1; case 1 (3, u, 6) w 1 (missing outside the term:
  // kept); case 2 (u, 0, 5) w 1 (missing in the term: skipped); case 3
  // (50, 0, 50) w 0 and case 4 (40, 0, 40) w -1 (skipped).
  // Kept: (2, 1) and (6, 3): means (4, 2); deviations (-2, -1) and (2, 1):
  // covariance [[4, 2], [2, 1]].
  const std::vector<float> rows = {1, 9, 2, 3, u, 6, u, 0, 5, 50, 0, 50, 40, 0, 40};
  const std::vector<float> wts = {1, 1, 1, 0, -1};
  const struct {
    std::vector<float> est;
  } cases[] = {{{0.0f, 0.0f}}, {{4.0f, 2.0f}}, {{-100.0f, 7.5f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.est[0]);
    const moments m = term_moments(rows, 3, wts, {2.0f, 0.0f}, c.est);
    EXPECT_EQ((std::vector<float>{4.0f, 2.0f}), m.means);
    EXPECT_EQ((float_matrix{{4.0f, 2.0f}, {2.0f, 1.0f}}), m.covar);
  }
  // No case left: means and covariance are 0.
  const moments none = term_moments(rows, 3, {0, 0, 1, 0, 0}, {2.0f, 0.0f}, {1.0f, 1.0f});
  EXPECT_EQ((std::vector<float>{0.0f, 0.0f}), none.means);
  EXPECT_EQ(make_matrix(2, 2), none.covar);
}

TEST(MatrixMomentsTest, ValuesFarFromTheEstimateKeepTheirCovariance) {
  // 1000 cases near (10000, -20000) with a spread of about 1 and a
  // correlation, summed about 0 as the first estimate of every class is.
  // Reference: two passes in double. The covariance must agree to 1e-4 of
  // the variances; float sums of x^2 near 1e8 would keep nothing of them.
  std::uint64_t state = 7;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) / 9007199254740992.0 - 0.5;
  };
  std::vector<float> rows;
  std::vector<float> wts;
  for (int i = 0; i < 1000; ++i) {
    const double a = uniform() * 3.4;
    const double b = 0.6 * a + uniform() * 2.0;
    rows.push_back(static_cast<float>(10000.0 + a));
    rows.push_back(static_cast<float>(-20000.0 + b));
    wts.push_back(i % 3 == 0 ? 0.5f : 1.0f);  // sums of halves and ones stay exact as floats
  }
  double w = 0.0;
  double mean[2] = {0.0, 0.0};
  for (std::size_t i = 0; i < wts.size(); ++i) {
    w += double(wts[i]);
    for (std::size_t a = 0; a < 2; ++a) mean[a] += double(wts[i]) * double(rows[2 * i + a]);
  }
  for (double& m : mean) m /= w;
  double cov[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
  for (std::size_t i = 0; i < wts.size(); ++i) {
    for (std::size_t a = 0; a < 2; ++a) {
      for (std::size_t b = 0; b < 2; ++b) {
        cov[a][b] += double(wts[i]) * (double(rows[2 * i + a]) - mean[a]) *
                     (double(rows[2 * i + b]) - mean[b]) / w;
      }
    }
  }
  const moments m = term_moments(rows, 2, wts, {0.0f, 1.0f}, {0.0f, 0.0f});
  for (std::size_t a = 0; a < 2; ++a) {
    EXPECT_FLOAT_EQ(static_cast<float>(mean[a]), m.means[a]);
    for (std::size_t b = 0; b < 2; ++b) EXPECT_NEAR(cov[a][b], double(m.covar[a][b]), 1e-4);
  }
  EXPECT_EQ(m.covar[0][1], m.covar[1][0]);
  EXPECT_GT(cov[0][0], 0.5);  // the spread is there to be lost
}

}  // namespace
