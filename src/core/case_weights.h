// core/case_weights.h -- the case loop of the weight update, for one block of
// cases at a time, in vector registers (the instruction set is picked at run
// time). Each case goes through exactly the operations of the plain loop,
// in the same order, whatever lane or block it falls in: cases never meet
// in a sum here, so the result of a case does not depend on how the cases
// are cut into blocks or shared out over threads.
#pragma once

#include <cstddef>
#include <vector>

#include "core/cycle_plan.h"

namespace vandrel {

// Lanes of the widest double vector a block is laid out for.
constexpr int MAX_DOUBLE_LANES = 16;
// Vectors of cases that go through the classes side by side: at most, and
// with multi normal terms.
constexpr int MAX_V = 4;
constexpr int MN_V = 2;

// What one weight update (or one pass for the log probability alone) reads
// and writes; everything is borrowed.
struct weight_pass {
  const likelihood_plan* plan = nullptr;
  const float* data = nullptr;             // the cases' first row
  int stride = 0;                          // floats from one row to the next
  int row_length = 0;                      // values per row
  const float* const* prior_rows = nullptr;  // per class: the previous weights
  const std::size_t* prior_sizes = nullptr;  // per class: how many there are
  float* const* receiving = nullptr;       // per class: the new weights (weights pass)
  double* case_log_p = nullptr;            // per case: ln p(x_i)
  double log_tol = 0.0;                    // log of the tolerance ratio
  int log_p_only_p = 0;  // 1: the rule of update_ln_p_x_pi_theta, no weights written
};

// The most classes whose weights a block keeps in its own storage until
// it is weighed: 16 classes of a block of 1,024 cases take 84 KB.
constexpr int OWN_WEIGHT_CLASSES = 16;

// 1 when a block of n_classes classes keeps its weights (see own_wts).
[[nodiscard]] inline bool keeps_own_weights(int n_classes) {
  return n_classes <= OWN_WEIGHT_CLASSES;
}

// Working storage of one thread for one block. Owned by the cycle's
// workspace; sized by reserve_block_scratch, never inside the loop.
struct block_scratch {
  int block_cases = 0;          // most cases a block may hold
  int n_classes = 0;            // most classes
  int row_length = 0;           // most values per row
  int capacity = 0;             // positions: cases plus the padding of every bucket
  std::vector<float> columns;   // row_length columns of capacity floats: the cases' values
  int n_cm = 0;                 // most attributes of SN_CM steps
  // per attribute of the plan's cm_atts, capacity floats: its column with
  // every unknown value a NaN (tested once per value, not once per class)
  std::vector<float> cm_columns;
  int cm_nan_p = 0;             // 1: a known value of such a column is itself a NaN
  std::vector<int> case_of;     // case at each position
  std::vector<int> position_of;  // per case of the block: its position
  // With at most OWN_WEIGHT_CLASSES classes, per class, capacity floats:
  // the weights of the cases at each position, stored a vector at a time
  // and written to the classes in case order once the block is weighed
  // (more classes write each vector's weights to the classes at once).
  std::vector<float> own_wts;
  std::vector<int> j_max;       // per case of the block: the class it is visited first in
  std::vector<int> bucket_start;  // per class: first position of its cases
  std::vector<int> bucket_size;   // per class: its cases in the block
  std::vector<double> log_l;    // per class, per vector side by side, per lane: l_j
  std::vector<double> prob;     // per class, per lane: p_j
  int max_k = 0;                // most attributes of a multi normal term
  std::vector<double> mn_work;  // per vector side by side, per attribute of a multi normal term, per lane: d and t
};

// Makes scratch hold blocks of block_cases cases over n_classes classes,
// rows of row_length values, multi normal terms of up to max_k attributes
// and n_cm attributes read by SN_CM steps (it only grows).
void reserve_block_scratch(block_scratch* scratch, int block_cases, int n_classes,
                           int row_length, int max_k, int n_cm);

// For cases first .. first + n_cases - 1: with log_p_only_p 0, every
// receiving class's weight of the case and case_log_p; with 1, case_log_p
// alone. The plan must have no general class; the block must fit the
// scratch.
void weigh_case_block(const weight_pass& pass, int first, int n_cases, block_scratch* scratch);

}  // namespace vandrel
