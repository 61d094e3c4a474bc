// search/n_classes.h -- choosing the number of classes J of a trial once the
// start list is used up: a draw from a log-normal fitted to the J values of
// the best trials so far. Also the small statistics behind the progress
// report's estimates: a normal fitted to the upper end of the trial scores
// and the typical best of n samples of a normal, from a table of the normal
// tail with an asymptotic inverse of erfc beyond it.
#pragma once

#include <string>

#include "frame/vandrel.h"

namespace vandrel {

// One row of a tail table: P(Z > z) = p for a standard normal Z.
struct p_z_pair {
  float p = 0.0f;  // tail probability
  float z = 0.0f;  // the cut
};

// 31 rows from (0.5, 0.0) to (0.0019, 2.9), p decreasing.
constexpr int CUT_WHERE_ABOVE_TABLE_LEN = 31;
extern const p_z_pair cut_where_above_table[CUT_WHERE_ABOVE_TABLE_LEN];

// J for the next trial, drawn from a log-normal fitted to ln(max(1, j_in))
// of the best min(10, n_tries) trials (tries ranked best first). The spread
// is at least ln(1 + 1.5 / J_mean) and at most 10. A draw above max_j gives
// max_j (the caller clamps into 1 .. max_j anyway). With explain_p 1 nothing
// is drawn: *n_classes_explain receives the fitted range
// ("randomly from a log_normal [M-S, M, M+S] = \n [%.1f, %.1f, %.1f]") and
// the result is 0. With no trial recorded yet there is nothing to fit: the
// result is 2 limited to 1 .. max_j, and the explanation says so.
[[nodiscard]] int random_j_from_ln_normal(int n_tries, const search_try_DS* tries, int max_j,
                                          int explain_p, std::string* n_classes_explain);

// mean + sigma * (a sum of 20 uniform deviates of the random stream, scaled
// to variance 1). Uses 20 draws.
[[nodiscard]] double random_from_normal(double mean, double sigma);

// mean + sigma * cut_where_above(1 / n_samples): the typical best of
// n_samples samples of the normal.
[[nodiscard]] double typical_best(int n_samples, double mean, double sigma);

// z with P(Z > z) = percent for a standard normal, in single precision:
// interpolated in the table, else sqrt(2) inverse_erfc(2 percent).
[[nodiscard]] double cut_where_above(double percent);

// Linear interpolation of z at p = key in a table of decreasing p; -1.0 when
// key is above the first row or below the last (outside the table).
[[nodiscard]] double interpolate(const p_z_pair* table, int length, double key);

// The z with erfc(z) = area for small areas, by fixed-point iteration from
// z = 3 with the asymptotic series; 3.0 when area^2 >= 3.
[[nodiscard]] double inverse_erfc(double area);

// One fixed-point step: sqrt(ln(erfc_poly(z_try) / area / sqrt(pi) / z_try)).
[[nodiscard]] double approx_inverse_erfc(double area, double z_try);

// 1 - 1/a + 3/a^2 - 15/a^3 with a = 2 z^2: four terms of the series of
// erfc(z) z sqrt(pi) exp(z^2).
[[nodiscard]] double erfc_poly(double z);

// A normal fitted to the upper end of the trial scores: the ln_p values are
// shuffled (n_tries - 1 draws); up to 5 trials, their mean and sigma; more,
// the maxima of consecutive pairs, whose moments are turned back into those
// of one sample. n_tries must be at least 1 (see average).
void upper_end_normal_fit(const search_try_DS* tries, int n_tries, float* ln_p_avg,
                          float* ln_p_sigma);

// The arithmetic mean; an empty list prints
// "ERROR: average called for a zero length list!\n" and ends abnormally.
[[nodiscard]] double average(const float* list, int length);

// Sum of (x - avg)^2 (accumulated in single precision) / (length - 1); 0 for
// fewer than two values.
[[nodiscard]] double variance(const float* list, int length, double avg);

// Square root of the variance about ln_p_avg (0 when the variance is 0).
[[nodiscard]] double sigma(const float* list, int num, double ln_p_avg);

// Estimates for the progress report.
// round(n_dup_tries / (1 + n_dups)): the estimated number of distinct peaks.
[[nodiscard]] int min_n_peaks(int n_dups, int n_dup_tries);
// time_so_far * n_peaks_seen / (n_peaks_seen + 1)
[[nodiscard]] double avg_time_till_improve(int time_so_far, int n_peaks_seen);
// ln_p_avg + ln_p_sigma^2 / 2
[[nodiscard]] double ln_avg_p(double ln_p_avg, double ln_p_sigma);
// typical_best(min_n_peak, ln_p_avg, ln_p_sigma)
[[nodiscard]] double min_best_peak(int min_n_peak, double ln_p_avg, double ln_p_sigma);
// (typical_best(2 n_samples, 0, 1) - typical_best(n_samples, 0, 1)) * sigma
[[nodiscard]] double next_best_delta(int n_samples, double sigma);
// next_best_delta(n_peaks, ln_p_sigma)
[[nodiscard]] double avg_improve_delta_ln_p(int n_peaks, double ln_p_sigma);
// time_so_far * max(0, (min_n_peak - n_peaks_seen) / n_peaks_seen), truncated;
// 0 with no peak seen.
[[nodiscard]] int min_time_till_best(int time_so_far, int min_n_peak, int n_peaks_seen);

}  // namespace vandrel
