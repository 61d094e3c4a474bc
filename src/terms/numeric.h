// terms/numeric.h -- numeric helpers shared by the likelihood terms and the
// rest of the program: log Gamma, validating text-to-number conversions,
// exp and log with fixed cut-offs, and weighted moments of one attribute.
// The cut-offs tie the arithmetic to the limits of 32-bit floats, in which
// parameters are stored, and of doubles, in which log probabilities are summed.
#pragma once

namespace vandrel {

// log Gamma(x): the asymptotic series for x > 3, 0 for x exactly 1 or 2,
// the recurrence up to x + 3 for other positive x. x <= 0 prints
// "Attempted to take log_gamma %20.15f\n" on standard error and gives 0.
// full_precision is accepted and not used (every caller passes 0).
[[nodiscard]] double log_gamma(double x, int full_precision);

// The text as an int: *integer_p is 1 when the text is made only of digits,
// '+' and '-', holds at least one digit and converts whole; else 0 and 0.
[[nodiscard]] int atoi_p(const char* string_num, int* integer_p);

// The text as a double: as atoi_p with '.', 'e' and 'E' also allowed. A
// value beyond the range of a double is not a number either.
[[nodiscard]] double atof_p(const char* string_num, int* float_p);

// exp(x), 1.7976931348623157e+308 above about 709.78 and 0 below about -708.40.
[[nodiscard]] double safe_exp(double x);

// log(x), about 88.72283 for x >= 3.4028235e+38 and 0 for x <= 1.1754944e-38.
[[nodiscard]] double safe_log(double x);

// Mean and variance (divisor cnt) of cnt >= 1 values.
void mean_and_variance(const double* vector, int cnt, double* mean_ptr, double* variance_ptr);

// Weighted moments of attribute n_att over the cases of positive weight,
// computed about est_mean rounded to a float. Rows are data_stride floats
// apart. known/unknown receive the weight of known/unknown values; with no
// known weight, mean, variance, skewness and kurtosis are -3.4028235e+38.
// Skewness and kurtosis are 0 otherwise (not computed). One pass, no
// allocation.
void central_measures_x(const float* data, int data_stride, int n_data, int n_att,
                        const float* wts, double est_mean, float* unknown, float* known,
                        float* mean, float* variance, float* skewness, float* kurtosis);

// The running sums of central_measures_x over the cases of positive weight,
// in case order, about the centre e (est_mean rounded to a float): the
// weights of missing and of known values, added as floats, and for the
// known values the sums of w d and of w d^2 with d = v - e, the latter
// formed as (w d) d.
struct moment_sums {
  float unknown = 0.0f;
  float known = 0.0f;
  double s1 = 0.0;
  double s2 = 0.0;
};

// The outputs of central_measures_x from its sums about e.
void central_measures_from_sums(const moment_sums& sums, float e, float* unknown, float* known,
                                float* mean, float* variance, float* skewness, float* kurtosis);

}  // namespace vandrel
