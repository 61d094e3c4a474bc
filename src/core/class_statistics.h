// core/class_statistics.h -- the statistics the parameter update gathers for
// one class over its cases of positive weight: the weighted moments of its
// normal terms, several terms at once in the lanes of a vector (the
// instruction set is picked at run time), and the weighted value counts of
// its multinomial terms. Every sum still runs over the cases in case order,
// one lane per term, so the sums are those of central_measures_x and of the
// multinomial family's collection, to the last bit.
#pragma once

#include <vector>

#include "core/cycle_plan.h"
#include "terms/numeric.h"

namespace vandrel {

// Most cases of positive weight taken at a time: their rows stay in the
// cache for every group of terms, and the rows of the next chunk, asked for
// meanwhile, come in from memory together.
constexpr int CHUNK_ACTIVE = 64;
// Lanes of the widest double vector a group of terms is laid out for.
constexpr int MAX_GROUP_LANES = 16;

// One class's collection (or a share of it); everything is borrowed.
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
  int n_counts = 0;
};

// Working storage of one thread. Owned by the cycle's workspace.
struct gather_scratch {
  std::vector<int> active;           // a chunk's cases of positive weight
  std::vector<float> active_wts;     // and their weights
  std::vector<float> values;         // their normal terms' values, a row per case
};

// Makes scratch ready for gather_class_statistics over n_moments normal
// terms (it only grows).
void reserve_gather_scratch(gather_scratch* scratch, int n_moments);

// Adds up the moments and counts of g over the cases of positive weight.
void gather_class_statistics(const class_gather& g, gather_scratch* scratch);

}  // namespace vandrel
