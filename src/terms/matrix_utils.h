// terms/matrix_utils.h -- dense vector and square-matrix operations for the
// multi normal term and for the correlation figures of the reports. Sizes
// are the attributes of one term, so they are small; every operation takes
// the size and nothing checks bounds. Elements are 32-bit floats; the
// arithmetic between them is double, and a value is rounded to a float
// where it is stored into an element. A scale factor is rounded to a float
// before it is used ("float scale" below). The LU factorisation without
// pivoting, the solve and the inversion on it are the numerical core; the
// operations the likelihood calls for every case write into storage the
// caller owns and never allocate.
#pragma once

#include <vector>

namespace vandrel {

// A square matrix: rows of floats. A factored matrix holds the unit lower
// factor L strictly below the diagonal (its unit diagonal not stored) and
// the upper factor U on and above it.
using float_matrix = std::vector<std::vector<float>>;

// Vector operations; each returns its first argument.
float* setf_v_v(float* v1, const float* v2, int num);                   // v1 = v2
float* incf_v_v(float* v1, const float* v2, int num);                   // v1 += v2
float* decf_v_v(float* v1, const float* v2, int num);                   // v1 -= v2
float* incf_v_vs(float* v1, const float* v2, double scale, int num);    // v1 += float scale v2
float* n_sv(double scale, float* vec, int num);                         // vec *= float scale
// acc_v[i] = values_v[index_list[i]], the index list holding attribute
// numbers as floats (truncated).
float* collect_indexed_values(float* acc_v, const float* index_list, const float* values_v,
                              int num);
// sum of row[i] col[i], in double.
[[nodiscard]] double dot_vv(const float* row, const float* col, int num);
// A new vector of sqrt(m1[i][i]).
[[nodiscard]] std::vector<float> vector_root_diagonal_matrix(const float_matrix& m1, int num);

// Matrix operations.
[[nodiscard]] float_matrix make_matrix(int num_rows, int num_cols);  // zeros
float_matrix* copy_to_matrix(const float_matrix& from, float_matrix* to, int num);
// m1 = float scale m2
float_matrix* setf_m_ms(float_matrix* m1, const float_matrix& m2, double scale, int num);
// m1 += float scale m2
float_matrix* incf_m_ms(float_matrix* m1, const float_matrix& m2, double scale, int num);
// m1 *= float scale
float_matrix* n_sm(double scale, float_matrix* m1, int num);
// m1[j][i] += (float scale v2[j]) v1[i]: a scaled outer product.
float_matrix* incf_m_vvs(float_matrix* m1, const float* v1, const float* v2, double scale,
                         int num);
// m_diagonal = the diagonal of m1, zeros elsewhere.
float_matrix* extract_diagonal_matrix(const float_matrix& m1, float_matrix* m_diagonal, int num);
// m[i][i] = max(mins_vec[i], m[i][i])
void limit_min_diagonal_values(float_matrix* m, const float* mins_vec, int num);
// The product of the diagonal, in double; it overflows or underflows a
// double with some tens of large or small entries: the log forms below are
// what the terms use.
[[nodiscard]] double diagonal_product(const float_matrix& m1, int num);
// On a factored matrix the product of the pivots, its determinant.
[[nodiscard]] double determinent_f(const float_matrix& fs, int n);
// sum of log m1[i][i]; every entry must be positive.
[[nodiscard]] double log_diagonal_product(const float_matrix& m1, int num);
// On a factored matrix: 1 when every pivot is positive and finite, with
// *log_det the sum of their logs (the log of the determinant); else 0 and
// *log_det untouched. A covariance factors so; a failed pivot comes only
// from rounding.
[[nodiscard]] int log_determinant_f(const float_matrix& fs, int n, double* log_det);
// sum over i, j of m1[i][j] m2[i][j]
[[nodiscard]] double dot_mm(const float_matrix& m1, const float_matrix& m2, int num);
// sum over i, j of m1[i][j] m2[j][i], the trace of m1 m2
[[nodiscard]] double trace_star_mm(const float_matrix& m1, const float_matrix& m2, int num);
// v' m v for a symmetric m, read from its lower triangle: the off-diagonal
// part summed with a float rounding after each pair, the diagonal added
// unrounded.
[[nodiscard]] double star_vmv(const float_matrix& m, const float* v, int num);
// A new matrix r[i][j] = sum over k of m1[j][k] m2[i][k]: m2 times m1'.
[[nodiscard]] float_matrix star_mm(const float_matrix& m1, const float_matrix& m2, int num);
// A new diagonal matrix of 1 / m[i][i].
[[nodiscard]] float_matrix invert_diagonal_matrix(const float_matrix& m, int num);
// A new diagonal matrix of sqrt(m[i][i]).
[[nodiscard]] float_matrix root_diagonal_matrix(const float_matrix& m, int num);
// A new matrix of correlations m[i][j] / sqrt(m[i][i] m[j][j]) (R m R with
// R = diag(1 / sqrt(m[i][i]))).
[[nodiscard]] float_matrix extract_rhos(const float_matrix& m, int num);

// LU factorisation in place, without pivoting (Doolittle order); every
// element rounded as stored. A zero pivot is not detected here: see
// log_determinant_f. Returns a.
float_matrix* compute_factor(float_matrix* a, int n);
// Solves a x = b with the factored a, b given in x and overwritten with the
// solution. Returns x.
float* solve(const float_matrix& a, float* x, int n);
// The inverse of the matrix whose factors are in a, into ainv (n x n, the
// caller's storage). Returns ainv.
float_matrix* invert_factored_square_matrix(const float_matrix& a, float_matrix* ainv, int n);

// The weighted mean vector and biased covariance matrix of the attributes
// att_indices over the cases of positive weight whose values are all known
// (rows data_stride floats apart), computed about est_means. The moment
// sums and the subtraction of the mean's outer product are kept in double
// in sums (the caller's storage of num + num x num doubles); means and
// covar are rounded when stored. The total weight is summed as a float.
// values is work space of num floats, left at 0. Without such a case means
// and covar are 0.
void update_means_and_covariance(const float* data, int data_stride, int n_data,
                                  const float* att_indices, const float* wts,
                                  const float* est_means, float* means, float_matrix* covar,
                                  float* values, double* sums, int num);
// The finish of update_means_and_covariance from its sums (S1 = sum w d,
// then S2 = sum w d d' by rows, lower triangle, about est_means) and the
// float total weight: means and covar as stored, values left at 0. S1 is
// divided by the total in place.
void means_and_covariance_from_sums(double* sums, float total_wt, const float* est_means,
                                    float* means, float_matrix* covar, float* values, int num);

}  // namespace vandrel
