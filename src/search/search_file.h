// search/search_file.h -- the search file, which records every trial of a
// search (numbers, times, class counts, scores, duplicates, the remaining
// start list) so that a later run can continue the search and the reports
// can find the trials; and the checkpoint of the trial being converged.
// Both files are replaced whole: a reader never sees half of a writing.
#pragma once

#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

// Brings the search's time up to date (the seconds since last_save are
// added) and replaces the search file whole with the search record, the
// remaining start_j_list (an int list) and the two parameters. A failed
// write ends the run with status 1 naming the file; the old file stays.
void save_search(search_DS search, const char* search_file_ptr, unsigned long last_save,
                 clsf_DS clsf, int reconverge_p, const int* start_j_list, int n_final_summary,
                 int n_save);

// Writes the search file's lines to an open stream.
void write_search_DS(std::FILE* search_file_fp, const search* search, const int* start_j_list,
                     int n_final_summary, int n_save);

// Writes one trial: the id line (unless id is empty), its values and, for a
// distinct trial (try_index >= 0), its duplicates.
void write_search_try_DS(const search_try* try_rec, const char* id, int try_index,
                         std::FILE* search_file_fp);

// Reads a whole search file. A wrong first keyword ends the run with status
// 1; a malformed trial block or start list ends it abnormally. Prints the
// number of trials read to screen and log.
[[nodiscard]] search_DS get_search_from_file(std::FILE* search_file_fp,
                                             const char* search_file_ptr);

// Reads one trial block into search->tries[try_index] (parent_try null) or
// into parent_try->duplicates[try_index].
void get_search_try_from_file(search_DS search, search_try_DS parent_try, int try_index,
                              std::FILE* search_file_fp, const char* search_file_ptr);

// The search of an earlier run with its best classifications attached to
// its best trials (read expanded, with their case weights), or null when the
// results file holds no classification: saved classification i goes to
// trial i, whose score it must have. Results and search files from
// different runs, or of one run but not of the same save, end the run with
// status 1.
[[nodiscard]] search_DS reconstruct_search(std::FILE* search_file_fp, const char* search_file_ptr,
                                           const char* results_file_ptr);

// Puts a search's results and search files back into one pair at the start
// of a run, after a save killed between replacing the results file and
// replacing the search file (results/results_io.h, keep_previous_results).
// With a previous results file kept beside the stem's results, the results
// a start would read are checked against the search file: their
// classifications must be, best first, the search's best trials. When they
// are not and the kept file's are, the kept file goes back in place, the
// newer results are removed (an empty kept file: no results had been saved)
// and an advisory says so; either way the kept file is then gone. With no
// kept file, or when neither matches, nothing changes. search_file_ptr may
// name no file.
void settle_results_pair(const char* results_file_ptr, const char* search_file_ptr);

// Index of the first trial of the search whose score equals the
// classification's log_a_x_h within the relative tolerance 5.960465e-08
// (the precision of the printed scores), or -1 when none does.
[[nodiscard]] int clsf_search_validity_check(const classification* clsf, const search* search);

}  // namespace vandrel
