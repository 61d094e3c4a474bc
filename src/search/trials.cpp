// search/trials.cpp -- one trial, the ranking of trials by score, the
// duplicate test, and the name tables of the search parameters. The tries
// array stays sorted by non-increasing ln_p, and only the best max_n_store
// trials keep a (compressed) classification: a trial that drops out of them
// recycles its classification at once, so a long search holds few.
#include "search/trials.h"

#include <algorithm>
#include <cmath>

#include "core/classification.h"
#include "core/initial_clsf.h"
#include "frame/clock.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/record_ledger.h"
#include "results/results_io.h"
#include "search/converge.h"
#include "search/n_classes.h"

namespace vandrel {

namespace {

// The names of the three tables, in the order of their enumerators.
enum SEARCH_START_FN { START_RANDOM = 0, START_BLOCK = 1 };
enum SEARCH_TRY_FN { TRY_CONVERGE = 0, TRY_CONVERGE_SEARCH_3 = 1, TRY_CONVERGE_SEARCH_4 = 2 };
enum N_CLASSES_FN { N_CLASSES_RANDOM_LN_NORMAL = 0 };

// A name's position here is cast straight to the enumerator of the same value: "converge_search_4"
// is found at index 2, which is TRY_CONVERGE_SEARCH_4. A new function therefore needs its name and
// enumerator at the same position, plus a case in the switch that uses them; without the case the
// call ends in internal_error.
constexpr const char* START_FN_NAMES[] = {"random", "block"};
constexpr const char* TRY_FN_NAMES[] = {"converge", "converge_search_3", "converge_search_4"};
constexpr const char* N_CLASSES_FN_NAMES[] = {"random_ln_normal"};

// Index of name in the table, or -1.
template <std::size_t N>
[[nodiscard]] int name_index(const char* name, const char* const (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    // The null test comes first so that eqstring is never handed a null name; such a name counts
    // as not found.
    if (name != nullptr && eqstring(name, names[i])) return static_cast<int>(i);
  }
  return -1;
}

// Checkpointing is on exactly when a checkpoint file name is set. The timing code below has to ask
// this the same way at the start and at the end of a trial, because it decides which clock start
// is valid.
[[nodiscard]] int checkpointing_p() { return G_checkpoint_file.empty() ? 0 : 1; }

// Seconds from begin to now; a clock that went back gives 0.
[[nodiscard]] long long elapsed_seconds(unsigned long now, unsigned long begin) {
  // Both times are unsigned, so subtracting a later begin would wrap to a huge number; the
  // comparison keeps that out. With begin 100, now 160 gives 60 and now 95 gives 0.
  return now > begin ? static_cast<long long>(saturate_count(static_cast<long long>(now - begin)))
                     : 0;
}

}  // namespace

search_DS get_search_DS() { return make_record<search>(); }

search_try_DS get_search_try_DS() { return make_record<search_try>(); }

// A trial owns its duplicates, so they are released first, by the same function, while the list
// that holds them still exists.
void free_search_try_DS(search_try_DS t) {
  if (t == nullptr) return;
  for (search_try_DS d : t->duplicates) free_search_try_DS(d);
  delete_record(t);
}

void free_search_DS(search_DS s) {
  if (s == nullptr) return;
  for (search_try_DS t : s->tries) free_search_try_DS(t);
  delete_record(s);
}

// Runs one trial on the working classification: starts it unless an earlier state is being
// continued, converges it, and returns a new record that the caller owns. The clock and checkpoint
// fields are set before any work, since the time recorded at the end is computed from them.
search_try_DS try_variation(clsf_DS clsf, int j_in, int trial_n, const char* reconverge_type,
                            const char* start_fn_type, const char* try_fn_type,
                            int initial_cycles_p, unsigned long begin_try, double halt_range,
                            double halt_factor, double rel_delta_range, int max_cycles,
                            int n_average, double cs4_delta_range, int sigma_beta_n_values,
                            int converge_print_p, std::FILE* log_file_fp, std::FILE* stream) {
  const int reconverge_chkpt_p = eqstring(reconverge_type, "chkpt");
  if (checkpointing_p() == 1) {
    G_search_cycle_begin_time = begin_try;
    G_last_checkpoint_written = begin_try;
    if (reconverge_chkpt_p == 1) {
      // The checkpoint read back carries the trial's progress so far.
      to_screen_and_log_file(format_text("[reconverge \"chkpt\" j_in=%d] ", j_in), log_file_fp,
                             stream, 1);
    } else {
      // The working classification is reused from trial to trial, so its checkpoint record still
      // describes the previous one. Without this reset the old trial's seconds would be added to
      // this trial's time.
      clsf->checkpoint->accumulated_try_time = 0;
      clsf->checkpoint->current_try_j_in = j_in;
      clsf->checkpoint->current_cycle = 0;
    }
  }
  if (eqstring(reconverge_type, "results")) {
    to_screen_and_log_file(format_text("[reconverge \"results\" j_in=%d] ", j_in), log_file_fp,
                           stream, 1);
  }
  // Only an empty type makes a fresh start. For "chkpt" and "results" the classification already
  // holds the state to go on from, and a start function would overwrite it.
  if (eqstring(reconverge_type, "")) {
    to_screen_and_log_file(format_text("[j_in=%d] ", j_in), log_file_fp, stream, 1);
    apply_search_start_fn(clsf, start_fn_type, initial_cycles_p, j_in, log_file_fp, stream);
  }
  const int complete =
      apply_search_try_fn(clsf, try_fn_type, halt_range, halt_factor, rel_delta_range,
                          max_cycles, n_average, cs4_delta_range, sigma_beta_n_values,
                          converge_print_p, log_file_fp, stream);

  search_try_DS t = get_search_try_DS();
  if (complete != 1) return t;  // interrupted: j_out 0 and nothing else
  // The trial keeps its own copy because the next trial reuses clsf. Only the copy is compressed;
  // the working classification stays ready for use.
  clsf_DS copy = copy_clsf_DS(clsf, 0);
  compress_clsf(copy, 0, 0);
  const unsigned long now = get_universal_time();
  t->n = trial_n;
  t->j_in = j_in;
  // Read from the converged classification, so it may differ from j_in, the number of classes the
  // trial was asked to start with.
  t->j_out = copy->n_classes;
  t->ln_p = copy->log_a_x_h;
  t->clsf = copy;
  // With checkpointing the cycle start time moves to each checkpoint, and
  // the time before it is accumulated in the checkpoint record.
  t->time = saturate_count(checkpointing_p() == 1
                               ? elapsed_seconds(now, G_search_cycle_begin_time) +
                                     clsf->checkpoint->accumulated_try_time
                               : elapsed_seconds(now, begin_try));
  return t;
}

// Must run before a trial is ranked. Comparisons with NaN are false, so a NaN score in the sorted
// array would stop better trials from moving past it, and a positive infinity would hold first
// place for good. An interrupted trial (j_out 0) has no score to judge and gives 0.
int nonfinite_trial_p(const search_try* try_, int trial_n, std::FILE* log_file_fp,
                      std::FILE* stream) {
  if (try_->j_out == 0 || std::isfinite(try_->ln_p)) return 0;
  to_screen_and_log_file(format_text("\nWARNING: trial %d is discarded: its score log_a_x_h = %e "
                                     "is not a finite number\n",
                                     trial_n, try_->ln_p),
                         log_file_fp, stream, 1);
  return 1;
}

// Compares the new trial with the ranked ones, best first, and stops at the first match. On a
// match the earlier trial takes ownership, so the caller must not insert the record as well:
// free_search_DS would then reach it twice. The count handed back includes the matching trial but
// not trials skipped for lack of a classification.
int find_duplicate(search_try_DS try_, const search_try_DS* tries, int n_store,
                   int* n_dup_tries_ptr, double rel_error, int n_tries, int restart_p) {
  int n_compared = 0;
  int duplicate_p = 0;
  // Without a classification of its own the new trial cannot be compared.
  for (int position = 1; try_->clsf != nullptr && position <= n_tries; ++position) {
    search_try_DS earlier = tries[position - 1];
    if (earlier->clsf != nullptr) {
      ++n_compared;
      if (clsf_DS_test(try_->clsf, earlier->clsf, rel_error) == 1) {
        earlier->duplicates.push_back(try_);
        // A duplicate keeps only its numbers; the earlier trial's equivalent classification stands
        // for both.
        empty_search_try(try_);
        duplicate_p = 1;
        break;
      }
    } else if (restart_p != 1 || position > n_store) {
      // In a new search the stored classifications are exactly the best
      // trials, so the first trial without one ends them; trials read back
      // from a search file hold one only where the results file supplied it.
      break;
    }
  }
  *n_dup_tries_ptr = n_compared;
  return duplicate_p;
}

void insert_new_trial(search_try_DS try_, std::vector<search_try_DS>& tries, int n_tries,
                      int n_stored_clsf, int max_n_store) {
  // n_tries counts the new trial already, so it must be one more than the array holds.
  if (n_tries != static_cast<int>(tries.size()) + 1) {
    internal_error("ERROR: insert_new_trial called with n_tries %d for %d trials\n", n_tries,
                   static_cast<int>(tries.size()));
  }
  // The best trial always keeps its classification: the progress report
  // describes it and the duplicate test compares with it.
  if (max_n_store < 1) {
    max_n_store = 1;
    n_stored_clsf = std::max(n_stored_clsf, 1);
  }
  tries.resize(static_cast<std::size_t>(n_tries));
  // Insertion from the end: worse trials move down one place until the new one fits. The
  // comparison is strict, so a tie goes after the earlier trial: a new -200 among -100, -200, -300
  // lands at index 2.
  int i = n_tries - 1;
  while (i > 0 && try_->ln_p > tries[static_cast<std::size_t>(i - 1)]->ln_p) {
    tries[static_cast<std::size_t>(i)] = tries[static_cast<std::size_t>(i - 1)];
    --i;
  }
  tries[static_cast<std::size_t>(i)] = try_;
  // At most one classification has to go. With max_n_store 2 and four trials, a new best (i = 0)
  // pushes the former second to index 2, which is emptied; a new worst (i = 3) empties itself. The
  // inner minimum keeps the index inside the array.
  if (n_stored_clsf < n_tries) {
    empty_search_try(tries[static_cast<std::size_t>(std::max(i, std::min(max_n_store, n_tries - 1)))]);
  }
}

// Hands the classification back for reuse and clears the pointer, so a second call does nothing.
// Scores, times and duplicates stay.
void empty_search_try(search_try_DS try_) {
  if (try_->clsf == nullptr) return;
  store_clsf_DS(try_->clsf);
  try_->clsf = nullptr;
}

// Duplicates cost time too, so each trial's are added by recursion. The sum is kept in a long long
// and limited after every trial, which makes the final cast to int harmless.
int total_try_time(const search_try_DS* tries, int n_tries) {
  long long total = 0;
  for (int i = 0; i < n_tries; ++i) {
    total += static_cast<long long>(tries[i]->time) +
             total_try_time(tries[i]->duplicates.data(), try_n_duplicates(tries[i]));
    total = saturate_count(total);
  }
  return static_cast<int>(total);
}

int search_duration(const search* s, unsigned long now, const classification* clsf,
                    unsigned long last_save, int reconverge_p) {
  // s->time covers the search up to last_save, so only the seconds since then are added: now 1000,
  // last_save 940 and a stored 300 give 360.
  long long duration = elapsed_seconds(now, last_save) + s->time;
  // A trial continued from a checkpoint brings along the seconds it had already used; 50 of them
  // would turn 360 into 410.
  if (checkpointing_p() == 1 && reconverge_p == 1 && clsf != nullptr) {
    duration += clsf->checkpoint->accumulated_try_time;
  }
  return saturate_count(duration);
}

std::vector<search_try_DS> safe_subseq_of_tries(const search_try_DS* seq, int begin,
                                                int n_to_save, int n_tries, int* n_saved) {
  begin = std::max(begin, 0);
  *n_saved = n_to_save - begin;
  // n_to_save is an end position, not a length: begin 2 with n_to_save 5 asks for three trials. A
  // request for none gives an empty list.
  if (*n_saved <= 0) return {};
  // No more than the trials from begin on (callers pass begin 0).
  *n_saved = std::min(*n_saved, std::max(0, n_tries - begin));
  // Copies the pointers only; the trials still belong to the search.
  return std::vector<search_try_DS>(seq + begin, seq + begin + *n_saved);
}

// The limit itself is allowed: with limit 10, an entry of 10 passes and 11 does not. An empty list
// gives 0.
int too_big(int limit, const int* list, int num) {
  for (int i = 0; i < num; ++i) {
    if (list[i] > limit) return 1;
  }
  return 0;
}

std::vector<int> remove_too_big(int limit, const int* list, int* num) {
  std::vector<int> kept;
  for (int i = 0; i < *num; ++i) {
    if (list[i] < limit) kept.push_back(list[i]);
  }
  *num = static_cast<int>(kept.size());
  return kept;
}

double within(double min_val, double x, double max_val) {
  // Should min_val exceed max_val, min_val wins. A NaN x also comes out as min_val, because of the
  // order of the arguments.
  return std::max(min_val, std::min(x, max_val));
}

void apply_search_start_fn(clsf_DS clsf, const char* start_fn_type, int initial_cycles_p,
                           int j_in, std::FILE* log_file_fp, std::FILE* stream) {
  const int index = name_index(start_fn_type, START_FN_NAMES);
  // The cast below is meaningful only for an index found in the table, so this relies on
  // user_error not returning.
  if (index < 0) user_error("\nERROR: start function type \"%s\" not handled!\n", start_fn_type);
  switch (static_cast<SEARCH_START_FN>(index)) {
    case START_RANDOM:
      static_cast<void>(random_set_clsf(clsf, j_in, initial_cycles_p, log_file_fp, stream));
      return;
    case START_BLOCK:
      static_cast<void>(block_set_clsf(clsf, j_in, 0, initial_cycles_p, log_file_fp, stream));
      return;
  }
  internal_error("ERROR: start function index %d out of range\n", index);
}

int apply_search_try_fn(clsf_DS clsf, const char* try_fn_type, double halt_range,
                        double halt_factor, double rel_delta_range, int max_cycles,
                        int n_average, double cs4_delta_range, int sigma_beta_n_values,
                        int converge_print_p, std::FILE* log_file_fp, std::FILE* stream) {
  // The same minimum goes to all three convergence functions. Each takes only the limits it works
  // with, in its own argument order, so the remaining parameters have no effect for that choice.
  constexpr int MIN_CYCLES = 3;
  const int index = name_index(try_fn_type, TRY_FN_NAMES);
  if (index < 0) user_error("\nERROR: try function type \"%s\" not handled!\n", try_fn_type);
  switch (static_cast<SEARCH_TRY_FN>(index)) {
    case TRY_CONVERGE:
      return converge(clsf, n_average, halt_range, halt_factor, 1.0, MIN_CYCLES, max_cycles,
                      converge_print_p, log_file_fp, stream);
    case TRY_CONVERGE_SEARCH_3:
      return converge_search_3(clsf, rel_delta_range, MIN_CYCLES, max_cycles, n_average,
                               converge_print_p, log_file_fp, stream);
    case TRY_CONVERGE_SEARCH_4:
      return converge_search_4(clsf, MIN_CYCLES, max_cycles, cs4_delta_range,
                               sigma_beta_n_values, converge_print_p, log_file_fp, stream);
  }
  internal_error("ERROR: try function index %d out of range\n", index);
}

int apply_n_classes_fn(const char* n_classes_fn_type, int n_tries, const search_try_DS* tries,
                       int max_j, int explain_p, std::string* n_classes_explain) {
  const int index = name_index(n_classes_fn_type, N_CLASSES_FN_NAMES);
  if (index < 0) {
    user_error("\nERROR: number of classes function type \"%s\" not handled!\n",
               n_classes_fn_type);
  }
  switch (static_cast<N_CLASSES_FN>(index)) {
    case N_CLASSES_RANDOM_LN_NORMAL:
      return random_j_from_ln_normal(n_tries, tries, max_j, explain_p, n_classes_explain);
  }
  internal_error("ERROR: number of classes function index %d out of range\n", index);
}

// The validate functions report a bad parameter on stderr and return 1 instead of stopping, so
// several parameters can be checked in one go. The name test is the one apply_search_start_fn
// makes, so a name accepted here is found there.
int validate_search_start_fn(const char* start_fn_type) {
  if (name_index(start_fn_type, START_FN_NAMES) >= 0) return 0;
  safe_fprintf(stderr, __func__,
               "ERROR: start function type \"%s\" not handled!\n"
               "       allowable types are \"random\" & \"block\"\n",
               start_fn_type);
  return 1;
}

int validate_search_try_fn(const char* try_fn_type) {
  if (name_index(try_fn_type, TRY_FN_NAMES) >= 0) return 0;
  // The allowed names are spelled out in the text, not taken from TRY_FN_NAMES, so a change to the
  // table has to be repeated here.
  safe_fprintf(stderr, __func__,
               "ERROR: try function type \"%s\" not handled!\n"
               "       allowable types are \"converge_search_3\", \"converge_search_4\", "
               "and \"converge\", \n",
               try_fn_type);
  return 1;
}

int validate_n_classes_fn(const char* n_classes_fn_type) {
  if (name_index(n_classes_fn_type, N_CLASSES_FN_NAMES) >= 0) return 0;
  safe_fprintf(stderr, __func__,
               "ERROR: number of classes function type \"%s\" not handled!\n"
               "       allowable types are \"random_ln_normal\" only\n",
               n_classes_fn_type);
  return 1;
}

int validate_sigma_beta_n_values(const char* try_fn_type, int sigma_beta_n_values) {
  // A slope needs at least two points, hence the minimum of 2. The other try functions do not use
  // the window, so any value passes for them.
  if (!eqstring(try_fn_type, "converge_search_4") || sigma_beta_n_values >= 2) return 0;
  safe_fprintf(stderr, __func__,
               "ERROR: sigma_beta_n_values = %d is too small for try function type "
               "\"converge_search_4\"!\n"
               "       allowable values are 2 or more\n",
               sigma_beta_n_values);
  return 1;
}

// The minimum is inclusive; name serves only to identify the parameter in the message.
int validate_search_count(const char* name, int value, int min_value) {
  if (value >= min_value) return 0;
  safe_fprintf(stderr, __func__,
               "ERROR: %s = %d is too small!\n"
               "       allowable values are %d or more\n",
               name, value, min_value);
  return 1;
}

int validate_start_j_list(const int* start_j_list) {
  int n_errors = 0;
  // The list carries no length, so it must end with END_OF_INT_LIST. That mark is tested before
  // the entry is judged and is never reported itself; a list holding nothing else gives 0.
  for (const int* j = start_j_list; *j != END_OF_INT_LIST; ++j) {
    if (*j >= 1) continue;
    safe_fprintf(stderr, __func__,
                 "ERROR: start_j_list entry %d is too small!\n"
                 "       allowable values are 1 or more\n",
                 *j);
    // Goes on after a bad entry so that one run reports them all; the result is their number, not
    // just 0 or 1.
    ++n_errors;
  }
  return n_errors;
}

}  // namespace vandrel
