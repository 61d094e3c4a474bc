// search/converge.h -- the three ways a trial converges its classification:
// repeat the update cycle until a stopping test says more cycles would change
// little, a cycle limit is reached, or the user asks to quit. "converge"
// watches the score, "converge_search_3" the largest per-class change of
// log_a_w_s_h_j / w_j, "converge_search_4" the least-squares slope of that
// value over a window of cycles. Each returns 1 for a completed trial and 0
// when the quit-key poll interrupted it (the classification is left as the
// last cycle made it).
//
// The cycle counter starts at the checkpoint's current_cycle when
// checkpointing is on (G_checkpoint_file not empty), else at 0, and every
// cycle adds 1 to both; min_cycles and max_cycles compare with it.
#pragma once

#include <cstdio>

#include "core/update_cycle.h"
#include "frame/keyboard.h"
#include "frame/vandrel.h"

namespace vandrel {

// What a convergence loop calls each cycle: the update cycle and the
// quit-key poll. The search uses the defaults; tests pass scripted ones.
struct converge_services {
  double (*cycle)(clsf_DS clsf, std::FILE* stream, int converge_cycle_p) = base_cycle;
  int (*quit_requested)() = char_input_test;
};

// Stops once the score rose by less than max(halt_range, halt_factor *
// (-ln_p)) (both times delta_factor, in single precision) on n_average
// consecutive cycles, and at least min_cycles ran; never beyond max_cycles.
// Ends with " [c: cycles %d]"; converge_print_p adds a line per cycle.
[[nodiscard]] int converge(clsf_DS clsf, int n_average, double halt_range, double halt_factor,
                           double delta_factor, int min_cycles, int max_cycles,
                           int converge_print_p, std::FILE* log_file_fp, std::FILE* stream,
                           const converge_services& services = {});

// Stops once the largest per-class change stayed below rel_delta_range on
// n_average consecutive cycles, or at max_cycles; but min_cycles cycles
// always run, even when max_cycles is smaller. The first cycle of a fresh
// trial never counts as quiet. A negative rel_delta_range prints
// "converge_search_3 called with rel_delta_range < 0.0\n" on standard error
// and ends the run with status 1. Ends with " [cs-3: cycles %d]".
[[nodiscard]] int converge_search_3(clsf_DS clsf, double rel_delta_range, int min_cycles,
                                    int max_cycles, int n_average, int converge_print_p,
                                    std::FILE* log_file_fp, std::FILE* stream,
                                    const converge_services& services = {});

// Stops once every class's slope over the last sigma_beta_n_values cycles is
// below cs4_delta_range in magnitude (no test before the window is full),
// after at least min_cycles; stops at max_cycles. A window below 2 cannot
// give a slope: "converge_search_4 called with sigma_beta_n_values < 2\n" on
// standard error, exit status 1 (the search refuses it at start-up, see
// validate_sigma_beta_n_values). Ends with " [cs-4: cycles %d]".
[[nodiscard]] int converge_search_4(clsf_DS clsf, int min_cycles, int max_cycles,
                                    double cs4_delta_range, int sigma_beta_n_values,
                                    int converge_print_p, std::FILE* log_file_fp,
                                    std::FILE* stream, const converge_services& services = {});

}  // namespace vandrel
