// terms/numeric.cpp -- log Gamma, validating conversions, exp and log with
// cut-offs, and weighted moments.
#include "terms/numeric.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/containers.h"

namespace vandrel {

// Any positive x of 3 or less recurses exactly once, since x + 3 is then above 3. For x = 0.5 the
// result is log Gamma(3.5) - log(0.5 * 1.5 * 2.5) = 1.2010 - 0.6286 = 0.5724. NaN fails every
// comparison and ends at the message with 0.
double log_gamma(double x, int /*full_precision*/) {
  if (x > 3.0) {
    // Stirling's series with four correction terms.
    const double x3 = x * x * x;
    const double x5 = x3 * x * x;
    const double x7 = std::pow(x, 7.0);
    return (x - 0.5) * std::log(x) - x + 0.9189385332046727 + (0.08333333333333333 / x) -
           (0.002777777777777778 / x3) + (7.936507936507937e-05 / x5) -
           (5.952380952380953e-05 / x7);
  }
  if (x == 1.0 || x == 2.0) return 0.0;
  if (x > 0.0) {
    // Gamma(x) = Gamma(x + 3) / (x (x + 1) (x + 2))
    return log_gamma(x + 3.0, 0) - std::log(x * (x + 1.0) * (x + 2.0));
  }
  std::fprintf(stderr, "Attempted to take log_gamma %20.15f\n", x);
  return 0.0;
}

namespace {
// Every character among the allowed ones, and at least one digit.
int number_text_p(const char* text, const char* allowed) {
  int n_digits = 0;
  if (text[0] == '\0') return 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') {
      ++n_digits;
    } else if (std::strchr(allowed, *p) == nullptr) {
      return 0;
    }
  }
  return n_digits > 0 ? 1 : 0;
}
}  // namespace

int atoi_p(const char* string_num, int* integer_p) {
  *integer_p = 0;
  // The character check turns away what strtol would accept, such as leading blanks. It lets "1-2"
  // through, but strtol stops at the second sign and the test of *end rejects it.
  if (!number_text_p(string_num, "+-")) return 0;
  // strtol sets errno only on failure, so an old ERANGE would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(string_num, &end, 10);
  if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  *integer_p = 1;
  return static_cast<int>(value);
}

double atof_p(const char* string_num, int* float_p) {
  *float_p = 0;
  if (!number_text_p(string_num, "+-.eE")) return 0.0;
  char* end = nullptr;
  const double value = std::strtod(string_num, &end);
  // Only overflow is refused: a text too small for a double converts to 0 or a tiny value and
  // still counts as a number.
  if (*end != '\0' || std::isinf(value)) return 0.0;
  *float_p = 1;
  return value;
}

double safe_exp(double x) {
  // The limit is built as a sum of two logs because twice 8.98e+307 does not fit in a double.
  static const double upper = std::log(8.988465674311579e+307) + std::log(2.0) - 1e-05;
  static const double lower = std::log(2.2250738585072014e-308) + 1e-05;
  if (x >= upper) return 1.7976931348623157e+308;
  if (x <= lower) return 0.0;
  return std::exp(x);
}

double safe_log(double x) {
  static const double upper = std::log(1.70141175e+38) + std::log(2.0) - 1e-05;
  if (x >= 3.4028235e+38) return upper;
  // Zero and negative arguments give 0, the log of 1, instead of -infinity or NaN, so callers
  // cannot tell them from x = 1.
  if (x <= 1.1754944e-38) return 0.0;
  return std::log(x);
}

void mean_and_variance(const double* vector, int cnt, double* mean_ptr, double* variance_ptr) {
  double sum = 0.0;
  for (int i = 0; i < cnt; ++i) sum += vector[i];
  const double mean = sum / cnt;
  double sq = 0.0;
  for (int i = 0; i < cnt; ++i) sq += (vector[i] - mean) * (vector[i] - mean);
  *mean_ptr = mean;
  *variance_ptr = sq / cnt;
}

void central_measures_x(const float* data, int data_stride, int n_data, int n_att,
                        const float* wts, double est_mean, float* unknown, float* known,
                        float* mean, float* variance, float* skewness, float* kurtosis) {
  moment_sums sums;
  // The sums are taken about the rounded centre because central_measures_from_sums adds that same
  // float back to get the mean.
  const float e = static_cast<float>(est_mean);
  for (int i = 0; i < n_data; ++i) {
    const float w = wts[i];
    // Written as a negation so that a NaN weight is skipped too.
    if (!(w > 0.0f)) continue;
    const float v = data[static_cast<std::size_t>(i) * static_cast<std::size_t>(data_stride) +
                         static_cast<std::size_t>(n_att)];
    if (unknown_value_p(double(v))) {
      sums.unknown += w;
    } else {
      sums.known += w;
      const double d = double(v) - double(e);
      sums.s1 += double(w) * d;
      sums.s2 += double(w) * d * d;
    }
  }
  central_measures_from_sums(sums, e, unknown, known, mean, variance, skewness, kurtosis);
}

void central_measures_from_sums(const moment_sums& sums, float e, float* unknown, float* known,
                                float* mean, float* variance, float* skewness, float* kurtosis) {
  *unknown = sums.unknown;
  *known = sums.known;
  // Without known weight the divisions below would be 0 / 0.
  if (sums.known == 0.0f) {
    *mean = *variance = *skewness = *kurtosis = -3.4028235e+38f;
    return;
  }
  const double m1 = sums.s1 / double(sums.known);
  const double m2 = sums.s2 / double(sums.known);
  // Shifting the centre leaves the variance unchanged. Values 11 and 13 of weight 1 about e = 10
  // give m1 = 2 and m2 = 5, so variance 1 and mean 12. Rounding can push a variance near 0 below
  // it, hence the clamp.
  const double var = m2 - m1 * m1;
  *variance = static_cast<float>(var < 0.0 ? 0.0 : var);
  *mean = static_cast<float>(double(e) + m1);
  *skewness = 0.0f;
  *kurtosis = 0.0f;
}

}  // namespace vandrel
