// core/class_statistics.h -- the statistics the parameter update gathers for
// one class over its cases of positive weight: the weighted moments of its
// normal terms, several terms at once in the lanes of a vector (the
// instruction set is picked at run time), and the weighted value counts of
// its multinomial terms. Every sum still runs over the cases in case order,
// one lane per term, so the sums are those of central_measures_x and of the
// multinomial family's collection, to the last bit.
#pragma once

#include <cstddef>
#include <vector>

#include "core/cycle_plan.h"
#include "terms/numeric.h"

namespace vandrel {

// Most cases of positive weight taken at a time: their rows stay in the
// cache for every group of terms.
constexpr int CHUNK_ACTIVE = 64;
// Cases of positive weight between the one being worked on and the one
// whose row is asked for from memory.
constexpr int PREFETCH_AHEAD = 2 * CHUNK_ACTIVE;
// The most multinomial values (of all a piece's terms) that a thread adds
// in its own storage while a range is added, 64 KB; more are added in
// place.
constexpr int LOCAL_COUNT_VALUES = 16384;
// Lanes of the widest double vector a group of terms is laid out for.
constexpr int MAX_GROUP_LANES = 16;

// One multi normal term's sums over the class's cases: S1 = sum w d, then
// S2 = sum w d d' by rows (lower triangle, the rest 0), d = x - centre, over
// the cases of positive weight whose k values are all known, and their
// total weight as a float sum: the sums of update_means_and_covariance.
struct covariance_lane {
  int k = 0;                           // attributes
  const float* att_indices = nullptr;  // the term's attributes (floats, truncated)
  const float* centre = nullptr;       // the term's current means, k
  double* sums = nullptr;              // k + k x k, filled in
  float* total_wt = nullptr;           // filled in
};

// Doubles from one row of a multi normal term's accumulators to the next:
// k rounded up to whole vectors of `lanes`.
[[nodiscard]] inline std::size_t padded_row(int k, int lanes) {
  return static_cast<std::size_t>((k + lanes - 1) / lanes * lanes);
}

// One class's collection (or a share of it: some of its terms); everything
// is borrowed. The sums are begun, continued over ranges of cases in case
// order, then ended.
struct class_gather {
  const float* data = nullptr;   // the cases' first row
  int stride = 0;                // floats from one row to the next
  int n_data = 0;
  int row_length = 0;            // values per row
  const float* wts = nullptr;    // the class's case weights
  const moment_lane* moments = nullptr;  // normal terms
  int n_moments = 0;
  moment_sums* sums = nullptr;           // per normal term: its sums, filled in
  float* const* counts = nullptr;        // per multinomial term: its val_wts, zeroed by the caller
  const int* count_atts = nullptr;       // per multinomial term: its attribute
  const int* count_sizes = nullptr;      // per multinomial term: its values (val_wts' length)
  int n_counts = 0;
  const covariance_lane* covariances = nullptr;  // multi normal terms
  int n_covariances = 0;
  double* covariance_acc = nullptr;     // their accumulators, covariance_storage doubles
  double* covariance_centre = nullptr;  // their centres widened, as many
};

// Elements of T in a cache line, rounded up.
template <class T>
constexpr std::size_t LINE_OF = (64 + sizeof(T) - 1) / sizeof(T);

// A thread's storage that it writes case by case keeps a cache line free
// at either end, so that no other thread's storage shares its lines:
// grow_guarded makes room for n elements between the guards, guarded gives
// the first.
template <class T>
void grow_guarded(std::vector<T>* v, std::size_t n) {
  if (v->size() < n + 2 * LINE_OF<T>) v->resize(n + 2 * LINE_OF<T>);
}
template <class T>
[[nodiscard]] T* guarded(std::vector<T>* v) {
  return v->data() + LINE_OF<T>;
}

// Working storage of one thread. Owned by the cycle's workspace.
struct gather_scratch {
  std::vector<int> active;           // a range's cases of positive weight
  std::vector<float> active_wts;     // and their weights
  std::vector<double> deviations;    // a case's d and w d, padded
  std::vector<float> term_values;    // a case's values of the term, padded
  // guarded (see grow_guarded):
  std::vector<float> values;         // the active cases' normal terms' values, a row per case
  std::vector<moment_sums> sums;     // the normal terms' sums, while a range is added
  std::vector<float> counts;         // the multinomial terms' val_wts, while a range is added
  std::vector<std::size_t> count_at; // per multinomial term: its first value in counts
  std::vector<int> count_values;     // a chunk's multinomial values, as places in counts
};

// Doubles of the accumulators (and as many of the centres) of these multi
// normal terms: per term, S1 and the k rows of S2, each padded to whole
// vectors of the widest lanes.
[[nodiscard]] std::size_t covariance_storage(const covariance_lane* covariances, int n_covariances);

// Makes scratch ready for gather_class_statistics over ranges of up to
// range_cases cases, n_moments normal terms, n_counts multinomial terms of
// n_count_values values in all and the multi normal terms covariances (it
// only grows).
void reserve_gather_scratch(gather_scratch* scratch, int range_cases, int n_moments, int n_counts,
                            int n_count_values, const covariance_lane* covariances,
                            int n_covariances);

// Asks for the rows of cases begin .. end - 1 from memory, line by line
// in order (which the memory streams in), so that reads of them out of
// case order (a class's statistics, a weight block's layout) then find
// them in the cache.
void prefetch_cases(const float* data, int stride, int begin, int end);

// Sets the sums of g to 0 (the counts are zeroed by the caller).
void begin_class_statistics(const class_gather& g);

// Adds the moments and counts of g over its cases of positive weight among
// begin .. end - 1, in case order, to its sums.
void gather_class_statistics(const class_gather& g, int begin, int end, gather_scratch* scratch);

// Writes the multi normal terms' sums out in the family's layout.
void end_class_statistics(const class_gather& g);

}  // namespace vandrel
