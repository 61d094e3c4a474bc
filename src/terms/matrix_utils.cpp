// terms/matrix_utils.cpp -- vector and square-matrix loops for the multi
// normal term. Each element is read widened to double, the arithmetic is
// double, and the result is rounded to a float once, where it is stored;
// the rows of a matrix are taken once per row so that the inner loops run
// over plain float arrays.
#include "terms/matrix_utils.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "frame/containers.h"

namespace vandrel {

namespace {

[[nodiscard]] inline float f32(double x) { return static_cast<float>(x); }
[[nodiscard]] inline std::size_t at(int i) { return static_cast<std::size_t>(i); }

}  // namespace

float* setf_v_v(float* v1, const float* v2, int num) {
  for (int i = 0; i < num; ++i) v1[i] = v2[i];
  return v1;
}

float* incf_v_v(float* v1, const float* v2, int num) {
  for (int i = 0; i < num; ++i) v1[i] = f32(double(v1[i]) + double(v2[i]));
  return v1;
}

float* decf_v_v(float* v1, const float* v2, int num) {
  for (int i = 0; i < num; ++i) v1[i] = f32(double(v1[i]) - double(v2[i]));
  return v1;
}

float* incf_v_vs(float* v1, const float* v2, double scale, int num) {
  const double s = double(f32(scale));
  for (int i = 0; i < num; ++i) v1[i] = f32(s * double(v2[i]) + double(v1[i]));
  return v1;
}

float* n_sv(double scale, float* vec, int num) {
  const double s = double(f32(scale));
  for (int i = 0; i < num; ++i) vec[i] = f32(s * double(vec[i]));
  return vec;
}

float* collect_indexed_values(float* acc_v, const float* index_list, const float* values_v,
                              int num) {
  for (int i = 0; i < num; ++i) acc_v[i] = values_v[static_cast<int>(index_list[i])];
  return acc_v;
}

double dot_vv(const float* row, const float* col, int num) {
  double sum = 0.0;
  for (int i = 0; i < num; ++i) sum += double(row[i]) * double(col[i]);
  return sum;
}

std::vector<float> vector_root_diagonal_matrix(const float_matrix& m1, int num) {
  std::vector<float> roots(at(num));
  for (int i = 0; i < num; ++i) roots[at(i)] = f32(std::sqrt(double(m1[at(i)][at(i)])));
  return roots;
}

float_matrix make_matrix(int num_rows, int num_cols) {
  return float_matrix(at(num_rows), std::vector<float>(at(num_cols), 0.0f));
}

float_matrix* copy_to_matrix(const float_matrix& from, float_matrix* to, int num) {
  for (int i = 0; i < num; ++i) setf_v_v((*to)[at(i)].data(), from[at(i)].data(), num);
  return to;
}

float_matrix* setf_m_ms(float_matrix* m1, const float_matrix& m2, double scale, int num) {
  const double s = double(f32(scale));
  for (int i = 0; i < num; ++i) {
    float* row = (*m1)[at(i)].data();
    const float* from = m2[at(i)].data();
    for (int j = 0; j < num; ++j) row[j] = f32(s * double(from[j]));
  }
  return m1;
}

float_matrix* incf_m_ms(float_matrix* m1, const float_matrix& m2, double scale, int num) {
  for (int i = 0; i < num; ++i) incf_v_vs((*m1)[at(i)].data(), m2[at(i)].data(), scale, num);
  return m1;
}

float_matrix* n_sm(double scale, float_matrix* m1, int num) {
  for (int i = 0; i < num; ++i) n_sv(scale, (*m1)[at(i)].data(), num);
  return m1;
}

float_matrix* incf_m_vvs(float_matrix* m1, const float* v1, const float* v2, double scale,
                         int num) {
  const double s = double(f32(scale));
  for (int j = 0; j < num; ++j) {
    float* row = (*m1)[at(j)].data();
    const double sv2 = s * double(v2[j]);
    for (int i = 0; i < num; ++i) row[i] = f32(double(row[i]) + sv2 * double(v1[i]));
  }
  return m1;
}

float_matrix* extract_diagonal_matrix(const float_matrix& m1, float_matrix* m_diagonal, int num) {
  for (int i = 0; i < num; ++i) {
    float* row = (*m_diagonal)[at(i)].data();
    for (int j = 0; j < num; ++j) row[j] = i == j ? m1[at(i)][at(i)] : 0.0f;
  }
  return m_diagonal;
}

void limit_min_diagonal_values(float_matrix* m, const float* mins_vec, int num) {
  for (int i = 0; i < num; ++i) {
    float& d = (*m)[at(i)][at(i)];
    if (mins_vec[i] > d) d = mins_vec[i];
  }
}

double diagonal_product(const float_matrix& m1, int num) {
  double product = 1.0;
  for (int i = 0; i < num; ++i) product *= double(m1[at(i)][at(i)]);
  return product;
}

double determinent_f(const float_matrix& fs, int n) { return diagonal_product(fs, n); }

double log_diagonal_product(const float_matrix& m1, int num) {
  double sum = 0.0;
  for (int i = 0; i < num; ++i) sum += std::log(double(m1[at(i)][at(i)]));
  return sum;
}

int log_determinant_f(const float_matrix& fs, int n, double* log_det) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double pivot = double(fs[at(i)][at(i)]);
    // Written so that a NaN pivot fails too.
    if (!(pivot > 0.0) || std::isinf(pivot)) return 0;
    sum += std::log(pivot);
  }
  *log_det = sum;
  return 1;
}

double dot_mm(const float_matrix& m1, const float_matrix& m2, int num) {
  double sum = 0.0;
  for (int i = 0; i < num; ++i) sum += dot_vv(m1[at(i)].data(), m2[at(i)].data(), num);
  return sum;
}

double trace_star_mm(const float_matrix& m1, const float_matrix& m2, int num) {
  double sum = 0.0;
  for (int i = 0; i < num; ++i) {
    const float* row = m1[at(i)].data();
    for (int j = 0; j < num; ++j) sum += double(row[j]) * double(m2[at(j)][at(i)]);
  }
  return sum;
}

double star_vmv(const float_matrix& m, const float* v, int num) {
  double s = 0.0;
  for (int i = 0; i < num; ++i) {
    const float* row = m[at(i)].data();
    const double vi = double(v[i]);
    for (int j = 0; j < i; ++j) s = double(f32(s + 2.0 * double(row[j]) * vi * double(v[j])));
    s = s + vi * vi * double(row[i]);
  }
  return s;
}

float_matrix star_mm(const float_matrix& m1, const float_matrix& m2, int num) {
  float_matrix r = make_matrix(num, num);
  for (int i = 0; i < num; ++i) {
    for (int j = 0; j < num; ++j) r[at(i)][at(j)] = f32(dot_vv(m1[at(j)].data(), m2[at(i)].data(), num));
  }
  return r;
}

float_matrix invert_diagonal_matrix(const float_matrix& m, int num) {
  float_matrix r = make_matrix(num, num);
  for (int i = 0; i < num; ++i) r[at(i)][at(i)] = f32(1.0 / double(m[at(i)][at(i)]));
  return r;
}

float_matrix root_diagonal_matrix(const float_matrix& m, int num) {
  float_matrix r = make_matrix(num, num);
  for (int i = 0; i < num; ++i) r[at(i)][at(i)] = f32(std::sqrt(double(m[at(i)][at(i)])));
  return r;
}

float_matrix extract_rhos(const float_matrix& m, int num) {
  // R = diag(1 / sqrt(m[i][i])); R m R, formed as (R (m R')')'.
  const float_matrix r = root_diagonal_matrix(invert_diagonal_matrix(m, num), num);
  return star_mm(r, star_mm(m, r, num), num);
}

float_matrix* compute_factor(float_matrix* a, int n) {
  float_matrix& f = *a;
  for (int i = 0; i < n; ++i) {
    const float* pivot_row = f[at(i)].data();
    const double pivot = double(pivot_row[i]);
    for (int k = i + 1; k < n; ++k) {
      float* row = f[at(k)].data();
      row[i] = f32(double(row[i]) / pivot);
      const double l = double(row[i]);
      for (int j = i + 1; j < n; ++j) row[j] = f32(double(row[j]) - l * double(pivot_row[j]));
    }
  }
  return a;
}

float* solve(const float_matrix& a, float* x, int n) {
  // Each running value is held widened in a register: every update rounds
  // it to a float, as storing it would, without the store and reload.
  // L y = b: L has a unit diagonal.
  for (int i = 0; i < n; ++i) {
    const float* row = a[at(i)].data();
    double xi = double(x[i]);
    for (int j = 0; j < i; ++j) xi = double(f32(xi - double(row[j]) * double(x[j])));
    x[i] = f32(xi);
  }
  // U x = y. The float quotient is the double one rounded to a float: a
  // double holds more than twice a float's digits, so the two roundings of
  // a quotient agree.
  for (int i = n - 1; i >= 0; --i) {
    const float* row = a[at(i)].data();
    double xi = double(x[i]);
    for (int j = i + 1; j < n; ++j) xi = double(f32(xi - double(row[j]) * double(x[j])));
    x[i] = f32(xi) / row[i];
  }
  return x;
}

float_matrix* invert_factored_square_matrix(const float_matrix& a, float_matrix* ainv, int n) {
  float_matrix& inv = *ainv;
  // Row i solved against the i-th unit vector is the i-th column of the inverse.
  for (int i = 0; i < n; ++i) {
    float* row = inv[at(i)].data();
    for (int j = 0; j < n; ++j) row[j] = i == j ? 1.0f : 0.0f;
    solve(a, row, n);
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) std::swap(inv[at(i)][at(j)], inv[at(j)][at(i)]);
  }
  return ainv;
}

void update_means_and_covariance(const float* data, int data_stride, int n_data,
                                 const float* att_indices, const float* wts,
                                 const float* est_means, float* means, float_matrix* covar,
                                 float* values, double* sums, int num) {
  // Sums about the estimate e, in double: S1 = sum w d, S2 = sum w d d'
  // (lower triangle), d = x - e. Cases near 10,000 with a spread of 1 and
  // e = 0 keep their variance only so: as floats the sums of x^2 would
  // hold nothing of it.
  double* s1 = sums;
  double* s2 = sums + num;
  for (int i = 0; i < num + num * num; ++i) sums[i] = 0.0;
  float total_wt = 0.0f;
  const auto stride = static_cast<std::size_t>(data_stride);
  for (int c = 0; c < n_data; ++c) {
    const float w = wts[c];
    if (!(w > 0.0f)) continue;
    collect_indexed_values(values, att_indices, data + at(c) * stride, num);
    int known_p = 1;
    for (int a = num - 1; a >= 0; --a) {
      if (unknown_value_p(double(values[a]))) {
        known_p = 0;
        break;
      }
    }
    if (known_p == 0) continue;
    // A float sum: the double sum rounded to a float gives the same bits
    // (a double holds more than twice a float's digits).
    total_wt += w;
    const double wd = double(w);
    for (int a = 0; a < num; ++a) {
      const double d = double(values[a]) - double(est_means[a]);
      const double wda = wd * d;
      s1[a] += wda;
      double* s2_row = s2 + at(a) * at(num);
      for (int b = 0; b <= a; ++b) s2_row[b] += wda * (double(values[b]) - double(est_means[b]));
    }
  }
  means_and_covariance_from_sums(sums, total_wt, est_means, means, covar, values, num);
}

void means_and_covariance_from_sums(double* sums, float total_wt, const float* est_means,
                                    float* means, float_matrix* covar, float* values, int num) {
  double* s1 = sums;
  const double* s2 = sums + num;
  for (int a = 0; a < num; ++a) values[a] = 0.0f;
  float_matrix& cov = *covar;
  if (total_wt == 0.0f) {
    for (int a = 0; a < num; ++a) {
      means[a] = 0.0f;
      for (int b = 0; b < num; ++b) cov[at(a)][at(b)] = 0.0f;
    }
    return;
  }
  // m = S1 / W, C = S2 / W - m m', both about e; the means are stored as m + e.
  const double w_total = double(total_wt);
  for (int a = 0; a < num; ++a) s1[a] /= w_total;
  for (int a = 0; a < num; ++a) {
    const double* s2_row = s2 + at(a) * at(num);
    for (int b = 0; b <= a; ++b) {
      const float c_ab = f32(s2_row[b] / w_total - s1[a] * s1[b]);
      cov[at(a)][at(b)] = c_ab;
      cov[at(b)][at(a)] = c_ab;
    }
    means[a] = f32(s1[a] + double(est_means[a]));
  }
}

}  // namespace vandrel
