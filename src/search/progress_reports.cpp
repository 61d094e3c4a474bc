// search/progress_reports.cpp -- the search's introduction, progress
// reports, final summary and trial lines. The estimates are for the user
// only: a normal fitted to the upper end of the trial scores tells how much
// better the next, and the very best, classification may be, and the count
// of duplicates estimates how many distinct classifications there are.
#include "search/progress_reports.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "frame/clock.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/keyboard.h"
#include "frame/output.h"
#include "frame/random.h"
#include "search/n_classes.h"
#include "search/trials.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

// Turns the state of a search into text for the user, with every piece passing through say so that
// screen and log receive the same words. The three reports come in pairs: the plain form reads the
// clock once and its _at form does the work, so all times within one report agree. The progress
// report computes its figures first and then prints them with describe_clsf and print_log, while
// the final report lists trials with print_search_try. The search itself is taken as const; its
// caller records what was reported. Beyond printing, the introduction can change G_interactive_p
// and the final report consumes a waiting key.
[[nodiscard]] inline float f32(double x) { return static_cast<float>(x); }

// Writes one piece of a report to the screen and the log.
void say(const std::string& text, std::FILE* log_file_fp, std::FILE* stream) {
  to_screen_and_log_file(text, log_file_fp, stream, 1);
}

// Overload for fixed text. Both overloads take the log before the screen stream, while most
// functions of this file take the screen stream first; the two have the same type, so a swapped
// pair still compiles.
void say(const char* text, std::FILE* log_file_fp, std::FILE* stream) {
  to_screen_and_log_file(text, log_file_fp, stream, 1);
}

// Seconds from begin to now; a clock that went back gives 0.
[[nodiscard]] unsigned long seconds_between(unsigned long begin, unsigned long now) {
  // Both times are unsigned, so a plain subtraction would wrap to a huge duration when now is the
  // smaller. From 100 to 130 gives 30, from 130 to 100 gives 0.
  return now > begin ? now - begin : 0UL;
}

// Drops the fraction, so 2.9 becomes 2. Converting a negative double to an unsigned type is
// undefined in C++, hence the test first; a NaN fails the comparison as well and gives 0.
[[nodiscard]] unsigned long whole_seconds(double seconds) {
  return seconds > 0.0 ? static_cast<unsigned long>(seconds) : 0UL;
}

}  // namespace

void print_log(double log_number, std::FILE* log_file_fp, std::FILE* stream, int verbose_p) {
  // The blanks at both ends belong to the piece: callers print words such as "to" without any of
  // their own on either side.
  say(format_text(" exp(%.1f) ", log_number), log_file_fp, stream);
  // Adds the plain value for readers who don't think in logarithms: 2.3 prints as " exp(2.3) [=
  // 1.0e+01] ". Callers pass 0 where two numbers form a range and the extra text would break the
  // sentence.
  if (verbose_p == 1) say(format_text("[= %.1e] ", safe_exp(log_number)), log_file_fp, stream);
}

void describe_clsf(const classification* clsf, std::FILE* stream, std::FILE* log_file_fp) {
  if (clsf == nullptr) return;
  std::vector<int> weights;
  weights.reserve(clsf->classes.size());
  for (int j = 0; j < clsf->n_classes; ++j) {
    // The weights are copied as rounded ints, so the sort below orders the copy and leaves the
    // classes of the classification in their own order.
    weights.push_back(vandrel::round(double(clsf->classes[static_cast<std::size_t>(j)]->w_j)));
  }
  std::sort(weights.begin(), weights.end(), std::greater<int>());
  // The text is collected in one string and written by a single call, so the list of weights can
  // have any length.
  std::string text = format_text("It has %d CLASSES with WEIGHTS", clsf->n_classes);
  for (int w : weights) text += format_text(" %d", w);
  text += format_text("\nPROBABILITY of both the data and the classification = exp(%.3f)\n",
                      clsf->log_a_x_h);
  say(text, log_file_fp, stream);
}

void print_search_try(std::FILE* stream, std::FILE* log_file_fp, const search_try* try_,
                      int saved_p, int new_line_p, const char* pad) {
  // The widths keep the columns of a summary aligned up to 99 classes and try number 999; larger
  // numbers are printed in full and push the rest of the line to the right.
  std::string text =
      format_text("      %sPROBABILITY: exp(%.3f) N_CLASSES: %2d FOUND ON TRY: %3d", pad,
                  try_->ln_p, try_->j_out, try_->n);
  if (try_n_duplicates(try_) > 0) text += format_text(" DUPS: %d", try_n_duplicates(try_));
  // Both flags are compared with 1, so any other nonzero value counts as off. With two duplicates
  // and saved_p 1 the line ends in " DUPS: 2 *SAVED*".
  text += format_text("%s%s", saved_p == 1 ? " *SAVED*" : "", new_line_p == 1 ? "\n" : "");
  say(text, log_file_fp, stream);
}

void print_initial_report(std::FILE* stream, std::FILE* log_file_fp, int min_report_period,
                          unsigned long end_time, int max_n_tries, const char* search_file_ptr,
                          const char* results_file_ptr, const char* log_file_ptr,
                          int min_save_period, int n_save) {
  print_initial_report_at(stream, log_file_fp, min_report_period, end_time, max_n_tries,
                          search_file_ptr, results_file_ptr, log_file_ptr, min_save_period,
                          n_save, get_universal_time());
}

// The log file name is accepted but not used here; the search driver prints it itself after this
// introduction. The driver calls this before its trial loop, so a switch to interactive mode is in
// force from the first trial.
void print_initial_report_at(std::FILE* stream, std::FILE* log_file_fp, int min_report_period,
                             unsigned long end_time, int max_n_tries,
                             const char* search_file_ptr, const char* results_file_ptr,
                             const char* /*log_file_ptr*/, int min_save_period, int n_save,
                             unsigned long now) {
  say("\n\n\n\n                            WELCOME TO VANDREL                              \n\n\n\n",
      log_file_fp, stream);
  say("  1) Each time I have finished a new 'trial', or attempt to find a good\n"
      "     classification, I will print the number of classes that trial\n"
      "     started and ended with, such as 9->7.\n",
      log_file_fp, stream);
  say("  2) If that trial results in a duplicate of a previous run, I will print\n"
      "     print 'dup' first.\n",
      log_file_fp, stream);
  say("  3) If that trial results in a classification better than any previous, \n"
      "     I will print 'best' first.\n",
      log_file_fp, stream);
  // A negative period is raised to 0 before the cast, which would otherwise turn it into an
  // enormous unsigned number of seconds.
  say(format_text("  4) If more than%s have passed since the last report, and a new\n",
                  format_time_duration(static_cast<unsigned long>(std::max(0, min_report_period)))),
      log_file_fp, stream);
  say("     classification has been found which is better than any previous ones,\n"
      "     I will report on that classification and on the status of the search\n"
      "     so far.\n",
      log_file_fp, stream);
  say("  5) This report will include an estimate of the time it will take to find\n"
      "     another even better classification, and how much better that will be.\n"
      "     In addition, I will estiamte a lower bound on how long it might take to\n"
      "     find the very best classification, and how much better that might be.\n",
      log_file_fp, stream);
  say("  6) If you are warned about too much time in overhead, you may want to\n"
      "     change the parameters n_save, min_save_period, min_report_period, or\n"
      "     min_checkpoint_period.\n",
      log_file_fp, stream);
  if (G_interactive_p == 0) {
    say("  7) Since interactive_p = false, I will continue searching\n     ", log_file_fp,
        stream);
  } else {
    if (n_save > 0) {
      say(format_text("  8) If needed, every%s I will save the best %d classifications\n",
                      format_time_duration(static_cast<unsigned long>(std::max(0, min_save_period))),
                      n_save),
          log_file_fp, stream);
      say(format_text("     so far to file:\n     %s%s\n", dir_prefix(results_file_ptr),
                      results_file_ptr),
          log_file_fp, stream);
      say(format_text("     and a description of the search to file:\n     %s%s\n",
                      dir_prefix(search_file_ptr), search_file_ptr),
          log_file_fp, stream);
    }
    say("\nInteractive mode: Type either 'q' or 'Q' to terminate the search at any time.",
        log_file_fp, stream);
  }
  // Only the first matching limit is announced: with both a time and a trial limit set, the user
  // reads about the time limit alone, although the driver checks both.
  if (end_time != 0) {
    say(format_text("\nUnforced termination is expected to occur in %s.\n",
                    format_time_duration(seconds_between(now, end_time))),
        log_file_fp, stream);
  } else if (max_n_tries >= 1) {
    // This is a trial number, not a count of trials still to run. On a restart the driver has
    // already added the trials held: 50 held and a limit of 20 announce try No. 70.
    say(format_text("\nUnforced termination is expected to occur after completing try No. %d ",
                    max_n_tries),
        log_file_fp, stream);
  } else if (G_interactive_p == 0) {
    say("\nChanging to interactive mode, as there are no termination criteria specified.\n"
        "Interactive mode: Type either 'q' or 'Q' to terminate the search at any time.",
        log_file_fp, stream);
    // Without the quit key such a search could only be killed.
    G_interactive_p = 1;
  } else {
    say("\nNo termination criteria specified, you will have to end this search manually.",
        log_file_fp, stream);
  }
}

void print_report(std::FILE* stream, std::FILE* log_file_fp, const search* s,
                  unsigned long last_save, unsigned long last_report, int reconverge_p,
                  const char* n_classes_explain) {
  print_report_at(stream, log_file_fp, s, last_save, last_report, reconverge_p,
                  n_classes_explain, get_universal_time());
}

// Compares the best trial with s->last_try_reported and last_report, so the caller must move both
// forward only after this returns; moved earlier, the report would show no gain and no time
// passed.
void print_report_at(std::FILE* stream, std::FILE* log_file_fp, const search* s,
                     unsigned long last_save, unsigned long last_report, int reconverge_p,
                     const char* n_classes_explain, unsigned long now) {
  // The best trial is read with front() just below, which is undefined on an empty vector.
  if (s->tries.empty()) internal_error("ERROR: print_report called for a search without trials\n");
  // The trials are kept ranked with the best score first, which the counting by position further
  // down relies on too.
  const search_try* best = s->tries.front();
  const int n_tries = search_n_tries(s);

  float ln_p_avg = 0.0f;
  float ln_p_sigma = 0.0f;
  // The fit draws from the random stream. The driver therefore saves the stream before a report
  // and restores it afterwards when a random_seed is set; another caller that needs repeatable
  // searches must do the same.
  upper_end_normal_fit(s->tries.data(), n_tries, &ln_p_avg, &ln_p_sigma);
  const int time_so_far = search_duration(s, now, best->clsf, last_save, reconverge_p);
  // The score is narrowed to float here, and all the differences below start from this rounded
  // value.
  const double ln_p = double(f32(best->ln_p));
  const unsigned long delta_time = seconds_between(last_report, now);
  // A difference of logarithms is the logarithm of a ratio, so exp of it tells how many times more
  // probable the new best is. With no earlier report it is 0, which selects the "since beginning"
  // wording below.
  const double delta_ln_p =
      s->last_try_reported != nullptr ? ln_p - s->last_try_reported->ln_p : 0.0;
  // Trials better than the one reported last, besides the new best.
  int n_not_reported = best->n - 1;
  // Position in the ranking gives the count: if the trial reported last is now at index 3, three
  // trials beat it, and without the new best 2 remain. If it is no longer listed the count is 0;
  // if it is still first the result is -1, and the line is not printed.
  if (s->last_try_reported != nullptr) {
    const auto at = std::find(s->tries.begin(), s->tries.end(), s->last_try_reported);
    n_not_reported = at != s->tries.end() ? static_cast<int>(at - s->tries.begin()) - 1 : 0;
  }
  // Duplicates carry the information here: the more often trials land on known classifications,
  // the fewer unknown ones are likely to be left. The result is 0 while there is no estimate.
  const int min_n_peak = min_n_peaks(s->n_dups, s->n_dup_tries);
  // Duplicates are counted in n_dups and not inserted into the list, so each listed trial stands
  // for one distinct peak.
  const int n_peaks_seen = n_tries;
  // The expected best is capped at 0 because the logarithm of a probability cannot exceed it. The
  // lower bound next to it is instead kept from going below 0, since the very best cannot be worse
  // than the best already found.
  const double avg_best_delta = std::min(ln_avg_p(ln_p_avg, ln_p_sigma), 0.0) - ln_p;
  const double min_best_delta =
      std::max(0.0, min_best_peak(min_n_peak, ln_p_avg, ln_p_sigma) - ln_p);
  const double improve_delta = avg_improve_delta_ln_p(n_peaks_seen, ln_p_sigma);
  const unsigned long improve_time =
      whole_seconds(avg_time_till_improve(time_so_far, n_peaks_seen));
  const int best_time = min_time_till_best(time_so_far, min_n_peak, n_peaks_seen);
  const int try_time = total_try_time(s->tries.data(), n_tries);
  // Overhead is the share of the search time spent outside trials: 80 s of trials in 100 s gives
  // 0.2. The two conditions give 0 when no trial time is known or it exceeds the total, and they
  // also keep a zero total out of the division.
  const double overhead = try_time == 0 || try_time > time_so_far
                              ? 0.0
                              : 1.0 - double(try_time) / double(time_so_far);

  say(format_text(
          "\n\n----------------  NEW BEST CLASSIFICATION FOUND on try %d  -------------\n",
          best->n),
      log_file_fp, stream);
  describe_clsf(best->clsf, stream, log_file_fp);
  if (n_not_reported > 0) {
    say(format_text("(Also found %d other better than last report.)\n", n_not_reported),
        log_file_fp, stream);
  }
  say(format_text("\n-----------  SEARCH STATUS as of %s  -----------\n",
                  format_universal_time(now)),
      log_file_fp, stream);
  if (delta_ln_p == 0.0) {
    say(format_text("It just took%s since beginning.\n", format_time_duration(delta_time)),
        log_file_fp, stream);
  } else {
    say(format_text("It just took%s to find a classification\n ",
                    format_time_duration(delta_time)),
        log_file_fp, stream);
    print_log(delta_ln_p, log_file_fp, stream, 1);
    say("times more probable.\n", log_file_fp, stream);
  }
  say(format_text("Estimate <%s to find a classification\n ", format_time_duration(improve_time)),
      log_file_fp, stream);
  print_log(improve_delta, log_file_fp, stream, 1);
  say("times more probable.\n", log_file_fp, stream);
  // The estimate is a signed int; a negative one is shown as zero time instead of wrapping in the
  // cast.
  say(format_text("Estimate >>%s to find the very best classification,\n which may be",
                  format_time_duration(static_cast<unsigned long>(std::max(0, best_time)))),
      log_file_fp, stream);
  print_log(min_best_delta, log_file_fp, stream, 0);
  say("to", log_file_fp, stream);
  print_log(avg_best_delta, log_file_fp, stream, 0);
  say("times more probable.\n", log_file_fp, stream);
  say(format_text("Have seen %d of the estimated > %d possible classifications (based on %d\n"
                  " duplicates do far).\n",
                  n_peaks_seen, min_n_peak, s->n_dups),
      log_file_fp, stream);
  say(format_text("Log-Normal fit to classifications probabilities has M(ean) %.1f,\n"
                  " S(igma) %.1f\n",
                  double(ln_p_avg), double(ln_p_sigma)),
      log_file_fp, stream);
  // The explanation completes the sentence, for example "as fixed at 5" or "off of list: ( 3 5 )",
  // as the driver builds it.
  say(format_text("Choosing initial n-classes %s\n", n_classes_explain), log_file_fp, stream);
  if (overhead > 0.1) {
    say(format_text("WARNING: %.1f %% of time so far spend doing non-try overhead tasks - \n"
                    " should you save and/or report less?\n",
                    overhead * 100.0),
        log_file_fp, stream);
  } else {
    say(format_text("Overhead time is %.1f %% of total search time\n", overhead * 100.0),
        log_file_fp, stream);
  }
  // Seeing more than a quarter of the estimated peaks (every one when no
  // estimate exists yet) means the estimates lean to the optimistic side.
  const int many_seen_p = min_n_peak == 0 || double(n_peaks_seen) / double(min_n_peak) > 0.25;
  // The second condition holds the warning back until more than 10 trials have been counted. With
  // 6 peaks seen, 5 duplicates and an estimate of 20, 6/20 is 0.3 and 11 trials are enough, so it
  // prints.
  if (many_seen_p && s->n_dups + n_peaks_seen > 10) {
    say("WARNING: You may be running out of peaks to find.  Estimates are too \n"
        " optimistic\n",
        log_file_fp, stream);
  }
  say("\n", log_file_fp, stream);
}

void print_final_report(std::FILE* stream, std::FILE* log_file_fp, const search* s,
                        unsigned long begin, unsigned long last_search_save, int n_save,
                        const char* stop_reason, int results_file_p, int search_file_p,
                        int n_final_summary, const char* log_file_ptr,
                        const char* search_params_file_ptr, const char* results_file_ptr,
                        const classification* clsf, int reconverge_p, unsigned long last_report,
                        unsigned long last_trial_time) {
  print_final_report_at(stream, log_file_fp, s, begin, last_search_save, n_save, stop_reason,
                        results_file_p, search_file_p, n_final_summary, log_file_ptr,
                        search_params_file_ptr, results_file_ptr, clsf, reconverge_p,
                        last_report, last_trial_time, get_universal_time());
}

// The driver calls this before its last save, so the two file flags also cover files that are
// about to be written, not just those already on disk.
void print_final_report_at(std::FILE* stream, std::FILE* log_file_fp, const search* s,
                           unsigned long begin, unsigned long last_search_save, int n_save,
                           const char* stop_reason, int results_file_p, int search_file_p,
                           int n_final_summary, const char* log_file_ptr,
                           const char* search_params_file_ptr, const char* results_file_ptr,
                           const classification* clsf, int reconverge_p,
                           unsigned long last_report, unsigned long last_trial_time,
                           unsigned long now) {
  // A progress report right after the last trial already left blank lines.
  const int report_just_printed_p = last_report != begin && last_report == last_trial_time;
  // The driver sets last_report and last_trial_time from the same clock reading when a trial
  // triggers a report, so equality means the report came last. Both start out equal to begin,
  // which is why that value is excluded: it means no report yet.
  if (!report_just_printed_p) say("\n\n", log_file_fp, stream);
  say(format_text("\n..................ENDING SEARCH at %s...................\n\n\n\n",
                  format_universal_time(now)),
      log_file_fp, stream);
  say(format_text("This invocation of Vandrel ended after %s %s.",
                  format_time_duration(seconds_between(begin, now)), stop_reason),
      log_file_fp, stream);
  // The quit key that stopped the search stays pending until read here.
  if (keyboard_peek() != 0) static_cast<void>(keyboard_read());
  const int duration = search_duration(s, now, clsf, last_search_save, reconverge_p);
  // s->n includes duplicates, so this total can be larger than the number of distinct trials the
  // summary can draw on.
  say(format_text(" Total of %d tries over%s.\n", s->n,
                  format_time_duration(static_cast<unsigned long>(std::max(0, duration)))),
      log_file_fp, stream);
  if (log_file_ptr[0] != '\0') {
    say(format_text("\nA log of this search is in file:        %s%s\n",
                    dir_prefix(log_file_ptr), log_file_ptr),
        log_file_fp, stream);
  }
  if (results_file_p) {
    say(format_text("The search results are stored in file:  %s%s\n",
                    dir_prefix(results_file_ptr), results_file_ptr),
        log_file_fp, stream);
  }
  // Restarting needs the search file and the saved classifications together, so the hint is left
  // out if either is not held or n_save is 0.
  if (search_file_p && results_file_p && n_save != 0) {
    say("\nSet force_new_search_p=false", log_file_fp, stream);
    say(format_text(" in file:   %s%s\n", dir_prefix(search_params_file_ptr),
                    search_params_file_ptr),
        log_file_fp, stream);
    say("and type \"vandrel ..\" to restart\n", log_file_fp, stream);
  }
  say(format_text(
          "\n\n      -------------------  SUMMARY OF %d BEST RESULTS  -------------------\n",
          n_final_summary),
      log_file_fp, stream);
  // Keeps the loop inside the list: asking for 10 with 4 distinct trials lists 4. A zero or
  // negative request lists none.
  const int n_listed = std::min(n_final_summary, search_n_tries(s));
  for (int i = 0; i < n_listed; ++i) {
    // The saved mark follows rank: with n_save 2, the trials at index 0 and 1 get it.
    print_search_try(stream, log_file_fp, s->tries[static_cast<std::size_t>(i)],
                     i < n_save ? 1 : 0, 1, "");
  }
}

}  // namespace vandrel
