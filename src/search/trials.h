// search/trials.h -- the record of a whole search and of each trial: ranking
// by score, recognising a trial that converged to an earlier classification,
// and deciding which trials keep their (compressed) classification. Also the
// name tables that map the start, try and number-of-classes parameters to
// operations, with their validators.
#pragma once

#include <cstdio>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// One trial. Owned by the search's tries, or by the trial it duplicates.
struct search_try {
  int n = 0;        // the trial's number
  int time = 0;     // seconds it took, including time before a checkpoint it resumed from
  int j_in = 0;     // classes it started with
  int j_out = 0;    // classes after convergence; 0 marks an interrupted trial
  double ln_p = 0.0;  // the converged classification's log_a_x_h
  std::vector<search_try_DS> duplicates;  // later trials that duplicated it; owned (n_duplicates = size)
  clsf_DS clsf = nullptr;  // compressed converged classification, or null; owned
};

[[nodiscard]] inline int try_n_duplicates(const search_try* t) {
  return static_cast<int>(t->duplicates.size());
}

// A whole search. Owned by the search driver.
struct search {
  int n = 0;             // trials made, duplicates included (interrupted ones not)
  int time = 0;          // seconds of search time, updated at each search-file save
  int n_dups = 0;        // trials that duplicated an earlier one
  int n_dup_tries = 0;   // stored classifications compared by the duplicate test
  search_try_DS last_try_reported = nullptr;  // borrowed: best trial at the last report
  std::vector<search_try_DS> tries;  // distinct trials, best first; owned (n_tries = size)
  std::vector<int> start_j_list;     // start list read back from a search file, ended by -999
  int n_final_summary = 0;           // read back from a search file
  int n_save = 0;                    // read back from a search file
};

[[nodiscard]] inline int search_n_tries(const search* s) {
  return static_cast<int>(s->tries.size());
}

[[nodiscard]] search_DS get_search_DS();
void free_search_DS(search_DS s);
void free_search_try_DS(search_try_DS t);

}  // namespace vandrel
