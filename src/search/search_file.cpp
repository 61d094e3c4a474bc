// search/search_file.cpp -- writes and reads the search file, rebuilds a
// search from its search and results files, and writes the checkpoint of
// the trial being converged.
//
// The search file is a line file: label lines are written exactly and
// skipped when read, keyword and id lines are checked, every value line is
// parsed whole. It is always replaced whole (temporary file, flush, rename),
// so a run killed during a save leaves the previous file readable.
#include "search/search_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/classification.h"
#include "frame/clock.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/file_names.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "results/results_io.h"
#include "search/trials.h"

namespace vandrel {

namespace {

// Lines of the search file are read with room for 159 characters.
constexpr int SEARCH_LINE_LEN = FXLSTR_LEN;

// Relative tolerance between a trial's score and a saved classification's
// score, inherited: 2^-24 = 5.960465e-08. It covers the rounding of both
// printed forms, 8 significant digits in the results file (at most 5e-08 of
// the value) and 9 in the search file (5e-09).
constexpr double SAVED_SCORE_REL_ERROR = 5.960465e-08;

// Longest start list read back: 25 numbers and the -999 marker.
constexpr int START_J_LIST_SLOTS = 26;

// Reads the next line without its line end into line. 1 for a whole line;
// 0 at the end of the file or for a last line without its newline, which
// means the file was cut short.
int read_search_line(std::FILE* fp, char (&line)[SEARCH_LINE_LEN]) {
  if (std::fgets(line, SEARCH_LINE_LEN, fp) == nullptr) {
    line[0] = '\0';
    return 0;
  }
  std::size_t len = std::strlen(line);
  const int whole_p = len > 0 && line[len - 1] == '\n' ? 1 : 0;
  while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
  return whole_p;
}

// 1 when the first classifications of a results file are, one by one, those
// of the search's best trials, by their scores.
int saved_trials_match_p(const std::vector<clsf_DS>& saved, const search* s) {
  if (static_cast<int>(saved.size()) > search_n_tries(s)) return 0;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (!percent_equal(s->tries[i]->ln_p, saved[i]->log_a_x_h, SAVED_SCORE_REL_ERROR)) return 0;
  }
  return 1;
}

[[nodiscard]] long long file_size_of(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// 1 when the results file and the search (null: no search file) make one
// pair. An empty file, the mark of a save that found no results file, pairs
// with no search file.
int results_match_search_p(const std::string& results_name, const search* s) {
  if (file_size_of(results_name) == 0) return s == nullptr ? 1 : 0;
  if (s == nullptr) return 0;
  const int none[] = {END_OF_INT_LIST};
  std::vector<clsf_DS> saved = get_clsf_seq(results_name.c_str(), 0, 0, 0, "results", none);
  const int match_p = saved_trials_match_p(saved, s);
  free_clsf_seq(&saved);
  return match_p;
}

struct search_releaser {
  void operator()(search_DS s) const { free_search_DS(s); }
};

struct file_closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};

// The search of the file, or null when there is no file of that name.
search_DS read_search_if_any(const char* search_file_ptr) {
  const std::unique_ptr<std::FILE, file_closer> fp(std::fopen(search_file_ptr, "r"));
  return fp ? get_search_from_file(fp.get(), search_file_ptr) : nullptr;
}

// The screen and log streams switched off while it lives; say() writes to them.
class quiet_streams {
 public:
  quiet_streams() : stream_(G_stream), log_(G_log_file_fp) {
    G_stream = nullptr;
    G_log_file_fp = nullptr;
  }
  ~quiet_streams() {
    G_stream = stream_;
    G_log_file_fp = log_;
  }
  quiet_streams(const quiet_streams&) = delete;
  quiet_streams& operator=(const quiet_streams&) = delete;
  void say(const std::string& msg) const { to_screen_and_log_file(msg, log_, stream_, 1); }

 private:
  std::FILE* stream_;
  std::FILE* log_;
};

// A value line that does not hold what the layout puts there: the file is
// malformed, which ends the run abnormally like a wrong id line.
[[noreturn]] void malformed_search_file(const char* search_file_ptr, const char* what,
                                        const char* line) {
  malformed_file_error("\nERROR: in \"%s\", expected %s, found \"%s\"\n", search_file_ptr, what,
                       line);
}

// Parses count ints from *p on; *p moves past them. 0 when one is missing
// or out of range.
int parse_ints(const char** p, int* values, int count) {
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    const long v = std::strtol(*p, &end, 10);
    if (end == *p || v < -2147483647L - 1 || v > 2147483647L) return 0;
    values[i] = static_cast<int>(v);
    *p = end;
  }
  return 1;
}

// 1 when only blanks are left at p.
int rest_is_blank(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0' ? 1 : 0;
}

// Reads one whole line that must hold exactly count ints; the line is left
// in kept when one is given.
void read_int_line(std::FILE* fp, const char* search_file_ptr, const char* what, int* values,
                   int count, char (*kept)[SEARCH_LINE_LEN] = nullptr) {
  char line[SEARCH_LINE_LEN];
  const int whole_p = read_search_line(fp, line);
  if (kept != nullptr) std::memcpy(*kept, line, sizeof line);
  const char* p = line;
  if (!whole_p || !parse_ints(&p, values, count) || !rest_is_blank(p)) {
    malformed_search_file(search_file_ptr, what, line);
  }
}

void skip_label_line(std::FILE* fp) {
  char line[SEARCH_LINE_LEN];
  (void)read_search_line(fp, line);
}

// The first blank-separated word of line, at most 40 characters.
std::string first_word(const char* line) {
  char word[SHORT_STR_LEN] = {};
  if (std::sscanf(line, "%40s", word) != 1) return "";
  return word;
}

}  // namespace

void write_search_try_DS(const search_try* try_rec, const char* id, int try_index,
                         std::FILE* search_file_fp) {
  if (id[0] != '\0') safe_fprintf(search_file_fp, __func__, "%s\n", id);
  safe_fprintf(search_file_fp, __func__, "n, time, j_in, j_out, ln_p \n");
  safe_fprintf(search_file_fp, __func__, "%d %d %d %d %.8e\n", try_rec->n, try_rec->time,
               try_rec->j_in, try_rec->j_out, try_rec->ln_p);
  if (try_index >= 0) {
    safe_fprintf(search_file_fp, __func__, "n_dups\n");
    safe_fprintf(search_file_fp, __func__, "%d\n", try_n_duplicates(try_rec));
    for (int k = 0; k < try_n_duplicates(try_rec); ++k) {
      const std::string dup_id = format_text("search_try_DS %d dup_try_DS %d", try_index, k);
      write_search_try_DS(try_rec->duplicates[static_cast<std::size_t>(k)], dup_id.c_str(), -1,
                          search_file_fp);
    }
  }
}

void write_search_DS(std::FILE* search_file_fp, const search* search, const int* start_j_list,
                     int n_final_summary, int n_save) {
  safe_fprintf(search_file_fp, __func__, "search_DS\n");
  safe_fprintf(search_file_fp, __func__, "n, time, n_dups, n_dup_tries \n");
  safe_fprintf(search_file_fp, __func__, "%d %d %d %d\n", search->n, search->time, search->n_dups,
               search->n_dup_tries);
  safe_fprintf(search_file_fp, __func__, "last try reported\n");
  safe_fprintf(search_file_fp, __func__, "%d\n",
               search->last_try_reported == nullptr ? 0 : search->last_try_reported->n);
  safe_fprintf(search_file_fp, __func__, "tries from best on down for n_tries \n");
  safe_fprintf(search_file_fp, __func__, "%d\n", search_n_tries(search));
  for (int i = 0; i < search_n_tries(search); ++i) {
    const std::string id = format_text("search_try_DS %d", i);
    write_search_try_DS(search->tries[static_cast<std::size_t>(i)], id.c_str(), i, search_file_fp);
  }
  safe_fprintf(search_file_fp, __func__, "start_j_list\n");
  for (const int* j = start_j_list; *j != END_OF_INT_LIST; ++j) {
    safe_fprintf(search_file_fp, __func__, "%d\n", *j);
  }
  safe_fprintf(search_file_fp, __func__, "%d\n", END_OF_INT_LIST);
  safe_fprintf(search_file_fp, __func__, "n_final_summary, n_save\n");
  safe_fprintf(search_file_fp, __func__, "%d %d\n", n_final_summary, n_save);
}

void save_search(search_DS search, const char* search_file_ptr, unsigned long last_save,
                 clsf_DS clsf, int reconverge_p, const int* start_j_list, int n_final_summary,
                 int n_save) {
  search->time = search_duration(search, get_universal_time(), clsf, last_save, reconverge_p);
  write_file_atomically(search_file_ptr, "search", [&](std::FILE* fp) {
    write_search_DS(fp, search, start_j_list, n_final_summary, n_save);
  });
}

void get_search_try_from_file(search_DS search, search_try_DS parent_try, int try_index,
                              std::FILE* search_file_fp, const char* search_file_ptr) {
  char line[SEARCH_LINE_LEN];
  (void)read_search_line(search_file_fp, line);
  search_try_DS try_rec = nullptr;
  if (parent_try == nullptr) {
    char word[SHORT_STR_LEN] = {};
    int index = -1;
    char rest = '\0';
    if (std::sscanf(line, "%40s %d %c", word, &index, &rest) != 2 ||
        std::strcmp(word, "search_try_DS") != 0 || index != try_index) {
      malformed_file_error("\nERROR: in \"%s\", search_try index = %d not found\n", search_file_ptr,
                           try_index);
    }
    try_rec = get_search_try_DS();
    search->tries.resize(static_cast<std::size_t>(try_index) + 1, nullptr);
    search->tries[static_cast<std::size_t>(try_index)] = try_rec;
  } else {
    char word1[SHORT_STR_LEN] = {};
    char word2[SHORT_STR_LEN] = {};
    int parent_index = -1;
    int index = -1;
    char rest = '\0';
    const int n_read =
        std::sscanf(line, "%40s %d %40s %d %c", word1, &parent_index, word2, &index, &rest);
    if (n_read != 4 || std::strcmp(word1, "search_try_DS") != 0 ||
        std::strcmp(word2, "dup_try_DS") != 0 || index != try_index) {
      malformed_file_error(
          "\nERROR: in \"%s\", dup_try_index %d not found for search_try index = %d\n",
          search_file_ptr, try_index, parent_index);
    }
    try_rec = get_search_try_DS();
    parent_try->duplicates.resize(static_cast<std::size_t>(try_index) + 1, nullptr);
    parent_try->duplicates[static_cast<std::size_t>(try_index)] = try_rec;
  }

  // n, time, j_in, j_out and the score, which must be a finite number.
  skip_label_line(search_file_fp);
  const int whole_p = read_search_line(search_file_fp, line);
  const char* p = line;
  int values[4] = {};
  char* end = nullptr;
  const int ints_p = whole_p && parse_ints(&p, values, 4);
  const double ln_p = ints_p ? std::strtod(p, &end) : 0.0;
  if (!ints_p || end == p || !std::isfinite(ln_p) || !rest_is_blank(end)) {
    malformed_search_file(search_file_ptr, "n, time, j_in, j_out, ln_p", line);
  }
  // Trial times are summed by the progress report.
  if (values[1] < 0) {
    malformed_search_file(search_file_ptr, "n, time, j_in, j_out, ln_p with a time of 0 or more",
                          line);
  }
  try_rec->n = values[0];
  try_rec->time = values[1];
  try_rec->j_in = values[2];
  try_rec->j_out = values[3];
  try_rec->ln_p = ln_p;
  if (parent_try == nullptr) {
    skip_label_line(search_file_fp);
    int n_duplicates = 0;
    read_int_line(search_file_fp, search_file_ptr, "n_dups", &n_duplicates, 1);
    for (int k = 0; k < n_duplicates; ++k) {
      get_search_try_from_file(search, try_rec, k, search_file_fp, search_file_ptr);
    }
  }
}

search_DS get_search_from_file(std::FILE* search_file_fp, const char* search_file_ptr) {
  char line[SEARCH_LINE_LEN];
  (void)read_search_line(search_file_fp, line);
  if (first_word(line) != "search_DS") {
    user_error("\nERROR: \"%s\" is not a valid search file\n", search_file_ptr);
  }
  search_DS search = get_search_DS();

  int counters[4] = {};
  char counters_line[SEARCH_LINE_LEN];
  skip_label_line(search_file_fp);
  read_int_line(search_file_fp, search_file_ptr, "n, time, n_dups, n_dup_tries", counters, 4,
                &counters_line);
  search->n = counters[0];
  search->time = counters[1];
  search->n_dups = counters[2];
  search->n_dup_tries = counters[3];

  int last_reported_n = 0;
  skip_label_line(search_file_fp);
  read_int_line(search_file_fp, search_file_ptr, "last try reported", &last_reported_n, 1);

  int n_tries = 0;
  skip_label_line(search_file_fp);
  read_int_line(search_file_fp, search_file_ptr, "n_tries", &n_tries, 1);
  for (int i = 0; i < n_tries; ++i) {
    get_search_try_from_file(search, nullptr, i, search_file_fp, search_file_ptr);
  }

  // Every trial counted is either one of the distinct trials or a
  // duplicate of one: the counters that number the trials to come and end
  // the search must agree with the trials listed.
  int n_duplicates = 0;
  for (const search_try_DS t : search->tries) n_duplicates += try_n_duplicates(t);
  if (search->n < 0 || search->time < 0 || search->n_dups < 0 || search->n_dup_tries < 0 ||
      search->n_dups != n_duplicates || search->n != n_tries + n_duplicates) {
    const std::string what =
        format_text("n, time, n_dups, n_dup_tries of 0 or more with n = %d and n_dups = %d "
                    "for the trials listed",
                    n_tries + n_duplicates, n_duplicates);
    malformed_search_file(search_file_ptr, what.c_str(), counters_line);
  }

  (void)read_search_line(search_file_fp, line);
  if (first_word(line) != "start_j_list") {
    malformed_file_error("\nERROR: in \"%s\", expected \"start_j_list\", found \"%s\"\n",
                         search_file_ptr, line);
  }
  // At most 25 numbers are kept before the marker; any further ones are
  // read and dropped so that the lines after the list stay in step.
  search->start_j_list.clear();
  for (;;) {
    int j = 0;
    char entry_line[SEARCH_LINE_LEN];
    read_int_line(search_file_fp, search_file_ptr, "a start_j_list entry", &j, 1, &entry_line);
    if (j == END_OF_INT_LIST) break;
    // The list gives the first trials their number of classes.
    if (j < 1) {
      malformed_search_file(search_file_ptr, "a start_j_list entry of 1 or more, or -999",
                            entry_line);
    }
    if (static_cast<int>(search->start_j_list.size()) < START_J_LIST_SLOTS - 1) {
      search->start_j_list.push_back(j);
    }
  }
  search->start_j_list.push_back(END_OF_INT_LIST);

  int summary_save[2] = {};
  skip_label_line(search_file_fp);
  read_int_line(search_file_fp, search_file_ptr, "n_final_summary, n_save", summary_save, 2);
  search->n_final_summary = summary_save[0];
  search->n_save = summary_save[1];

  search->last_try_reported = nullptr;
  if (last_reported_n != 0) {
    for (search_try_DS t : search->tries) {
      if (t->n == last_reported_n) {
        search->last_try_reported = t;
        break;
      }
    }
  }

  to_screen_and_log_file(
      format_text("ADVISORY:    read %d search trials from \n             %s%s\n",
                  search_n_tries(search), dir_prefix(search_file_ptr), search_file_ptr),
      G_log_file_fp, G_stream, 1);
  return search;
}

int clsf_search_validity_check(const classification* clsf, const search* search) {
  for (int i = 0; i < search_n_tries(search); ++i) {
    if (percent_equal(search->tries[static_cast<std::size_t>(i)]->ln_p, clsf->log_a_x_h,
                      SAVED_SCORE_REL_ERROR)) {
      return i;
    }
  }
  return -1;
}

search_DS reconstruct_search(std::FILE* search_file_fp, const char* search_file_ptr,
                             const char* results_file_ptr) {
  std::string found;
  (void)validate_results_pathname(results_file_ptr, &found, "results", 1, 0);
  // Every classification expanded, with its case weights recomputed, so that
  // the working classification copied from the best one has its cases.
  const int expand_all[] = {END_OF_INT_LIST};
  std::vector<clsf_DS> saved = get_clsf_seq(found.c_str(), 1, 1, 1, "results", expand_all);
  if (saved.empty()) return nullptr;

  search_DS search = get_search_from_file(search_file_fp, search_file_ptr);
  const int n_saved = static_cast<int>(saved.size());
  if (search_n_tries(search) < n_saved) {
    user_error("ERROR: number of search trials (%d) is less than the number of saved clsfs (%d)\n",
               search_n_tries(search), n_saved);
  }
  for (int i = 0; i < n_saved; ++i) {
    search->tries[static_cast<std::size_t>(i)]->clsf = saved[static_cast<std::size_t>(i)];
  }
  // A classification with the score of another trial than its own is not
  // of this save either: attached, it would stand for the wrong trial.
  if (saved_trials_match_p(saved, search) == 0) {
    user_error("ERROR: .results[-bin] file and .search file not from the same run\n");
  }
  return search;
}

void settle_results_pair(const char* results_file_ptr, const char* search_file_ptr) {
  struct form {
    std::string name;  // the stem's results file of this form
    std::string kept;  // its previous_results_name
  };
  std::vector<form> forms;
  for (const char* type : {"results_bin", "results"}) {
    form f;
    (void)make_and_validate_pathname(type, results_file_ptr, &f.name, 0);
    f.kept = previous_results_name(f.name);
    forms.push_back(f);
  }
  if (file_size_of(forms[0].kept) < 0 && file_size_of(forms[1].kept) < 0) return;

  // Read without a word on the screen or in the log: the start reads them
  // again, and says so.
  const quiet_streams quiet;
  const std::unique_ptr<search, search_releaser> s(read_search_if_any(search_file_ptr));
  std::string current;
  const int current_p = validate_results_pathname(results_file_ptr, &current, "results", 0, 1);
  int settled_p = current_p == 1 && results_match_search_p(current, s.get()) == 1 ? 1 : 0;
  for (const form& f : forms) {
    if (settled_p == 1) break;
    if (file_size_of(f.kept) < 0 || results_match_search_p(f.kept, s.get()) == 0) continue;
    // The kept file is the last complete save: back in place, and no other
    // results of the stem beside it.
    for (const form& other : forms) {
      if (other.name != f.name) (void)std::remove(other.name.c_str());
    }
    put_back_previous_results(f.name);
    quiet.say(format_text(
        "ADVISORY:    the search was stopped while it saved: its last whole save,\n"
        "             %s%s with %s%s, is continued\n",
        dir_prefix(f.name), f.name.c_str(), dir_prefix(search_file_ptr), search_file_ptr));
    settled_p = 1;
  }
  if (settled_p == 1) drop_previous_results(results_file_ptr);
}

void checkpoint_clsf(clsf_DS clsf) {
  const unsigned long now = get_universal_time();
  const std::string msg = format_text(" [checkpt clsf (j=%d, cycle=%d) at %s] ", clsf->n_classes,
                                      clsf->checkpoint->current_cycle, format_universal_time(now));
  // Seconds since the cycle start (0 for a clock that went back), added in
  // 64 bits and kept within what the checkpoint file holds.
  const unsigned long elapsed =
      now > G_search_cycle_begin_time
          ? std::min(now - G_search_cycle_begin_time, static_cast<unsigned long>(MAX_FILE_COUNT))
          : 0;
  clsf->checkpoint->accumulated_try_time = saturate_count(
      static_cast<long long>(clsf->checkpoint->accumulated_try_time) + static_cast<long long>(elapsed));
  if (G_checkpoint_file.empty()) {
    user_error("ERROR: checkpoint_clsf called with G_checkpoint_file = \"\" does nothing\n");
  }
  save_clsf_seq(&clsf, 1, G_checkpoint_file.c_str(), G_save_compact_p, "chkpt");
  to_screen_and_log_file(msg, G_log_file_fp, G_stream, 1);
  G_last_checkpoint_written = get_universal_time();
  G_search_cycle_begin_time = now;
}

}  // namespace vandrel
