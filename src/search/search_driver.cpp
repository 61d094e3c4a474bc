// search/search_driver.cpp -- the -search run mode. Start-up reads and
// checks the 35 search parameters, then builds the working classification
// from the input files, or restores a search from its search and results
// files, or a trial from its checkpoint. The trial loop then picks J,
// converges a start, ranks the result or counts it as a duplicate, reports
// and saves from time to time, and stops on the quit key (or Ctrl-C), the
// time limit or the trial limit. Whatever stops it, the best classifications
// and the search file are saved before the run ends, so that the same
// command continues the same search.
#include "search/search_driver.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/classification.h"
#include "core/initial_clsf.h"
#include "data/database_registry.h"
#include "frame/clock.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/file_names.h"
#include "frame/globals.h"
#include "frame/keyboard.h"
#include "frame/output.h"
#include "frame/param_file.h"
#include "frame/random.h"
#include "results/results_io.h"
#include "search/converge.h"
#include "search/n_classes.h"
#include "search/progress_reports.h"
#include "search/search_file.h"
#include "search/trial_farm.h"
#include "search/trials.h"

namespace vandrel {

namespace {

// Room of the start list, the -999 marker included.
constexpr int START_J_LIST_LEN = 26;

// The search parameters with their defaults; the parameter file overrides
// them by name.
struct search_params {
  float rel_error = 0.01f;  // relative tolerance of the duplicate test
  int start_j_list[START_J_LIST_LEN] = {2, 3, 5, 7, 10, 15, 25, END_OF_INT_LIST};
  char n_classes_fn_type[SHORT_STR_LEN] = "random_ln_normal";
  int fixed_j = 0;             // every trial uses this J when not 0
  int min_report_period = 30;  // seconds between progress reports
  int max_duration = 0;        // seconds; 0 for no limit
  int max_n_tries = 0;         // trials; 0 for no limit
  int n_save = 2;              // best classifications saved; 0 disables saving
  int log_file_p = 1;
  int search_file_p = 1;
  int results_file_p = 1;
  int min_save_period = 1800;  // seconds between saves
  int max_n_store = 10;        // best trials that keep their classification
  int n_final_summary = 10;    // trials listed by the final report
  char start_fn_type[SHORT_STR_LEN] = "random";
  char try_fn_type[SHORT_STR_LEN] = "converge_search_3";
  int initial_cycles_p = 1;
  int save_compact_p = 1;      // binary results and checkpoint files
  int randomize_random_p = 1;  // seed the random stream from the clock
  int n_data = 0;              // cases to read; 0 for all
  float halt_range = 0.5f;
  float halt_factor = 0.0001f;
  float rel_delta_range = 0.0025f;
  int n_average = 3;
  float cs4_delta_range = 0.0025f;
  int sigma_beta_n_values = 6;
  int max_cycles = 200;
  int converge_print_p = 0;
  int force_new_search_p = 0;
  int checkpoint_p = 0;
  int min_checkpoint_period = 10800;  // seconds between checkpoints
  char reconverge_type[SHORT_STR_LEN] = "";
  int screen_output_p = 1;
  int interactive_p = 1;
  int random_seed = -1;  // seeds the random stream when 0 or more; -1 leaves it to randomize_random_p
};

constexpr int START_J_LIST_PARAM = 1;  // table index of start_j_list

void declare_search_params(PARAM* params, search_params* p) {
  int i = 0;
  defparam(params, i++, "rel_error", FLOAT, &p->rel_error, 0);
  defparam(params, i++, "start_j_list", INT_LIST, p->start_j_list, START_J_LIST_LEN);
  defparam(params, i++, "n_classes_fn_type", STRING, p->n_classes_fn_type, SHORT_STR_LEN);
  defparam(params, i++, "fixed_j", INT, &p->fixed_j, 0);
  defparam(params, i++, "min_report_period", INT, &p->min_report_period, 0);
  defparam(params, i++, "max_duration", INT, &p->max_duration, 0);
  defparam(params, i++, "max_n_tries", INT, &p->max_n_tries, 0);
  defparam(params, i++, "n_save", INT, &p->n_save, 0);
  defparam(params, i++, "log_file_p", BOOL, &p->log_file_p, 0);
  defparam(params, i++, "search_file_p", BOOL, &p->search_file_p, 0);
  defparam(params, i++, "results_file_p", BOOL, &p->results_file_p, 0);
  defparam(params, i++, "min_save_period", INT, &p->min_save_period, 0);
  defparam(params, i++, "max_n_store", INT, &p->max_n_store, 0);
  defparam(params, i++, "n_final_summary", INT, &p->n_final_summary, 0);
  defparam(params, i++, "start_fn_type", STRING, p->start_fn_type, SHORT_STR_LEN);
  defparam(params, i++, "try_fn_type", STRING, p->try_fn_type, SHORT_STR_LEN);
  defparam(params, i++, "initial_cycles_p", BOOL, &p->initial_cycles_p, 0);
  defparam(params, i++, "save_compact_p", BOOL, &p->save_compact_p, 0);
  defparam(params, i++, "randomize_random_p", BOOL, &p->randomize_random_p, 0);
  defparam(params, i++, "n_data", INT, &p->n_data, 0);
  defparam(params, i++, "halt_range", FLOAT, &p->halt_range, 0);
  defparam(params, i++, "halt_factor", FLOAT, &p->halt_factor, 0);
  defparam(params, i++, "rel_delta_range", FLOAT, &p->rel_delta_range, 0);
  defparam(params, i++, "n_average", INT, &p->n_average, 0);
  defparam(params, i++, "cs4_delta_range", FLOAT, &p->cs4_delta_range, 0);
  defparam(params, i++, "sigma_beta_n_values", INT, &p->sigma_beta_n_values, 0);
  defparam(params, i++, "max_cycles", INT, &p->max_cycles, 0);
  defparam(params, i++, "converge_print_p", BOOL, &p->converge_print_p, 0);
  defparam(params, i++, "force_new_search_p", BOOL, &p->force_new_search_p, 0);
  defparam(params, i++, "checkpoint_p", BOOL, &p->checkpoint_p, 0);
  defparam(params, i++, "min_checkpoint_period", INT, &p->min_checkpoint_period, 0);
  defparam(params, i++, "reconverge_type", STRING, p->reconverge_type, SHORT_STR_LEN);
  defparam(params, i++, "screen_output_p", BOOL, &p->screen_output_p, 0);
  defparam(params, i++, "interactive_p", BOOL, &p->interactive_p, 0);
  defparam(params, i++, "random_seed", INT, &p->random_seed, 0);
}

// Reads the search parameters file into the table and checks the values;
// every error is printed on standard error and counted in the result. A
// file that cannot be opened ends the run with status 1.
int read_search_params(const char* search_params_file_ptr, PARAM* params, search_params* p) {
  int n_errors = 0;
  {
    std::FILE* params_fp = std::fopen(search_params_file_ptr, "r");
    if (params_fp == nullptr) {
      user_error("ERROR: search params file: %s%s not found! \n",
                 dir_prefix(search_params_file_ptr), search_params_file_ptr);
    }
    n_errors = getparams(params_fp, params);
    std::fclose(params_fp);
  }
  n_errors += validate_search_start_fn(p->start_fn_type);
  n_errors += validate_search_try_fn(p->try_fn_type);
  n_errors += validate_n_classes_fn(p->n_classes_fn_type);
  n_errors += validate_sigma_beta_n_values(p->try_fn_type, p->sigma_beta_n_values);
  // Below their floors these would never stop the search (max_n_tries),
  // stop it at once (max_duration), save nothing while the report says the
  // results are stored (n_save) or ask for classes that cannot exist.
  n_errors += validate_search_count("n_save", p->n_save, 0);
  n_errors += validate_search_count("max_n_tries", p->max_n_tries, 0);
  n_errors += validate_search_count("max_duration", p->max_duration, 0);
  n_errors += validate_search_count("fixed_j", p->fixed_j, 0);
  n_errors += validate_search_count("random_seed", p->random_seed, -1);
  n_errors += validate_start_j_list(p->start_j_list);

  if (!eqstring(p->reconverge_type, "") && !eqstring(p->reconverge_type, "chkpt") &&
      !eqstring(p->reconverge_type, "results")) {
    safe_fprintf(stderr, __func__,
                 "ERROR: reconverge_type must be  either \"chkpt\", or \"results\".\n");
    ++n_errors;
  }
  return n_errors;
}

// Opens the log file for appending and makes it the run's log stream. A log
// that cannot be opened (a read-only folder, a directory of that name) ends
// the run with status 1.
std::FILE* open_log_file(const char* log_file_ptr) {
  std::FILE* fp = std::fopen(log_file_ptr, "a");
  if (fp == nullptr) {
    user_error("ERROR: log file: %s%s cannot be opened for writing! \n", dir_prefix(log_file_ptr),
               log_file_ptr);
  }
  G_log_file_fp = fp;
  return fp;
}

void close_log_file(std::FILE** log_fp) {
  if (*log_fp != nullptr) std::fclose(*log_fp);
  *log_fp = nullptr;
  G_log_file_fp = nullptr;
}

// The list as output_int_list writes it, inside an advisory.
void write_list(const int* list, std::FILE* log_fp, std::FILE* stream) {
  (void)output_int_list(list, log_fp, stream);
}

// The quit request of the stop checks. A '~' still pending after the trial's
// last poll asks to discard a trial, never to stop the search: it is left
// for the next trial's poll.
int quit_requested() {
  if ((keyboard_peek() & 0xff) == '~') return quit_signal_received();
  return char_input_test();
}

// Seconds as signed numbers, so that a negative period cannot wrap.
long long secs(unsigned long t) { return static_cast<long long>(t); }

// What every trial runs with, for a farm of processes that runs them.
trial_settings trial_settings_of(const search_params& p) {
  trial_settings t;
  t.start_fn_type = p.start_fn_type;
  t.try_fn_type = p.try_fn_type;
  t.initial_cycles_p = p.initial_cycles_p;
  t.halt_range = static_cast<double>(p.halt_range);
  t.halt_factor = static_cast<double>(p.halt_factor);
  t.rel_delta_range = static_cast<double>(p.rel_delta_range);
  t.max_cycles = p.max_cycles;
  t.n_average = p.n_average;
  t.cs4_delta_range = static_cast<double>(p.cs4_delta_range);
  t.sigma_beta_n_values = p.sigma_beta_n_values;
  t.converge_print_p = p.converge_print_p;
  t.n_data = p.n_data;
  // A search meant to repeat (a random_seed, or a test run that the clock
  // does not seed) is repeated exactly, for the same number of processes.
  t.rounds_p = p.random_seed >= 0 || !p.randomize_random_p ? 1 : 0;
  return t;
}

// A stop reason ends the search at once in one process; a farm first stops
// its processes and hands over the trials they finished.
int search_may_end() { return G_trial_farm == nullptr || G_trial_farm->drained() == 1 ? 1 : 0; }

}  // namespace

void declare_default_search_params(PARAM* params) {
  static search_params defaults;
  defaults = search_params{};
  declare_search_params(params, &defaults);
}

int check_search_params_file(const char* search_params_file_ptr) {
  search_params p;
  PARAM params[MAX_N_PARAMS + 1];
  declare_search_params(params, &p);
  return read_search_params(search_params_file_ptr, params, &p);
}

int vandrel_search(const char* data_file_ptr, const char* header_file_ptr,
                   const char* model_file_ptr, const char* search_params_file_ptr,
                   const char* search_file_ptr, std::string* results_file_ptr,
                   const char* log_file_ptr) {
  // The screen stream and the parameter table.
  std::FILE* stream = stdout;
  G_stream = stream;
  G_checkpoint_file.clear();
  search_params p;
  PARAM params[MAX_N_PARAMS + 1];
  declare_search_params(params, &p);

  // Every parameter error is counted, and reported, before the run stops.
  safe_fprintf(stdout, __func__, "\n\n\n### Starting Check of %s%s\n",
               dir_prefix(search_params_file_ptr), search_params_file_ptr);
  int n_errors = read_search_params(search_params_file_ptr, params, &p);

  // The random stream is seeded once: here from the clock; or, with a
  // random_seed, once the search is known (below); or never, without
  // randomize_random_p, when it keeps its built-in state and the search
  // repeats run after run.
  const int user_seed_p = p.random_seed >= 0 ? 1 : 0;
  if (p.randomize_random_p && !user_seed_p) {
    seed_random(static_cast<unsigned int>(get_universal_time()));
  }

  // Settings copied to the run-wide variables.
  G_save_compact_p = p.save_compact_p ? 1u : 0u;
  // At least one stored classification: the best trial must always keep its
  // classification for the reports and the duplicate test.
  p.max_n_store = std::max({p.max_n_store, p.n_save, 1});
  G_s_params_n_data = p.n_data;
  G_interactive_p = p.interactive_p;
  if (!p.interactive_p) {
    safe_fprintf(stdout, __func__,
                 "\nADVISORY:    interactive_p = false, the quit character q/Q will not be "
                 "recognized.\n             I hope you have specified max_n_tries or "
                 "max_duration!\n\n");
  }

  // Without screen output, trial lines and reports go to the log only.
  if (!p.screen_output_p) {
    stream = nullptr;
    G_stream = nullptr;
    if (p.interactive_p) {
      safe_fprintf(stdout, __func__,
                   "\nADVISORY:    screen_output_p = false, no more screen output for this "
                   "search.\n             I hope you have specified max_n_tries or "
                   "max_duration !\n");
    }
  } else {
    safe_fprintf(stream, __func__, "### Ending Check   of %s%s\n",
                 dir_prefix(search_params_file_ptr), search_params_file_ptr);
  }

  if (n_errors > 0) stop_run();

  // Settings meant for tests must be confirmed; a random_seed is the user's
  // way to repeat a search, and asks nothing.
  if ((!p.randomize_random_p && !user_seed_p) || eqstring(p.start_fn_type, "block")) {
    safe_fprintf(stderr, __func__,
                 "\nWARNING: either start_fn_type = \"block\", or randomize_random_p\n"
                 "         = false, or both.  These parameter settings are for testing\n"
                 "         *only* -- they should not be utilized for normal Vandrel\n"
                 "         runs.\n\n");
    if (!y_or_n_p("Do you want to continue {y/n} ")) stop_run();
    safe_fprintf(stderr, __func__, "Test run continues ...\n\n");
  }

  std::FILE* header_fp = nullptr;
  std::FILE* model_fp = nullptr;
  if (header_file_ptr[0] != '\0') {
    header_fp = std::fopen(header_file_ptr, "r");
    if (header_fp == nullptr) {
      user_error("ERROR: header file: %s%s not found! \n", dir_prefix(header_file_ptr),
                 header_file_ptr);
    }
  }
  if (model_file_ptr[0] != '\0') {
    model_fp = std::fopen(model_file_ptr, "r");
    if (model_fp == nullptr) {
      user_error("ERROR: model file: %s%s not found! \n", dir_prefix(model_file_ptr),
                 model_file_ptr);
    }
  }
  std::FILE* log_fp = nullptr;
  if (p.log_file_p) log_fp = open_log_file(log_file_ptr);

  // The banner, and in the log every parameter with its default and the
  // ones the file overrides.
  to_screen_and_log_file(
      format_text("\n.......VANDREL C (v %.1f) for DOS starting at %s........\n\n",
                  static_cast<double>(VD_VERSION), format_universal_time(get_universal_time())),
      log_fp, stream, 1);
  if (p.log_file_p) {
    safe_fprintf(log_fp, __func__, "VANDREL -SEARCH default parameters:\n");
    putparams(log_fp, params, 0);
    safe_fprintf(log_fp, __func__, "USER supplied parameters which override the defaults:\n");
    putparams(log_fp, params, 1);
  }

  // Each reconvergence needs its matching checkpoint setting.
  const int chkpt_p = eqstring(p.reconverge_type, "chkpt");
  if (chkpt_p && !p.checkpoint_p) {
    user_error("ERROR: if reconverge_type is \"chkpt\", checkpoint_p must be true, as well\n");
  }
  if (eqstring(p.reconverge_type, "results") && p.checkpoint_p) {
    user_error("ERROR: if reconverge_type is \"results\", checkpoint_p must be false, as well\n");
  }

  // Results of an earlier run with this parameter file, put back into one
  // pair with its search file if a save of that run was cut short.
  settle_results_pair(results_file_ptr->c_str(), search_file_ptr);
  std::string found_results;
  const int results_found_p =
      validate_results_pathname(results_file_ptr->c_str(), &found_results, "results", 0, 1);
  if (eqstring(p.reconverge_type, "results") && !results_found_p) {
    user_error(
        "ERROR: if reconverge_type is \"results\", there must be a train_file.res{.reb} file\n");
  }

  if (p.checkpoint_p) {
    to_screen_and_log_file("\nWARNING: \"vandrel -search\" running in checkpointing mode\n\n",
                           log_fp, stream, 1);
  }

  // The search record: restored from the search and results files, or new.
  int working_list[START_J_LIST_LEN];
  std::copy(std::begin(p.start_j_list), std::end(p.start_j_list), working_list);
  search_DS search = nullptr;
  if (results_found_p && !p.force_new_search_p) {
    // Old results without their search file cannot be continued, and a new
    // search would overwrite them: stop and say so.
    std::FILE* search_fp = std::fopen(search_file_ptr, "r");
    if (search_fp == nullptr) {
      user_error(
          "ERROR: search file: %s%s not found! \n"
          "       the search of %s%s cannot be continued without it;\n"
          "       set force_new_search_p = true to start a new search\n",
          dir_prefix(search_file_ptr), search_file_ptr, dir_prefix(found_results),
          found_results.c_str());
    }
    search = reconstruct_search(search_fp, search_file_ptr, results_file_ptr->c_str());
    std::fclose(search_fp);
    if (search != nullptr) {
      if (params[START_J_LIST_PARAM].overridden_p) {
        to_screen_and_log_file("ADVISORY:    start_j_list=(", log_fp, stream, 1);
        write_list(search->start_j_list.data(), log_fp, stream);
        to_screen_and_log_file(") has been overridden by (", log_fp, stream, 1);
        write_list(p.start_j_list, log_fp, stream);
        to_screen_and_log_file(
            format_text(")\n             from %s%s\n", dir_prefix(search_params_file_ptr),
                        search_params_file_ptr),
            log_fp, stream, 1);
      } else {
        to_screen_and_log_file("\nADVISORY:    start_j_list=(", log_fp, stream, 1);
        write_list(p.start_j_list, log_fp, stream);
        to_screen_and_log_file(") has been overridden by (", log_fp, stream, 1);
        write_list(search->start_j_list.data(), log_fp, stream);
        to_screen_and_log_file(format_text(")\n             from %s%s\n\n",
                                           dir_prefix(search_file_ptr), search_file_ptr),
                               log_fp, stream, 1);
        int n = 0;
        for (int j : search->start_j_list) {
          if (j == END_OF_INT_LIST || n == START_J_LIST_LEN - 1) break;
          working_list[n++] = j;
        }
        working_list[n] = END_OF_INT_LIST;
      }
    }
  }
  if (search == nullptr) search = get_search_DS();
  const int restart_p = search->n > 0 ? 1 : 0;
  // A continued search goes on from random_seed plus the trials it holds,
  // so that it does not repeat the starts of the run it continues; the
  // sum wraps as the unsigned seed does.
  if (user_seed_p) {
    seed_random(static_cast<unsigned int>(p.random_seed) + static_cast<unsigned int>(search->n));
  }

  // The working classification: the checkpointed trial, the best saved
  // classification, or one class built from the input files.
  clsf_DS clsf = nullptr;
  const int expand_all[] = {END_OF_INT_LIST};
  if (chkpt_p) {
    std::string checkpoint_file;
    (void)validate_results_pathname(search_params_file_ptr, &checkpoint_file, "checkpoint", 1, 0);
    std::vector<clsf_DS> seq =
        get_clsf_seq(checkpoint_file.c_str(), 1, 1, 1, "checkpoint", expand_all);
    if (seq.empty()) {
      user_error("ERROR: checkpoint file %s%s holds no classification\n",
                 dir_prefix(checkpoint_file), checkpoint_file.c_str());
    }
    clsf = copy_clsf_DS(seq[0], 1);
    for (clsf_DS c : seq) store_clsf_DS(c);
  } else if (search_n_tries(search) > 0) {
    clsf = copy_clsf_DS(search->tries[0]->clsf, 1);
  } else if (data_file_ptr[0] != '\0') {
    clsf = generate_clsf(1, header_fp, model_fp, log_fp, stream, 0, 0, data_file_ptr,
                         header_file_ptr, model_file_ptr, log_file_ptr, restart_p, p.start_fn_type,
                         p.initial_cycles_p, p.n_data);
  } else {
    user_error("\nERROR: Haven't been given enough info to find a classification\n");
  }
  // The trials keep their classifications without case weights, as trials
  // of this run will.
  for (search_try_DS t : search->tries) {
    if (t->clsf != nullptr) compress_clsf(t->clsf, 0, 0);
  }

  // The names of the files this run writes.
  results_file_ptr->clear();
  (void)make_and_validate_pathname(p.save_compact_p ? "results_bin" : "results",
                                   search_params_file_ptr, results_file_ptr, 0);
  if (p.checkpoint_p) {
    G_min_checkpoint_period = static_cast<unsigned long>(std::max(p.min_checkpoint_period, 0));
    std::string checkpoint_file;
    (void)make_and_validate_pathname(p.save_compact_p ? "checkpoint_bin" : "checkpoint",
                                     search_params_file_ptr, &checkpoint_file, 0);
    G_checkpoint_file = checkpoint_file;
  }

  // The working classification gets its case weights; on a restart the
  // trial limit counts new trials; list entries beyond the largest J the
  // data allow are replaced by that J.
  clsf = expand_clsf(clsf, 1, 0);
  // The sum is formed in 64 bits, since the limit may be as large as an int,
  // and kept at the largest trial number there can be.
  if (restart_p && p.max_n_tries != 0) {
    p.max_n_tries = saturate_count(static_cast<long long>(p.max_n_tries) + search->n);
  }
  const int max_j = clsf_DS_max_n_classes(clsf);
  int n_list = int_list_length(working_list);
  if (too_big(max_j, working_list, n_list)) {
    std::vector<int> kept = remove_too_big(max_j, working_list, &n_list);
    int n = 0;
    for (int i = 0; i < n_list && n < START_J_LIST_LEN - 2; ++i) {
      working_list[n++] = kept[static_cast<std::size_t>(i)];
    }
    working_list[n++] = max_j;
    working_list[n] = END_OF_INT_LIST;
    n_list = n;
    to_screen_and_log_file("\nADVISORY:    start_j_list has been modified to: (", log_fp, stream,
                           1);
    write_list(working_list, log_fp, stream);
    to_screen_and_log_file(")\n             ", log_fp, stream, 1);
  }
  if (n_list == 0 && search->n == 0 && p.fixed_j == 0) {
    to_screen_and_log_file("ERROR: A new search must have at least one item in start_j_list\n",
                           log_fp, stream, 1);
    stop_run();
  }

  // Times (seconds) and the introduction.
  if (header_fp != nullptr) std::fclose(header_fp);
  if (model_fp != nullptr) std::fclose(model_fp);
  const unsigned long begin = get_universal_time();
  unsigned long now = begin;
  unsigned long last_report = begin;
  unsigned long last_results_save = begin;
  unsigned long last_search_save = begin - 1;
  const unsigned long end_time =
      p.max_duration != 0 ? begin + static_cast<unsigned long>(p.max_duration) : 0;

  print_initial_report(stream, log_fp, p.min_report_period, end_time, p.max_n_tries,
                       search_file_ptr, results_file_ptr->c_str(), log_file_ptr, p.min_save_period,
                       p.n_save);
  if (restart_p && end_time == 0 && p.max_n_tries > 0) {
    const unsigned long estimate = static_cast<unsigned long>(
        static_cast<double>(p.max_n_tries - search->n) *
        (static_cast<double>(search->time) / static_cast<double>(search->n)));
    to_screen_and_log_file(
        format_text("in an\nestimated time frame of %s (prediction based on %d previous runs).",
                    format_time_duration(estimate), search->n),
        log_fp, stream, 1);
  }
  if (p.log_file_p) {
    to_screen_and_log_file(format_text("\n\nThis search will be logged in file:     %s%s\n",
                                       dir_prefix(log_file_ptr), log_file_ptr),
                           log_fp, stream, 1);
  }
  if (restart_p) {
    to_screen_and_log_file(
        format_text("\n\n\n................RESTARTING SEARCH at %s.................\n\n",
                    format_universal_time(begin)),
        log_fp, stream, 1);
  } else {
    to_screen_and_log_file(
        format_text("\n\n\n................BEGINNING SEARCH at %s..................\n\n",
                    format_universal_time(begin)),
        log_fp, stream, 1);
  }
  if (p.log_file_p) close_log_file(&log_fp);

  // The trial loop. Ctrl-C and SIGTERM now ask the search to stop like the
  // quit key, so that its results are saved.
  install_quit_signal_handlers();
  if (G_trial_farm != nullptr) G_trial_farm->begin(trial_settings_of(p), clsf);
  std::vector<clsf_DS> save_set;             // classifications of the last save set
  std::vector<search_try_DS> save_tries;     // their trials, in order
  std::vector<search_try_DS> written_tries;  // trials of the set last written to the results file
  int unsaved_trial_p = 0;  // a trial was counted after the last save of the search file
  int results_written_p = 0;  // this run wrote the results file
  int search_written_p = 0;   // this run wrote the search file
  int n_discarded = 0;        // trials dropped for a score that is not a finite number
  const char* stop_reason = "";
  const char* held_stop_reason = nullptr;  // a stop that waits for the farm to hand over its trials
  unsigned long last_trial_time = begin;
  // J as the search chooses it, for the trial about to run (or, in a farm,
  // about to be handed out).
  const choose_j_fn choose_j_in = [&](const char* reconverge_type) -> int {
    int j_in = 0;
    if (eqstring(reconverge_type, "chkpt")) {
      int dropped = 0;
      (void)pop_int_list(working_list, &n_list, &dropped);
      j_in = clsf->checkpoint->current_try_j_in;
    } else if (eqstring(reconverge_type, "results")) {
      j_in = clsf->n_classes;
    } else if (p.fixed_j != 0) {
      j_in = p.fixed_j;
    } else if (pop_int_list(working_list, &n_list, &j_in)) {
      // j_in taken off the list
    } else {
      std::string unused_explain;
      const int drawn_j = apply_n_classes_fn(p.n_classes_fn_type, search_n_tries(search),
                                             search->tries.data(), max_j, 0, &unused_explain);
      j_in =
          static_cast<int>(within(1.0, static_cast<double>(drawn_j), static_cast<double>(max_j)));
    }
    return j_in;
  };
  for (;;) {
    // Number the trial and choose its J. Trial numbers are ints in the
    // search file: the search cannot go past the largest one.
    if (search->n == MAX_FILE_COUNT) {
      stop_reason = "because max\nnumber of tries has been reached";
      break;
    }
    search->n += 1;
    const unsigned long begin_try = get_universal_time();
    const int j_in = G_trial_farm == nullptr ? choose_j_in(p.reconverge_type) : 0;

    // The trial itself; an interrupted one is not counted.
    if (p.log_file_p) log_fp = open_log_file(log_file_ptr);
    search_try_DS try_rec = nullptr;
    if (G_trial_farm != nullptr) {
      // The trials the search may still count, so that a farm hands out no more.
      const int n_wanted =
          p.max_n_tries == 0
              ? MAX_FILE_COUNT
              : saturate_count(static_cast<long long>(p.max_n_tries) - (search->n - 1) - n_discarded);
      try_rec = G_trial_farm->next_trial(search->n, p.reconverge_type, n_wanted, choose_j_in,
                                         log_fp, stream);
    } else {
      try_rec = try_variation(clsf, j_in, search->n, p.reconverge_type, p.start_fn_type,
                              p.try_fn_type, p.initial_cycles_p, begin_try, p.halt_range,
                              p.halt_factor, p.rel_delta_range, p.max_cycles, p.n_average,
                              p.cs4_delta_range, p.sigma_beta_n_values, p.converge_print_p, log_fp,
                              stream);
    }
    const int completed_p = try_rec->j_out != 0 ? 1 : 0;
    // A trial whose score is not a finite number is dropped like an
    // interrupted one, but it counts toward max_n_tries, so that a search
    // whose every trial ends so still stops.
    const int discarded_p = nonfinite_trial_p(try_rec, search->n, log_fp, stream);
    n_discarded += discarded_p;
    if (!completed_p || discarded_p) {
      search->n -= 1;
      empty_search_try(try_rec);
      free_search_try_DS(try_rec);
      now = get_universal_time();
    } else {
      // A duplicate of a stored trial, or a new distinct trial ranked by score.
      const int n_store = std::min(p.max_n_store, search->n - search->n_dups);
      int n_dup_tries = 0;
      const int dup_p =
          find_duplicate(try_rec, search->tries.data(), n_store, &n_dup_tries,
                         static_cast<double>(p.rel_error), search_n_tries(search), restart_p);
      search->n_dup_tries = saturate_count(static_cast<long long>(search->n_dup_tries) + n_dup_tries);
      if (dup_p) {
        search->n_dups += 1;
      } else {
        insert_new_trial(try_rec, search->tries, search_n_tries(search) + 1, n_store,
                         p.max_n_store);
      }
      unsaved_trial_p = 1;

      // The trial line: " best3->3(2) ", " dup4->3(3) " or " 5->5(4) ".
      const search_try_DS best = search->tries[0];
      now = get_universal_time();
      last_trial_time = now;
      if (best == try_rec || dup_p) {
        to_screen_and_log_file(format_text(" %s%d->%d(%d) ", dup_p ? "dup" : "best", try_rec->j_in,
                                           try_rec->j_out, try_rec->n),
                               log_fp, stream, 1);
      } else {
        to_screen_and_log_file(
            format_text(" %d->%d(%d) ", try_rec->j_in, try_rec->j_out, try_rec->n), log_fp, stream,
            1);
      }

      // A progress report when a better classification has been found
      // and the report period has passed.
      if (search_n_tries(search) > 2 && secs(now) > secs(last_report) + p.min_report_period &&
          (search->last_try_reported == nullptr || best->ln_p > search->last_try_reported->ln_p)) {
        std::string explain;
        if (p.fixed_j != 0) {
          explain = format_text("as fixed at %d", p.fixed_j);
        } else if (n_list > 0) {
          explain = "off of list: (";
          for (int i = 0; i < n_list; ++i) explain += format_text(" %d", working_list[i]);
          explain += " )";
        } else {
          (void)apply_n_classes_fn(p.n_classes_fn_type, search_n_tries(search),
                                   search->tries.data(), max_j, 1, &explain);
        }
        // The report's fit draws from the stream. Reports come with the
        // clock, so with a random_seed the stream is put back after it: a
        // repeated search must not depend on when its reports came.
        const random_snapshot stream_before_report = save_random_stream();
        print_report(stream, log_fp, search, last_search_save, last_report,
                     eqstring(p.reconverge_type, "chkpt"), explain.c_str());
        if (user_seed_p) restore_random_stream(stream_before_report);
        last_report = now;
        search->last_try_reported = best;
      }

      // Saving, at most once per min_save_period: the best n_save trials, up
      // to the first without a classification, and the search file. A restart
      // with a larger n_save brings back trials that lost their classification
      // in the earlier run; the set stops before the first of them, because a
      // restart gives the i-th saved classification to the i-th trial.
      if (p.n_save > 0) {
        int n_saved = 0;
        save_tries = safe_subseq_of_tries(search->tries.data(), 0, p.n_save, search_n_tries(search),
                                          &n_saved);
        const auto unclassified = std::find_if(save_tries.begin(), save_tries.end(),
                                               [](search_try_DS t) { return t->clsf == nullptr; });
        save_tries.erase(unclassified, save_tries.end());
        save_set.clear();
        for (search_try_DS t : save_tries) save_set.push_back(t->clsf);
        // Trial records are never recycled during a search, while their
        // classification records are: the set is compared by its trials.
        const int changed_p = save_tries != written_tries ? 1 : 0;
        if (!save_set.empty() &&
            secs(now) >
                std::max(secs(last_results_save), secs(last_search_save)) + p.min_save_period) {
          if (p.results_file_p && changed_p) {
            if (p.search_file_p) keep_previous_results(results_file_ptr->c_str());
            save_clsf_seq(save_set.data(), static_cast<int>(save_set.size()),
                          results_file_ptr->c_str(), G_save_compact_p, "results");
            to_screen_and_log_file(
                format_text(" [saved .results%s/.search at %s]\n", p.save_compact_p ? "-bin" : "",
                            format_universal_time(now)),
                log_fp, stream, 1);
            written_tries = save_tries;
            last_results_save = now;
            results_written_p = 1;
          }
          if (p.search_file_p) {
            save_search(search, search_file_ptr, last_search_save, clsf,
                        eqstring(p.reconverge_type, "chkpt"), working_list, p.n_final_summary,
                        p.n_save);
            drop_previous_results(results_file_ptr->c_str());
            last_search_save = get_universal_time();
            unsaved_trial_p = 0;
            search_written_p = 1;
            p.reconverge_type[0] = '\0';
            if (now != last_results_save) {
              to_screen_and_log_file(
                  format_text(" [saved .search at %s]\n", format_universal_time(now)), log_fp,
                  stream, 1);
            }
          }
        }
      }
    }

    // The trial line has no line end of its own: show it now.
    if (stream != nullptr) std::fflush(stream);

    // Stop checks, first match wins.
    const char* reason = held_stop_reason;
    if (quit_requested()) {
      reason = "on user's request.\nTaking (q)uick exit";
    } else if (end_time != 0 && now > end_time) {
      reason = " because\nmax duration has expired";
    } else if (completed_p && p.max_n_tries != 0 &&
               static_cast<long long>(search->n) + n_discarded >= p.max_n_tries) {
      reason = "because max\nnumber of tries has been reached";
    }
    if (reason != nullptr) {
      if (search_may_end()) {
        stop_reason = reason;
        break;
      }
      held_stop_reason = reason;
    }

    // A reconvergence concerns the first trial only.
    p.reconverge_type[0] = '\0';
    if (p.log_file_p) close_log_file(&log_fp);
  }

  // End of the search: the final report, then whatever is not yet on disk.
  // A trial counted after the last save is saved even within the same
  // second as that save, so that no trial is lost. The report names only
  // the files that hold this search when the run ends: written by this run,
  // or by the run it continues.
  const int end_save_p =
      (get_universal_time() != last_search_save || unsaved_trial_p) && !save_set.empty() &&
              p.n_save != 0
          ? 1
          : 0;
  const int results_held_p =
      p.results_file_p && (results_written_p || restart_p || end_save_p) ? 1 : 0;
  const int search_held_p =
      p.search_file_p && (search_written_p || restart_p || end_save_p) ? 1 : 0;
  print_final_report(stream, log_fp, search, begin, last_search_save, p.n_save, stop_reason,
                     results_held_p, search_held_p, p.n_final_summary,
                     p.log_file_p ? log_file_ptr : "", search_params_file_ptr,
                     results_file_ptr->c_str(), clsf, eqstring(p.reconverge_type, "chkpt"),
                     last_report, last_trial_time);
  if (end_save_p) {
    if (p.results_file_p) {
      if (p.search_file_p) keep_previous_results(results_file_ptr->c_str());
      save_clsf_seq(save_set.data(), static_cast<int>(save_set.size()), results_file_ptr->c_str(),
                    G_save_compact_p, "results");
    }
    if (p.search_file_p) {
      save_search(search, search_file_ptr, last_search_save, clsf,
                  eqstring(p.reconverge_type, "chkpt"), working_list, p.n_final_summary, p.n_save);
      drop_previous_results(results_file_ptr->c_str());
    }
  }

  free_clsf_class_search_storage(clsf, search, 1);
  free_database_registry();
  to_screen_and_log_file(
      format_text("\n.......VANDREL C (v %.1f) for DOS stopping at %s........\n",
                  static_cast<double>(VD_VERSION), format_universal_time(get_universal_time())),
      log_fp, stream, 1);
  close_log_file(&log_fp);
  keyboard_restore();
  return 0;
}

}  // namespace vandrel
