// search/trials.h -- the record of a whole search and of each trial: ranking
// by score, recognising a trial that converged to an earlier classification,
// and deciding which trials keep their (compressed) classification. Also the
// name tables that map the start, try and number-of-classes parameters to
// operations, with their validators.
#pragma once

#include <cstdio>
#include <string>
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
  clsf_DS clsf = nullptr;  // compressed converged classification, or null; owned:
                           // recycled by empty_search_try, or released at the end
                           // of the run by free_clsf_class_search_storage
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

// A new search with every field 0 or empty.
[[nodiscard]] search_DS get_search_DS();

// A new trial record with every field 0 or empty.
[[nodiscard]] search_try_DS get_search_try_DS();

// Releases the search record with its trials and their duplicates. The
// classifications that trials still hold are not released here:
// free_clsf_class_search_storage releases them with every other
// classification of the run before it calls this.
void free_search_DS(search_DS s);

// Releases one trial record and its duplicates (not its classification, as
// free_search_DS).
void free_search_try_DS(search_try_DS t);

// One trial on the working classification clsf (which stays the caller's):
// with reconverge_type "" the start function seeds j_in classes, with "chkpt"
// or "results" the classification is converged as it is; then the
// convergence strategy named by try_fn_type runs. begin_try is the trial's
// start (universal time). The new record holds, for a completed trial, its
// number trial_n, j_in, j_out, ln_p, time and a compressed copy of the
// converged classification; an interrupted trial has j_out 0 and nothing
// else. With checkpointing on, the trial's cycle start and last-checkpoint
// times are set to begin_try and (unless reconverging "chkpt") the
// checkpoint record is reset for the trial.
[[nodiscard]] search_try_DS try_variation(clsf_DS clsf, int j_in, int trial_n,
                                          const char* reconverge_type, const char* start_fn_type,
                                          const char* try_fn_type, int initial_cycles_p,
                                          unsigned long begin_try, double halt_range,
                                          double halt_factor, double rel_delta_range,
                                          int max_cycles, int n_average, double cs4_delta_range,
                                          int sigma_beta_n_values, int converge_print_p,
                                          std::FILE* log_file_fp, std::FILE* stream);

// 1 when the completed trial's score ln_p is not a finite number: it cannot
// be ranked, and the search and results files would not read back with it.
// The trial is then to be dropped, and "\nWARNING: trial %d is discarded:
// its score log_a_x_h = %e is not a finite number\n" (trial_n, the score)
// goes to screen and log. 0, silently, for a finite score or an interrupted
// trial.
[[nodiscard]] int nonfinite_trial_p(const search_try* try_, int trial_n, std::FILE* log_file_fp,
                                    std::FILE* stream);

// 1 when the new trial's classification matches (clsf_DS_test with
// rel_error) that of one of the ranked trials tries[0 .. n_tries - 1],
// walked from the best: the trial is then appended to that trial's
// duplicates and gives up its classification. The walk ends at the first
// trial without a classification in a new search; after a restart
// (restart_p 1) it goes on past such trials up to position n_store (from 1).
// *n_dup_tries_ptr receives the number of classifications compared.
[[nodiscard]] int find_duplicate(search_try_DS try_, const search_try_DS* tries, int n_store,
                                 int* n_dup_tries_ptr, double rel_error, int n_tries,
                                 int restart_p);

// Ranks the new trial among tries by ln_p, after every trial of equal or
// greater score. n_tries counts the new trial (tries.size() + 1). When
// n_stored_clsf < n_tries, the trial pushed out of the best max_n_store (or
// the new trial itself when it ranks below them) gives up its
// classification. A max_n_store below 1 counts as 1, so the best trial
// always keeps its classification.
void insert_new_trial(search_try_DS try_, std::vector<search_try_DS>& tries, int n_tries,
                      int n_stored_clsf, int max_n_store);

// Recycles the trial's classification (store_clsf_DS), if any, and clears it.
void empty_search_try(search_try_DS try_);

// Seconds of all trials and, recursively, their duplicates, at most
// MAX_FILE_COUNT.
[[nodiscard]] int total_try_time(const search_try_DS* tries, int n_tries);

// now - last_save + the search's time, plus the working classification's
// checkpoint accumulated_try_time when checkpointing is on and reconverge_p
// is 1. Seconds; never below 0 for the now - last_save part, and at most
// MAX_FILE_COUNT, so that a search file written with it reads back.
[[nodiscard]] int search_duration(const search* s, unsigned long now, const classification* clsf,
                                  unsigned long last_save, int reconverge_p);

// The trials from position begin (below 0 counts as 0): n_to_save - begin of
// them, but no more than the trials there are. *n_saved receives the count;
// the result is empty when it is 0.
[[nodiscard]] std::vector<search_try_DS> safe_subseq_of_tries(const search_try_DS* seq,
                                                              int begin, int n_to_save,
                                                              int n_tries, int* n_saved);

// 1 when one of the first num entries of list is greater than limit.
[[nodiscard]] int too_big(int limit, const int* list, int num);

// The entries of the first *num of list that are strictly below limit, in
// order (no end marker); *num receives their count.
[[nodiscard]] std::vector<int> remove_too_big(int limit, const int* list, int* num);

// max(min_val, min(x, max_val))
[[nodiscard]] double within(double min_val, double x, double max_val);

// The name tables. Names compare exactly; an unknown name given to a
// dispatcher prints "\nERROR: ... function type \"%s\" not handled!\n" on
// standard error and ends the run with status 1.

// Start functions "random" (random_set_clsf) and "block" (block_set_clsf
// with block size 0): seed j_in classes.
void apply_search_start_fn(clsf_DS clsf, const char* start_fn_type, int initial_cycles_p,
                           int j_in, std::FILE* log_file_fp, std::FILE* stream);

// Convergence strategies "converge", "converge_search_3", "converge_search_4"
// (min_cycles 3, delta_factor 1.0); the result is 1 for a completed trial.
[[nodiscard]] int apply_search_try_fn(clsf_DS clsf, const char* try_fn_type, double halt_range,
                                      double halt_factor, double rel_delta_range,
                                      int max_cycles, int n_average, double cs4_delta_range,
                                      int sigma_beta_n_values, int converge_print_p,
                                      std::FILE* log_file_fp, std::FILE* stream);

// Number-of-classes function "random_ln_normal" (random_j_from_ln_normal).
[[nodiscard]] int apply_n_classes_fn(const char* n_classes_fn_type, int n_tries,
                                     const search_try_DS* tries, int max_j, int explain_p,
                                     std::string* n_classes_explain);

// Start-up checks of the names: 0 when valid, else 1 after the message
// "ERROR: ... function type \"%s\" not handled!\n       allowable types are ..."
// on standard error.
[[nodiscard]] int validate_search_start_fn(const char* start_fn_type);
[[nodiscard]] int validate_search_try_fn(const char* try_fn_type);
[[nodiscard]] int validate_n_classes_fn(const char* n_classes_fn_type);

// converge_search_4 needs a window of at least 2 cycles for a slope: 1 after
// "ERROR: sigma_beta_n_values = %d is too small for try function type
// \"converge_search_4\"!\n       allowable values are 2 or more\n" on standard
// error when try_fn_type is "converge_search_4" and the value is below 2;
// else 0 (other strategies do not use it).
[[nodiscard]] int validate_sigma_beta_n_values(const char* try_fn_type,
                                               int sigma_beta_n_values);

// A count of the search parameters that has a floor (n_save, max_n_tries,
// max_duration and fixed_j take 0 or more, 0 meaning none or no limit): 0
// when value >= min_value, else 1 after "ERROR: %s = %d is too small!\n
// allowable values are %d or more\n" on standard error.
[[nodiscard]] int validate_search_count(const char* name, int value, int min_value);

// Every J of the start list must be 1 or more: the number of entries below
// 1, each reported as "ERROR: start_j_list entry %d is too small!\n
// allowable values are 1 or more\n" on standard error.
[[nodiscard]] int validate_start_j_list(const int* start_j_list);

}  // namespace vandrel
