// tests/search/progress_reports_test.cpp -- the exact text of the reports
// and trial lines. The reports take the current time as an argument here,
// so no line depends on the wall clock; times of day are printed through
// format_universal_time, whose layout the frame tests cover.
#include "search/progress_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "frame/clock.h"
#include "frame/globals.h"
#include "search/trials.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::CapturedStream;

namespace {

// Each test gets a fresh fixture object, so the member initialisers at the end of the class copy
// the globals before SetUp changes them, and TearDown puts them back even after a failed
// assertion. A test that writes another global has to add it to both places, or its value leaks
// into the tests that follow.
class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts rely on this prefix: a bare name such as run.log is printed as
    // /home/u/run.log, while a name that is already absolute, such as /data/run.search, is printed
    // as given.
    G_absolute_pathname = "/home/u/";
    // ReconvergedCheckpointTimeCounts sets this name to turn checkpointing on; the other tests
    // start with it cleared, whatever ran before them.
    G_checkpoint_file.clear();
  }
  void TearDown() override {
    // Restored because InitialReportVariants assigns this flag and the report under test can
    // switch it on by itself.
    G_interactive_p = saved_interactive_p;
    G_absolute_pathname = saved_pathname;
    G_checkpoint_file = saved_checkpoint_file;
  }
  // These initialisers run at construction, ahead of SetUp. Moving the copies into SetUp below its
  // assignments would save the test values instead.
  int saved_interactive_p = G_interactive_p;
  std::string saved_pathname = G_absolute_pathname;
  std::string saved_checkpoint_file = G_checkpoint_file;
};

// A classification of stack classes with the given weights.
struct WeightedClsf {
  // The vector gets its full size in the initialiser list because clsf stores pointers to its
  // elements; growing it with push_back could move the records and leave those pointers dangling.
  // For the same reason an object of this type must not be copied: the copy's clsf would still
  // point into the original.
  WeightedClsf(const std::vector<float>& weights, double log_a_x_h)
      : classes(weights.size()) {
    for (std::size_t j = 0; j < weights.size(); ++j) {
      classes[j].w_j = weights[j];
      clsf.classes.push_back(&classes[j]);
    }
    // Kept equal to the length of clsf.classes, since the count is stored separately from the
    // list.
    clsf.n_classes = static_cast<int>(weights.size());
    clsf.log_a_x_h = log_a_x_h;
    // Points at the member below, so a test can set progress.accumulated_try_time and the report
    // reads it through the classification.
    clsf.checkpoint = &progress;
  }
  // Declared before clsf, so these records are destroyed after the classification that points to
  // them.
  std::vector<class_record> classes;
  checkpoint progress;
  classification clsf;
};

// Builds a trial with no duplicates and no classification set; a test adds those where the report
// needs them. One J serves as both j_in and j_out, and time is in seconds.
search_try make_try(int n, double ln_p, int j_out, int time) {
  search_try t;
  t.n = n;
  t.ln_p = ln_p;
  t.j_in = j_out;
  t.j_out = j_out;
  t.time = time;
  return t;
}

// Items 1 to 6 of the introduction, with a report period of 30 seconds.
const std::string INTRODUCTION =
    "\n\n\n\n                            WELCOME TO VANDREL                              \n\n\n\n"
    "  1) Each time I have finished a new 'trial', or attempt to find a good\n"
    "     classification, I will print the number of classes that trial\n"
    "     started and ended with, such as 9->7.\n"
    "  2) If that trial results in a duplicate of a previous run, I will print\n"
    "     print 'dup' first.\n"
    "  3) If that trial results in a classification better than any previous, \n"
    "     I will print 'best' first.\n"
    "  4) If more than 30 seconds have passed since the last report, and a new\n"
    "     classification has been found which is better than any previous ones,\n"
    "     I will report on that classification and on the status of the search\n"
    "     so far.\n"
    "  5) This report will include an estimate of the time it will take to find\n"
    "     another even better classification, and how much better that will be.\n"
    "     In addition, I will estiamte a lower bound on how long it might take to\n"
    "     find the very best classification, and how much better that might be.\n"
    "  6) If you are warned about too much time in overhead, you may want to\n"
    "     change the parameters n_save, min_save_period, min_report_period, or\n"
    "     min_checkpoint_period.\n";

}  // namespace

// Both streams must receive the same text. The exponent is rounded to one decimal, so -2.54 prints
// as -2.5, and the verbose form adds the value itself: exp(1.0) = 2.718 prints as 2.7e+00.
TEST_F(ReportsTest, PrintLog) {
  const struct { double x; int verbose_p; const char* text; } cases[] = {
      {-2.54, 0, " exp(-2.5) "}, {1.0, 1, " exp(1.0) [= 2.7e+00] "}, {0.0, 1, " exp(0.0) [= 1.0e+00] "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CapturedStream screen;
    CapturedStream log;
    print_log(c.x, log.fp(), screen.fp(), c.verbose_p);
    EXPECT_EQ(c.text, screen.text());
    EXPECT_EQ(c.text, log.text());
  }
}

TEST_F(ReportsTest, PrintSearchTry) {
  search_try dup = make_try(9, -10.0, 2, 1);
  search_try with_dups = make_try(12, -1234.5678, 11, 3);
  // The same trial may stand in the list twice because the line prints just the number of
  // duplicates, here 2.
  with_dups.duplicates = {&dup, &dup};
  const search_try plain = make_try(3, -7.0, 2, 1);
  // The cases cover the optional parts of the line: DUPS appears for a trial with duplicates and
  // is left out for one without, *SAVED* follows saved_p, the newline follows new_line_p, and pad
  // goes in front of the usual six blanks, giving eight in the last case. The score is rounded to
  // three decimals, -1234.5678 to -1234.568.
  const struct { const search_try* t; int saved_p, new_line_p; const char* pad; const char* text; } cases[] = {
      {&plain, 0, 1, "", "      PROBABILITY: exp(-7.000) N_CLASSES:  2 FOUND ON TRY:   3\n"},
      {&with_dups, 1, 1, "", "      PROBABILITY: exp(-1234.568) N_CLASSES: 11 FOUND ON TRY:  12 DUPS: 2 *SAVED*\n"},
      {&plain, 1, 0, "  ", "        PROBABILITY: exp(-7.000) N_CLASSES:  2 FOUND ON TRY:   3 *SAVED*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CapturedStream log;
    // The screen stream is null here, so this also checks that a report with one stream missing
    // still reaches the other.
    print_search_try(nullptr, log.fp(), c.t, c.saved_p, c.new_line_p, c.pad);
    EXPECT_EQ(c.text, log.text());
  }
}

TEST_F(ReportsTest, DescribeClsf) {
  // The weights are given out of order to show that they are printed largest first. 20.5 is exact
  // in a float and must come out as 21, so halves round up; a plain "%.0f" would round to even and
  // print 20.
  const WeightedClsf fixture({10.4f, 30.6f, 20.5f}, -123.4567);
  CapturedStream screen;
  describe_clsf(&fixture.clsf, screen.fp(), nullptr);
  EXPECT_EQ("It has 3 CLASSES with WEIGHTS 31 21 10\n"
            "PROBABILITY of both the data and the classification = exp(-123.457)\n",
            screen.text());
  CapturedStream nothing;
  describe_clsf(nullptr, nothing.fp(), nullptr);  // a best trial without classification
  EXPECT_EQ("", nothing.text());
}

TEST_F(ReportsTest, InitialReportVariants) {
  // The save period of 1800 seconds passed below becomes "30 minutes", and n_save gives the 2. The
  // results name takes the directory prefix; the search file name is already absolute.
  const std::string save_lines =
      "  8) If needed, every 30 minutes I will save the best 2 classifications\n"
      "     so far to file:\n     /home/u/run.results-bin\n"
      "     and a description of the search to file:\n     /data/run.search\n";
  const std::string interactive_line =
      "\nInteractive mode: Type either 'q' or 'Q' to terminate the search at any time.";
  // A zero end_time or max_n_tries means no such limit. end_time is an absolute time: 5000 + 3600
  // against a current time of 5000 gives "1 hour". With both limits set, as in the second case,
  // the text names the time limit alone. The save lines are expected in the interactive cases with
  // n_save above 0.
  const struct {
    const char* name;
    int interactive_p;
    unsigned long end_time;
    int max_n_tries, n_save;
    std::string tail;
    int interactive_after;
  } cases[] = {
      {"interactive, tries limit", 1, 0, 50, 2,
       save_lines + interactive_line +
           "\nUnforced termination is expected to occur after completing try No. 50 ",
       1},
      {"interactive, time limit", 1, 5000 + 3600, 50, 2,
       save_lines + interactive_line + "\nUnforced termination is expected to occur in  1 hour.\n",
       1},
      {"interactive without saving or limits", 1, 0, 0, 0,
       interactive_line +
           "\nNo termination criteria specified, you will have to end this search manually.",
       1},
      {"not interactive, tries limit", 0, 0, 7, 2,
       "  7) Since interactive_p = false, I will continue searching\n     "
       "\nUnforced termination is expected to occur after completing try No. 7 ",
       0},
      {"not interactive without limits turns interactive", 0, 0, 0, 2,
       "  7) Since interactive_p = false, I will continue searching\n     "
       "\nChanging to interactive mode, as there are no termination criteria specified.\n"
       "Interactive mode: Type either 'q' or 'Q' to terminate the search at any time.",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, because the last one starts with 0 and the call leaves 1: without
    // any limit a search that ignores the keyboard would have no announced end.
    G_interactive_p = c.interactive_p;
    CapturedStream screen;
    CapturedStream log;
    print_initial_report_at(screen.fp(), log.fp(), 30, c.end_time, c.max_n_tries,
                            "/data/run.search", "run.results-bin", "run.log", 1800, c.n_save,
                            5000);
    // The whole text is compared, so the report period of 30 passed above has to match the "30
    // seconds" in item 4 of INTRODUCTION.
    EXPECT_EQ(INTRODUCTION + c.tail, screen.text());
    EXPECT_EQ(screen.text(), log.text());
    EXPECT_EQ(c.interactive_after, G_interactive_p);
  }
}

TEST_F(ReportsTest, FirstProgressReport) {
  // Three trials: scores -100 (trial 7, best), -102, -104; trial times 20,
  // 30, 10 of 101 seconds searched; 4 comparisons found 1 duplicate.
  WeightedClsf best_clsf({30.4f, 69.6f}, -100.0);
  // Listed best first, the order in which a search keeps its trials; the report takes the first as
  // the new best.
  search_try tries[] = {make_try(7, -100.0, 2, 20), make_try(3, -102.0, 2, 30),
                        make_try(5, -104.0, 3, 10)};
  // The report describes the best trial's classification, so the other two trials can do without
  // one.
  tries[0].clsf = &best_clsf.clsf;
  search s;
  s.n = 8;
  s.n_dups = 1;
  s.n_dup_tries = 4;
  // The loop variable must be a reference: its address is stored, and a copy would leave pointers
  // to a variable that is gone after each round.
  for (search_try& t : tries) s.tries.push_back(&t);
  CapturedStream screen;
  CapturedStream log;
  // Now 1100, last report at the begin 1000, last save begin - 1: 101 seconds.
  print_report_at(screen.fp(), log.fp(), &s, 999, 1000, 0, "off of list: ( 5 7 )", 1100);
  // Worked out by hand:
  // fit of all three scores: M -102, S 2; no report yet, so delta_ln_p 0
  // and 7 - 1 = 6 trials found before it;
  // peaks: round(4 / 2) = 2 estimated, 3 seen;
  // next improvement: 101 * 3 / 4 = 75 s, (cut(1/6) - cut(1/3)) * 2 =
  // (0.968635 - 0.431210) * 2 = 1.0749, exp(1.0749) = 2.93;
  // very best: (2 - 3) / 3 < 0 gives 0 s; typical best of 2 = -102 lies below
  // -100 (0), and min(-102 + 2^2 / 2, 0) + 100 = 0;
  // overhead 1 - 60 / 101 = 40.6 %.
  const std::string expected =
      "\n\n----------------  NEW BEST CLASSIFICATION FOUND on try 7  -------------\n"
      "It has 2 CLASSES with WEIGHTS 70 30\n"
      "PROBABILITY of both the data and the classification = exp(-100.000)\n"
      "(Also found 6 other better than last report.)\n"
      "\n-----------  SEARCH STATUS as of " +
      std::string(format_universal_time(1100)) +
      "  -----------\n"
      "It just took 1 minute 40 seconds since beginning.\n"
      "Estimate < 1 minute 15 seconds to find a classification\n"
      "  exp(1.1) [= 2.9e+00] times more probable.\n"
      "Estimate >> 0 seconds to find the very best classification,\n"
      " which may be exp(0.0) to exp(0.0) times more probable.\n"
      "Have seen 3 of the estimated > 2 possible classifications (based on 1\n"
      " duplicates do far).\n"
      "Log-Normal fit to classifications probabilities has M(ean) -102.0,\n"
      " S(igma) 2.0\n"
      "Choosing initial n-classes off of list: ( 5 7 )\n"
      "WARNING: 40.6 % of time so far spend doing non-try overhead tasks - \n"
      " should you save and/or report less?\n"
      "\n";
  // Two spans appear in this text. "1 minute 40 seconds" is 1100 - 1000, the time since the last
  // report, while the estimates and the overhead use the 101 seconds since 999.
  EXPECT_EQ(expected, screen.text());
  EXPECT_EQ(expected, log.text());
}

TEST_F(ReportsTest, LaterProgressReport) {
  // The trial reported last is now second: the gain since then is printed
  // and no other trial was missed. Trials take 90 of 100 seconds, just not
  // enough overhead for the warning; 10 duplicates in 4 comparisons leave
  // no peak estimate, so peaks look exhausted.
  WeightedClsf best_clsf({50.0f, 50.0f}, -100.0);
  // The times add up to 40 + 30 + 20 = 90 seconds, against 1100 - 1000 = 100 seconds searched,
  // which gives the 10.0 % overhead expected below.
  search_try tries[] = {make_try(9, -100.0, 2, 40), make_try(3, -102.0, 2, 30),
                        make_try(5, -104.0, 3, 20)};
  tries[0].clsf = &best_clsf.clsf;
  search s;
  s.n = 19;
  s.n_dups = 10;
  s.n_dup_tries = 4;
  for (search_try& t : tries) s.tries.push_back(&t);
  // Pointing at the second trial makes the gain -100 - (-102) = 2, printed as exp(2.0) = 7.4e+00.
  // It has one better trial ahead of it, the new best itself, so the "(Also found" line must be
  // absent.
  s.last_try_reported = &tries[1];
  CapturedStream screen;
  // The last report was at 1040, so the new best took 1100 - 1040 = 60 seconds, "1 minute". The
  // explanation string is printed unchanged after "Choosing initial n-classes".
  print_report_at(screen.fp(), nullptr, &s, 1000, 1040, 0, "as fixed at 2", 1100);
  const std::string text = screen.text();
  EXPECT_EQ(std::string::npos, text.find("(Also found"));
  EXPECT_NE(std::string::npos,
            text.find("It just took 1 minute to find a classification\n"
                      "  exp(2.0) [= 7.4e+00] times more probable.\n"));
  EXPECT_NE(std::string::npos,
            text.find("Have seen 3 of the estimated > 0 possible classifications (based on 10\n"));
  EXPECT_NE(std::string::npos, text.find("Choosing initial n-classes as fixed at 2\n"));
  EXPECT_NE(std::string::npos,
            text.find("Overhead time is 10.0 % of total search time\n"
                      "WARNING: You may be running out of peaks to find.  Estimates are too \n"
                      " optimistic\n\n"));
}

TEST_F(ReportsTest, FinalReport) {
  search_try dups[] = {make_try(5, -100.5, 3, 4), make_try(6, -100.5, 3, 4)};
  search_try tries[] = {make_try(4, -100.5, 3, 60), make_try(2, -120.25, 2, 50)};
  tries[0].duplicates = {&dups[0], &dups[1]};
  search s;
  // The total in the closing lines comes from this counter, not from the length of the list, which
  // holds two trials.
  s.n = 6;
  // Seconds recorded up to the last save of the search file at 1200. The total adds what has
  // passed since: 240 + (1250 - 1200) = 290, or 4 minutes 50 seconds. This run alone lasted 1250 -
  // 1000 = 250, or 4 minutes 10 seconds.
  s.time = 240;
  for (search_try& t : tries) s.tries.push_back(&t);
  const WeightedClsf working({100.0f}, -130.0);
  // The heading gives the number of results asked for, 10, even though two trials are listed under
  // it.
  const std::string summary_head =
      "\n\n      -------------------  SUMMARY OF 10 BEST RESULTS  -------------------\n";
  // With n_save 1 the first trial is marked *SAVED* and the second is not.
  const std::string first_line =
      "      PROBABILITY: exp(-100.500) N_CLASSES:  3 FOUND ON TRY:   4 DUPS: 2 *SAVED*\n";
  const std::string stop =
      "\n..................ENDING SEARCH at " + std::string(format_universal_time(1250)) +
      "...................\n\n\n\n"
      "This invocation of Vandrel ended after  4 minutes 10 seconds because max\n"
      "number of tries has been reached."
      " Total of 6 tries over 4 minutes 50 seconds.\n";
  const std::string log_line = "\nA log of this search is in file:        /home/u/run.log\n";
  const std::string results_line =
      "The search results are stored in file:  /data/run.results-bin\n";
  const std::string ending = stop + log_line + results_line;

  CapturedStream screen;
  CapturedStream log;
  // Begun at 1000, search file saved at 1200 with 240 seconds recorded; the
  // last report was at the beginning.
  print_final_report_at(screen.fp(), log.fp(), &s, 1000, 1200, 1,
                        "because max\nnumber of tries has been reached", 1, 1, 10, "run.log",
                        "run.s-params", "/data/run.results-bin", &working.clsf, 0, 1000, 1240,
                        1250);
  // The two leading newlines are expected because the last report, at 1000, is older than the last
  // trial, at 1240. The calls below pass 1240 for both times and expect none. The restart lines
  // need both flags after the reason text to be 1.
  const std::string expected =
      "\n\n" + ending +
      "\nSet force_new_search_p=false in file:   /home/u/run.s-params\n"
      "and type \"vandrel ..\" to restart\n" +
      summary_head + first_line +
      "      PROBABILITY: exp(-120.250) N_CLASSES:  2 FOUND ON TRY:   2\n";
  EXPECT_EQ(expected, screen.text());
  EXPECT_EQ(expected, log.text());

  // A report right after the last trial already ended with blank lines;
  // without a results file there is nothing to restart from, and none is
  // named, but the summary still marks the n_save best.
  CapturedStream second;
  print_final_report_at(second.fp(), nullptr, &s, 1000, 1200, 1,
                        "because max\nnumber of tries has been reached", 0, 1, 1, "run.log",
                        "run.s-params", "/data/run.results-bin", &working.clsf, 0, 1240, 1240,
                        1250);
  EXPECT_EQ(stop + log_line +
                "\n\n      -------------------  SUMMARY OF 1 BEST RESULTS  -------------------\n" +
                first_line,
            second.text());

  // Without a log file the log is not named either.
  CapturedStream third;
  print_final_report_at(third.fp(), nullptr, &s, 1000, 1200, 1,
                        "because max\nnumber of tries has been reached", 1, 0, 1, "",
                        "run.s-params", "/data/run.results-bin", &working.clsf, 0, 1240, 1240,
                        1250);
  // The second flag is 0 in this call as well, so the restart lines are missing although the
  // results file is named.
  EXPECT_EQ(stop + results_line +
                "\n\n      -------------------  SUMMARY OF 1 BEST RESULTS  -------------------\n" +
                first_line,
            third.text());
}

TEST_F(ReportsTest, ReconvergedCheckpointTimeCounts) {
  // Checkpointing on and a "chkpt" reconvergence: the checkpointed trial's
  // accumulated seconds belong to the search's duration.
  G_checkpoint_file = "run.chp";
  search_try tries[] = {make_try(1, -10.0, 2, 5)};
  search s;
  s.n = 1;
  s.tries.push_back(&tries[0]);
  WeightedClsf working({100.0f}, -10.0);
  // The total becomes 3600 + (1060 - 1000) = 3660 seconds, "1 hour 1 minute". The trial's own 5
  // seconds are not added on top, and s.time keeps its default.
  working.progress.accumulated_try_time = 3600;
  CapturedStream screen;
  // The 1 after the classification marks the "chkpt" reconvergence; FinalReport passes 0 there,
  // and its totals contain no checkpoint time.
  print_final_report_at(screen.fp(), nullptr, &s, 1000, 1000, 0, "on user's request.\nTaking (q)uick exit",
                        0, 0, 0, "run.log", "run.s-params", "run.results", &working.clsf, 1,
                        1000, 1000, 1060);
  EXPECT_NE(std::string::npos, screen.text().find(" Total of 1 tries over 1 hour 1 minute.\n"));
}
