// search/progress_reports.h -- what a long search tells its user: an
// introduction before the first trial, a report whenever a new best
// classification was found and enough time has passed (with estimates of how
// long the next improvement will take and how much better the best could
// still become), a final summary of the best trials, and the trial line the
// reports also use. Every line goes to the screen stream and the log file
// together (either may be null); durations print through
// format_time_duration, times of day through format_universal_time.
//
// Each report that needs the current time reads the clock once and hands it
// to its _at form, which takes the time as an argument.
#pragma once

#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

// The introduction. end_time is 0 for no time limit. Without a time or tries
// limit a non-interactive search is switched to interactive
// (G_interactive_p 1), so the quit key can end it.
void print_initial_report(std::FILE* stream, std::FILE* log_file_fp, int min_report_period,
                          unsigned long end_time, int max_n_tries, const char* search_file_ptr,
                          const char* results_file_ptr, const char* log_file_ptr,
                          int min_save_period, int n_save);
void print_initial_report_at(std::FILE* stream, std::FILE* log_file_fp, int min_report_period,
                             unsigned long end_time, int max_n_tries,
                             const char* search_file_ptr, const char* results_file_ptr,
                             const char* log_file_ptr, int min_save_period, int n_save,
                             unsigned long now);

// The progress report on the search's best trial (the search must hold at
// least one trial). last_save is the last search save, last_report the time
// of the previous report; n_classes_explain says how J is chosen.
void print_report(std::FILE* stream, std::FILE* log_file_fp, const search* s,
                  unsigned long last_save, unsigned long last_report, int reconverge_p,
                  const char* n_classes_explain);
void print_report_at(std::FILE* stream, std::FILE* log_file_fp, const search* s,
                     unsigned long last_save, unsigned long last_report, int reconverge_p,
                     const char* n_classes_explain, unsigned long now);

// The end of the search: banner, duration and stop reason, file names, how
// to restart, and the best min(n_final_summary, n_tries) trials, the first
// n_save marked " *SAVED*". A key still waiting at the keyboard is read and
// discarded. A file is named only when it holds the search: the log when
// log_file_ptr is not empty, the results file when results_file_p is 1;
// how to restart needs both results_file_p and search_file_p.
void print_final_report(std::FILE* stream, std::FILE* log_file_fp, const search* s,
                        unsigned long begin, unsigned long last_search_save, int n_save,
                        const char* stop_reason, int results_file_p, int search_file_p,
                        int n_final_summary, const char* log_file_ptr,
                        const char* search_params_file_ptr, const char* results_file_ptr,
                        const classification* clsf, int reconverge_p, unsigned long last_report,
                        unsigned long last_trial_time);
void print_final_report_at(std::FILE* stream, std::FILE* log_file_fp, const search* s,
                           unsigned long begin, unsigned long last_search_save, int n_save,
                           const char* stop_reason, int results_file_p, int search_file_p,
                           int n_final_summary, const char* log_file_ptr,
                           const char* search_params_file_ptr, const char* results_file_ptr,
                           const classification* clsf, int reconverge_p,
                           unsigned long last_report, unsigned long last_trial_time,
                           unsigned long now);

// "      %sPROBABILITY: exp(%.3f) N_CLASSES: %2d FOUND ON TRY: %3d" with pad,
// then " DUPS: %d" when the trial has duplicates, " *SAVED*" with saved_p 1
// and "\n" with new_line_p 1.
void print_search_try(std::FILE* stream, std::FILE* log_file_fp, const search_try* try_,
                      int saved_p, int new_line_p, const char* pad);

// "It has %d CLASSES with WEIGHTS", the rounded class weights in decreasing
// order, then the score line. Prints nothing for a null classification.
void describe_clsf(const classification* clsf, std::FILE* stream, std::FILE* log_file_fp);

// " exp(%.1f) ", and with verbose_p 1 also "[= %.1e] " with exp of it.
void print_log(double log_number, std::FILE* log_file_fp, std::FILE* stream, int verbose_p);

}  // namespace vandrel
