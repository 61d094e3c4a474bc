// search/trial_farm.h -- the seam between the search driver and a farm of
// processes that run its trials. The driver keeps everything a search owns
// (screen, keyboard, log, search and results files, checkpoints, ranking,
// duplicates, reports, limits); the farm only replaces "choose J, run one
// trial" by "the next trial that finished anywhere". A run of one process
// has no farm (G_trial_farm is null) and the driver runs each trial itself.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "frame/vandrel.h"

namespace vandrel {

// What every trial of a search runs with, besides its J, its seed and the
// working classification: the search parameters of the start and the
// convergence strategy, and the case limit of the data. Filled by the
// driver once its start-up checks have passed.
struct trial_settings {
  std::string start_fn_type;    // "random" or "block"
  std::string try_fn_type;      // "converge", "converge_search_3" or "converge_search_4"
  int initial_cycles_p = 1;     // one update cycle as part of every start
  double halt_range = 0.0;      // "converge": absolute score change
  double halt_factor = 0.0;     // "converge": relative score change
  double rel_delta_range = 0.0; // "converge_search_3": per-class change
  int max_cycles = 0;           // cycle limit of a trial
  int n_average = 0;            // quiet cycles that end a trial
  double cs4_delta_range = 0.0; // "converge_search_4": slope within noise
  int sigma_beta_n_values = 0;  // "converge_search_4": cycles in the slope window
  int converge_print_p = 0;     // a line per cycle
  int n_data = 0;               // cases read from the data file; 0 for all
  int rounds_p = 0;             // 1: trials go out in rounds, so that the search repeats
};

// Gives the J of the next trial as the search chooses it: the checkpoint's
// or the working classification's J when reconverge_type is "chkpt" or
// "results" (the first trial of a run only), else fixed_j, the start list,
// or a draw from the trials ranked so far.
using choose_j_fn = std::function<int(const char* reconverge_type)>;

// The farm's operations. Owned by the module that sets G_trial_farm.
struct trial_farm {
  // Once, before the first trial: the settings of every trial, and the
  // driver's working classification, which the trials run here reuse.
  void (*begin)(const trial_settings& settings, clsf_DS clsf);
  // The next finished trial, numbered trial_n; its text (the start and
  // convergence lines a trial prints) has gone to screen and log. Trials
  // are handed out with a J from choose_j and a seed from the search's
  // random stream, in trial order, while fewer than n_wanted are out
  // (INT_MAX for no limit). A trial interrupted by the quit key or '~', or
  // a farm with nothing left to give once it is stopping, gives a record
  // with j_out 0.
  search_try_DS (*next_trial)(int trial_n, const char* reconverge_type, int n_wanted,
                              const choose_j_fn& choose_j, std::FILE* log_file_fp,
                              std::FILE* stream);
  // Called with each stop reason of the search: the first call stops the
  // other processes (their trials in progress are dropped) and gathers the
  // trials they had finished. 1 once no finished trial is left to record,
  // so that the search may end; 0 while some are, which next_trial gives.
  int (*drained)();
};

// The farm of this run, or null for a search in one process.
extern trial_farm* G_trial_farm;

}  // namespace vandrel
