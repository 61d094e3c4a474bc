// tests/search/search_driver_test.cpp -- whole searches run by the vandrel
// command: a search on well-separated generated classes, the start-up
// errors, screen output switched off, the quit key through a pseudo-terminal,
// Ctrl-C, restart from the search and results files, reconvergence,
// checkpoints, SIGKILL during saves, and the golden cases of tests/golden.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/classification.h"
#include "frame/clock.h"
#include "frame/globals.h"
#include "results/results_io.h"
#include "search/search_file.h"
#include "search/trials.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::first_difference;
using vandrel_test::mask_for;
using vandrel_test::read_file;
using vandrel_test::read_search_file;
using vandrel_test::search_ptr;
using vandrel_test::RunResult;
using vandrel_test::TempDirTest;

namespace {

const char* const kCommand = " -search sep.db2 sep.hd2 sep.mod sep.s-p";

// Settings every search of these tests shares: text results, a fixed random
// stream (the test-settings question is answered by a piped "y") and no
// progress reports, whose estimates depend on the clock.
const char* const kBaseParams =
    "save_compact_p = false\n"
    "randomize_random_p = false\n"
    "min_report_period = 100000\n";
// The same on the default form of results and checkpoints, binary.
const char* const kBinaryParams =
    "randomize_random_p = false\n"
    "min_report_period = 100000\n";

// Three well-separated classes of n_per_class cases each: two real
// attributes with centres (0, 0), (10, 10), (20, 0) and unit spread, and a
// colour that follows the class nine times in ten. The stream is a fixed
// linear congruential generator, so the data are the same on every run.
std::string separated_data(int n_per_class) {
  std::uint32_t state = 20261222u;
  const auto uniform = [&state]() {
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) + 0.5) / 16777216.0;
  };
  const auto normal = [&uniform]() {
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  };
  const char* colours[] = {"red", "green", "blue"};
  const double centre_x[] = {0.0, 10.0, 20.0};
  const double centre_y[] = {0.0, 10.0, 0.0};
  std::string text;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < n_per_class; ++i) {
      const int colour = uniform() < 0.9 ? k : (k + 1) % 3;
      char line[100];
      std::snprintf(line, sizeof line, "%.3f %.3f %s\n", centre_x[k] + normal(),
                    centre_y[k] + normal(), colours[colour]);
      text += line;
    }
  }
  return text;
}

const char* const kHeader =
    "num_db2_format_defs 1\n"
    "number_of_attributes 3\n"
    "0 real location x error 0.01\n"
    "1 real location y error 0.01\n"
    "2 discrete nominal colour range 3\n";

const char* const kModel =
    "model_index 0 2\n"
    "single_normal_cn 0 1\n"
    "single_multinomial 2\n";

struct trial_line {
  std::string tag;  // "best", "dup" or ""
  int j_in = 0;
  int j_out = 0;
  int n = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of text from position at; at moves past them. -1 when none.
int read_number(const std::string& text, std::size_t* at) {
  const std::size_t begin = *at;
  while (*at < text.size() && is_digit(text[*at])) ++*at;
  return *at == begin ? -1 : std::stoi(text.substr(begin, *at - begin));
}

// Every " best3->3(2) ", " dup4->3(3) " or " 5->5(4) " of the output.
std::vector<trial_line> trial_lines(const std::string& out) {
  std::vector<trial_line> lines;
  for (std::size_t arrow = out.find("->"); arrow != std::string::npos;
       arrow = out.find("->", arrow + 2)) {
    std::size_t begin = arrow;
    while (begin > 0 && is_digit(out[begin - 1])) --begin;
    if (begin == arrow) continue;
    trial_line line;
    for (const char* tag : {"best", "dup"}) {
      const std::size_t n = std::strlen(tag);
      if (begin >= n && out.compare(begin - n, n, tag) == 0) {
        line.tag = tag;
        begin -= n;
        break;
      }
    }
    if (begin == 0 || out[begin - 1] != ' ') continue;
    std::size_t at = begin + line.tag.size();
    line.j_in = read_number(out, &at);
    at += 2;
    line.j_out = read_number(out, &at);
    if (line.j_out < 0 || at >= out.size() || out[at] != '(') continue;
    ++at;
    line.n = read_number(out, &at);
    if (line.n < 0 || out.compare(at, 2, ") ") != 0) continue;
    lines.push_back(line);
  }
  return lines;
}

struct summary_line {
  double ln_p = 0.0;
  int n_classes = 0;
  int n = 0;
};

// The lines of the final summary, "PROBABILITY: exp(%.3f) N_CLASSES: %2d
// FOUND ON TRY: %3d".
std::vector<summary_line> final_summary(const std::string& out) {
  std::vector<summary_line> lines;
  const std::size_t from = out.find("SUMMARY OF");
  if (from == std::string::npos) return lines;
  const std::string key = "PROBABILITY: exp(";
  for (std::size_t at = out.find(key, from); at != std::string::npos; at = out.find(key, at + 1)) {
    summary_line line;
    if (std::sscanf(out.c_str() + at, "PROBABILITY: exp(%lf) N_CLASSES: %d FOUND ON TRY: %d",
                    &line.ln_p, &line.n_classes, &line.n) == 3) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string without_cr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// The classifications of a results or checkpoint file of either form, read
// in this process (its advisory goes nowhere): their scores and the three
// checkpoint fields of the first.
struct saved_clsfs {
  std::vector<double> scores;
  std::vector<int> checkpoint;  // accumulated_try_time, current_try_j_in, current_cycle
};

saved_clsfs read_saved(const std::string& name) {
  vandrel_test::SavedGlobals saved;
  G_stream = nullptr;
  G_log_file_fp = nullptr;
  const int all[] = {END_OF_INT_LIST};
  std::vector<clsf_DS> seq = get_clsf_seq(name.c_str(), 0, 0, 0, "results", all);
  saved_clsfs s;
  for (const classification* c : seq) s.scores.push_back(c->log_a_x_h);
  if (!seq.empty()) {
    const checkpoint* ck = seq[0]->checkpoint;
    s.checkpoint = {ck->accumulated_try_time, ck->current_try_j_in, ck->current_cycle};
  }
  free_clsf_seq(&seq);
  return s;
}


// All trials of a search, duplicates included, as (n, j_in, j_out, ln_p) text.
std::vector<std::string> all_trials(const search* s) {
  std::vector<std::string> trials;
  const auto add = [&trials](const search_try* t) {
    char text[100];
    std::snprintf(text, sizeof text, "%d %d %d %.8e", t->n, t->j_in, t->j_out, t->ln_p);
    trials.push_back(text);
  };
  for (const search_try* t : s->tries) {
    add(t);
    for (const search_try* d : t->duplicates) add(d);
  }
  std::sort(trials.begin(), trials.end());
  return trials;
}

class SearchRunTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    write_inputs(40);
  }

  void write_inputs(int n_per_class) {
    write_file("sep.db2", separated_data(n_per_class));
    write_file("sep.hd2", kHeader);
    write_file("sep.mod", kModel);
  }

  RunResult run(const std::string& params, const std::string& stdin_text = "y\n") {
    write_file("sep.s-p", params);
    return vandrel_test::run_command(std::string(VANDREL_BINARY) + kCommand, dir(), stdin_text);
  }

  // Starts the search in the background: standard input from stdin_file (in
  // the directory) or /dev/null, both output streams to out.txt and err.txt.
  // The screen goes to out.txt, or to pipe_ends[1] when a pipe is given (the
  // child closes the read end, so the parent is its only reader).
  pid_t spawn(const std::string& params, const std::string& stdin_text = "",
              const int* pipe_ends = nullptr) {
    write_file("sep.s-p", params);
    write_file("in.txt", stdin_text);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir().c_str()) != 0) _exit(127);
      const int fd_in = open("in.txt", O_RDONLY);
      const int fd_out = pipe_ends != nullptr ? pipe_ends[1]
                                              : open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int fd_err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd_in < 0 || fd_out < 0 || fd_err < 0) _exit(127);
      std::signal(SIGHUP, SIG_DFL);  // as a shell on a terminal starts it
      if (pipe_ends != nullptr) {
        close(pipe_ends[0]);
        std::signal(SIGPIPE, SIG_DFL);
      }
      dup2(fd_in, STDIN_FILENO);
      dup2(fd_out, STDOUT_FILENO);
      dup2(fd_err, STDERR_FILENO);
      execl(VANDREL_BINARY, VANDREL_BINARY, "-search", "sep.db2", "sep.hd2", "sep.mod", "sep.s-p",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Waits (at most a generous safety limit, not a speed target) until the
  // predicate holds; false when the limit passed or the process ended.
  // Waits for done() while the search runs (a safety limit of 120 s, not a
  // speed target). On that limit the search is killed and reaped, so that a
  // failed test leaves no search running behind it.
  static bool wait_until(pid_t pid, const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
      if (done()) return true;
      int raw = 0;
      if (pid > 0 && waitpid(pid, &raw, WNOHANG) == pid) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    return false;
  }

  // Runs the same search again for two trials: it goes on from the n_old
  // trials its files hold, numbering on after the last of them.
  void expect_restart_continues(int n_old, const char* base_params = kBaseParams,
                                RunResult* result = nullptr) {
    const RunResult r = run(std::string(base_params) + "max_n_tries = 2\n");
    if (result != nullptr) *result = r;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("RESTARTING SEARCH"), std::string::npos);
    const std::vector<trial_line> lines = trial_lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].n, n_old + 1);
    EXPECT_EQ(lines[1].n, n_old + 2);
    const search_ptr s = read_search_file(path("sep.sch"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->n, n_old + 2);
  }

  static int wait_exit(pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    return WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1000;
  }
};

}  // namespace

TEST_F(SearchRunTest, FindsTheTrueClassesAndEndsByItsTrialLimit) {
  const RunResult r = run(std::string(kBaseParams) +
                          "start_j_list = 2, 3, 4, 5\n"
                          "max_n_tries = 8\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("These parameter settings are for testing"), std::string::npos);

  const std::vector<trial_line> lines = trial_lines(r.out);
  ASSERT_EQ(lines.size(), 8u) << r.out;
  EXPECT_EQ(lines[0].tag, "best");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].n, i + 1);
  // The start list gives the first four trials their J.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].j_in, i + 2);

  EXPECT_NE(r.out.find("ended after"), std::string::npos);
  EXPECT_NE(r.out.find("because max\nnumber of tries has been reached."), std::string::npos);
  EXPECT_NE(r.out.find(" Total of 8 tries over"), std::string::npos);
  const std::vector<summary_line> summary = final_summary(r.out);
  ASSERT_FALSE(summary.empty()) << r.out;
  EXPECT_EQ(summary[0].n_classes, 3);
  for (std::size_t i = 1; i < summary.size(); ++i) {
    EXPECT_GE(summary[i - 1].ln_p, summary[i].ln_p);
  }

  // The search file and the results file hold the same search.
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, 8);
  EXPECT_EQ(search_n_tries(s.get()) + s->n_dups, 8);
  const std::string results = read_file(path("sep.res"));
  EXPECT_NE(results.find("# ordered sequence of clsf_DS's: 0 -> 1"), std::string::npos);

  // With the random stream left unseeded the same search comes out again.
  const std::string first_results = results;
  std::filesystem::remove(path("sep.res"));
  std::filesystem::remove(path("sep.sch"));
  const RunResult again = run(std::string(kBaseParams) +
                              "start_j_list = 2, 3, 4, 5\n"
                              "max_n_tries = 8\n");
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<trial_line> again_lines = trial_lines(again.out);
  ASSERT_EQ(again_lines.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(again_lines[i].j_out, lines[i].j_out);
    EXPECT_EQ(again_lines[i].tag, lines[i].tag);
  }
  EXPECT_EQ(read_file(path("sep.res")), first_results);
}

TEST_F(SearchRunTest, StartUpErrorsStopWithTheirMessage) {
  const struct {
    const char* name;
    std::string params;
    std::string stdin_text;
    const char* message;  // on standard error unless on_stdout
    bool on_stdout;
  } cases[] = {
      {"bad reconverge type", std::string(kBaseParams) + "reconverge_type = \"again\"\n", "y\n",
       "ERROR: reconverge_type must be  either \"chkpt\", or \"results\".\n", false},
      {"bad start function", std::string(kBaseParams) + "start_fn_type = \"blocks\"\n", "y\n",
       "ERROR: start function type \"blocks\" not handled!\n       allowable types are "
       "\"random\" & \"block\"\n",
       false},
      {"bad try function", std::string(kBaseParams) + "try_fn_type = \"converge_search_5\"\n",
       "y\n", "ERROR: try function type \"converge_search_5\" not handled!\n", false},
      {"bad number-of-classes function",
       std::string(kBaseParams) + "n_classes_fn_type = \"fixed\"\n", "y\n",
       "ERROR: number of classes function type \"fixed\" not handled!\n       allowable types "
       "are \"random_ln_normal\" only\n",
       false},
      {"slope window too small",
       std::string(kBaseParams) + "try_fn_type = \"converge_search_4\"\nsigma_beta_n_values = 1\n",
       "y\n", "sigma_beta_n_values = 1", false},
      {"test settings refused", kBaseParams, "n\n",
       "\nWARNING: either start_fn_type = \"block\", or randomize_random_p\n         = false, "
       "or both.  These parameter settings are for testing\n",
       false},
      {"test settings unanswered", kBaseParams, "", "These parameter settings are for testing",
       false},
      {"chkpt without checkpointing", std::string(kBaseParams) + "reconverge_type = \"chkpt\"\n",
       "y\n", "ERROR: if reconverge_type is \"chkpt\", checkpoint_p must be true, as well\n",
       false},
      {"results with checkpointing",
       std::string(kBaseParams) + "reconverge_type = \"results\"\ncheckpoint_p = true\n", "y\n",
       "ERROR: if reconverge_type is \"results\", checkpoint_p must be false, as well\n", false},
      {"results without a results file",
       std::string(kBaseParams) + "reconverge_type = \"results\"\n", "y\n",
       "ERROR: if reconverge_type is \"results\", there must be a train_file.res{.reb} file\n",
       false},
      {"chkpt without a checkpoint file",
       std::string(kBaseParams) + "reconverge_type = \"chkpt\"\ncheckpoint_p = true\n", "y\n",
       "were found!", false},
      {"empty start list", std::string(kBaseParams) + "start_j_list\n", "y\n",
       "ERROR: A new search must have at least one item in start_j_list\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.params, c.stdin_text);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((c.on_stdout ? r.out : r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("BEGINNING SEARCH"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("sep.res")));
  }
}

TEST_F(SearchRunTest, ParameterErrorsAreAllReportedBeforeTheStop) {
  const RunResult r = run(std::string(kBaseParams) +
                          "reconverge_type = \"again\"\n"
                          "max_n_trys = 3\n"
                          "try_fn_type = \"fast\"\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: undefined parameter: max_n_trys"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ERROR: try function type \"fast\" not handled!"), std::string::npos);
  EXPECT_NE(r.err.find("ERROR: reconverge_type must be  either"), std::string::npos);
  EXPECT_NE(r.out.find("### Starting Check of "), std::string::npos);
  // Counts below their floors: the trial limit would never be met, the time
  // limit would pass at once, J must be at least 1.
  const RunResult counts = run(std::string(kBaseParams) +
                               "max_n_tries = -1\n"
                               "max_duration = -5\n"
                               "fixed_j = -2\n"
                               "random_seed = -2\n"
                               "start_j_list = 2, 0, 3\n");
  EXPECT_EQ(counts.status, 1);
  for (const char* message : {"ERROR: max_n_tries = -1 is too small!\n",
                              "ERROR: max_duration = -5 is too small!\n",
                              "ERROR: fixed_j = -2 is too small!\n",
                              "ERROR: random_seed = -2 is too small!\n",
                              "ERROR: start_j_list entry 0 is too small!\n"}) {
    EXPECT_NE(counts.err.find(message), std::string::npos) << message << counts.err;
  }
  // The run stops before the input files are read.
  EXPECT_EQ(r.out.find("VANDREL C (v 2.7)"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("sep.log")));
}

// A random_seed repeats a search without the question of the test settings
// (standard input is empty, so the question would stop the run), whenever
// its progress reports come (min_report_period = -1 reports after every
// new best trial, and a report draws from the stream); another seed gives
// other starts, and a continued search does not repeat the starts of the
// run it continues. The first report comes after the third trial.
TEST_F(SearchRunTest, RandomSeedRepeatsASearchWithoutTheTestQuestion) {
  const auto params = [](int seed, int report_period) {
    return "save_compact_p = false\nstart_j_list = 2, 3, 4, 5\nmax_n_tries = 8\n"
           "min_report_period = " +
           std::to_string(report_period) + "\nrandom_seed = " + std::to_string(seed) + "\n";
  };
  std::string out;
  const auto fresh_search = [&](int seed, int report_period) {
    std::filesystem::remove(path("sep.res"));
    std::filesystem::remove(path("sep.sch"));
    const RunResult r = run(params(seed, report_period), "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
    out = r.out;
    const search_ptr s = read_search_file(path("sep.sch"));
    return s == nullptr ? std::vector<std::string>{} : all_trials(s.get());
  };
  const std::vector<std::string> first = fresh_search(20261, 100000);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(out.find("NEW BEST CLASSIFICATION"), std::string::npos);
  const std::string first_results = read_file(path("sep.res"));
  EXPECT_EQ(fresh_search(20261, -1), first);
  EXPECT_NE(out.find("NEW BEST CLASSIFICATION"), std::string::npos) << out;
  EXPECT_TRUE(read_file(path("sep.res")) == first_results) << "the results file differs";
  EXPECT_NE(fresh_search(777, 100000), first);

  // Continued from the seed-20261 search: its eight new trials are not the
  // eight of the first run again.
  ASSERT_EQ(fresh_search(20261, 100000), first);
  ASSERT_EQ(run(params(20261, 100000), "").status, 0);
  const search_ptr continued = read_search_file(path("sep.sch"));
  ASSERT_NE(continued, nullptr);
  std::vector<std::string> new_trials;
  for (const std::string& t : all_trials(continued.get())) {
    if (std::find(first.begin(), first.end(), t) == first.end()) new_trials.push_back(t);
  }
  ASSERT_EQ(new_trials.size(), 8u);
  const auto score_of = [](const std::string& t) { return t.substr(t.rfind(' ')); };
  std::vector<std::string> first_scores, new_scores;
  for (const std::string& t : first) first_scores.push_back(score_of(t));
  for (const std::string& t : new_trials) new_scores.push_back(score_of(t));
  std::sort(first_scores.begin(), first_scores.end());
  std::sort(new_scores.begin(), new_scores.end());
  EXPECT_NE(new_scores, first_scores);
}

// 30 cases allow at most floor(30 / (2.1 * 1.1)) = 12 classes: 15 and 25
// of the default list become one 12.
TEST_F(SearchRunTest, StartListEntriesBeyondTheLargestJBecomeIt) {
  write_inputs(10);
  const RunResult r = run(std::string(kBaseParams) + "max_n_tries = 6\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nADVISORY:    start_j_list has been modified to: (2,3,5,7,10,12)\n"),
            std::string::npos)
      << r.out;
  const std::vector<trial_line> lines = trial_lines(r.out);
  ASSERT_EQ(lines.size(), 6u);
  const int expected[] = {2, 3, 5, 7, 10, 12};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(lines[i].j_in, expected[i]);
}

// The one stop that needs the clock: a limit of 1 second.
TEST_F(SearchRunTest, TimeLimitStopsTheSearch) {
  const RunResult r = run(std::string(kBaseParams) + "max_duration = 1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nUnforced termination is expected to occur in"), std::string::npos);
  EXPECT_NE(r.out.find(" because\nmax duration has expired."), std::string::npos) << r.out;
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, static_cast<int>(trial_lines(r.out).size()));
  expect_restart_continues(s->n);
}

TEST_F(SearchRunTest, SavingFollowsItsSwitches) {
  const struct {
    const char* params;
    bool results;
    bool search_file;
  } cases[] = {
      {"n_save = 0\n", false, false},
      {"results_file_p = false\n", false, true},
      {"search_file_p = false\n", true, false},
      {"n_save = 1\n", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    std::filesystem::remove(path("sep.res"));
    std::filesystem::remove(path("sep.sch"));
    const RunResult r = run(std::string(kBaseParams) + "max_n_tries = 2\n" + c.params);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::exists(path("sep.res")), c.results);
    EXPECT_EQ(std::filesystem::exists(path("sep.sch")), c.search_file);
    // The final report names the results file only when it was written, and
    // says how to restart only when both files were.
    EXPECT_EQ(r.out.find("The search results are stored in file:") != std::string::npos,
              c.results);
    EXPECT_EQ(r.out.find("Set force_new_search_p=false") != std::string::npos,
              c.results && c.search_file);
  }
  // n_save 1 writes one classification, the best.
  EXPECT_NE(read_file(path("sep.res")).find("# ordered sequence of clsf_DS's: 0 -> 0\n"),
            std::string::npos);
}

// Saves after every trial, at most one per second, over a search of a few
// seconds: the trials made in the same second as the last save are saved at
// the end all the same.
TEST_F(SearchRunTest, EveryTrialIsOnDiskWhenTheSearchEnds) {
  const RunResult r = run(std::string(kBaseParams) +
                          "max_n_tries = 2500\nmin_save_period = 0\n"
                          "screen_output_p = false\nlog_file_p = false\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, 2500);
  // The results file holds the two best trials' classifications.
  const std::string results = read_file(path("sep.res"));
  for (int i = 0; i < 2 && i < search_n_tries(s.get()); ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "# clsf_DS %d: log_a_x_h = %.7e\n", i,
                  s->tries[static_cast<std::size_t>(i)]->ln_p);
    EXPECT_NE(results.find(line), std::string::npos) << line << results.substr(0, 200);
  }
}

TEST_F(SearchRunTest, FixedJWithAnEmptyListUsesItForEveryTrial) {
  const RunResult r =
      run(std::string(kBaseParams) + "start_j_list\nfixed_j = 4\nmax_n_tries = 3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<trial_line> lines = trial_lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  for (const trial_line& line : lines) EXPECT_EQ(line.j_in, 4);
}

// With nothing to save, the best trial still keeps its classification, so
// that a later trial can be recognised as its duplicate.
TEST_F(SearchRunTest, DuplicatesAreFoundWithoutAnythingStored) {
  const RunResult r = run(std::string(kBaseParams) +
                          "start_j_list = 3, 3, 3\nmax_n_tries = 3\nn_save = 0\n"
                          "max_n_store = 0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<trial_line> lines = trial_lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].tag, "best");
  EXPECT_TRUE(lines[1].tag == "dup" || lines[2].tag == "dup") << r.out;
}

// A search that runs past its first second reports on its best trial.
TEST_F(SearchRunTest, ProgressReportAfterTheReportPeriod) {
  const pid_t pid = spawn("save_compact_p = false\nmin_report_period = 0\n");
  ASSERT_TRUE(wait_until(pid, [this] {
    return read_file(path("sep.log")).find("NEW BEST CLASSIFICATION FOUND on try") !=
           std::string::npos;
  }));
  kill(pid, SIGINT);
  EXPECT_EQ(wait_exit(pid), 0) << read_file(path("err.txt"));
  const std::string out = read_file(path("out.txt"));
  const std::size_t report =
      out.find("\n\n----------------  NEW BEST CLASSIFICATION FOUND on try ");
  ASSERT_NE(report, std::string::npos) << out;
  const std::string rest = out.substr(report);
  EXPECT_NE(rest.find("It has "), std::string::npos);
  EXPECT_NE(rest.find("-----------  SEARCH STATUS as of "), std::string::npos);
  EXPECT_NE(rest.find("It just took"), std::string::npos);
  // J comes off the start list or, once it is used up, from the log-normal.
  const std::size_t explain = rest.find("Choosing initial n-classes ");
  ASSERT_NE(explain, std::string::npos) << rest;
  const std::string how = rest.substr(explain + std::strlen("Choosing initial n-classes "));
  EXPECT_TRUE(how.rfind("off of list: ( ", 0) == 0 ||
              how.rfind("randomly from a log_normal [M-S, M, M+S] = \n [", 0) == 0)
      << how;
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->last_try_reported, nullptr);
}

TEST_F(SearchRunTest, ScreenOutputOffSendsTrialsAndReportsToTheLogOnly) {
  const RunResult r = run(std::string(kBaseParams) +
                          "start_j_list = 2, 3\n"
                          "max_n_tries = 3\n"
                          "screen_output_p = false\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("### Starting Check of "), std::string::npos);
  EXPECT_NE(r.out.find("\nADVISORY:    screen_output_p = false, no more screen output for this "
                       "search.\n"),
            std::string::npos);
  EXPECT_TRUE(trial_lines(r.out).empty()) << r.out;
  EXPECT_EQ(r.out.find("BEGINNING SEARCH"), std::string::npos);
  EXPECT_EQ(r.out.find("SUMMARY OF"), std::string::npos);
  EXPECT_EQ(r.out.find("WELCOME TO VANDREL"), std::string::npos);

  const std::string log = read_file(path("sep.log"));
  EXPECT_EQ(trial_lines(log).size(), 3u) << log;
  EXPECT_NE(log.find("BEGINNING SEARCH"), std::string::npos);
  EXPECT_NE(log.find("WELCOME TO VANDREL"), std::string::npos);
  EXPECT_NE(log.find("SUMMARY OF 10 BEST RESULTS"), std::string::npos);
  EXPECT_NE(log.find("VANDREL -SEARCH default parameters:\n"), std::string::npos);
  EXPECT_NE(log.find("USER supplied parameters which override the defaults:\n"), std::string::npos);
  EXPECT_NE(log.find("stopping at"), std::string::npos);
}

// A search of 3 trials continued for 3 more: the same search goes on.
TEST_F(SearchRunTest, RestartContinuesTheSameSearch) {
  const std::string params = std::string(kBaseParams) +
                             "start_j_list = 2, 3, 4, 5, 6\n"
                             "max_n_tries = 3\n";
  const RunResult first = run(params);
  ASSERT_EQ(first.status, 0) << first.err;
  const search_ptr before = read_search_file(path("sep.sch"));
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->n, 3);
  EXPECT_EQ(before->start_j_list, (std::vector<int>{5, 6, -999}));

  const RunResult second = run(params);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("RESTARTING SEARCH"), std::string::npos);
  EXPECT_NE(second.out.find("ADVISORY:    read "), std::string::npos);
  // The file's start list was overridden by the parameter file's, which
  // stays in force.
  EXPECT_NE(second.out.find("ADVISORY:    start_j_list=(5,6) has been overridden by "
                            "(2,3,4,5,6)\n"),
            std::string::npos)
      << second.out;
  const std::vector<trial_line> lines = trial_lines(second.out);
  ASSERT_EQ(lines.size(), 3u) << second.out;
  EXPECT_EQ(lines[0].n, 4);
  EXPECT_EQ(lines[2].n, 6);
  EXPECT_EQ(lines[0].j_in, 2);
  EXPECT_NE(second.out.find(" Total of 6 tries over"), std::string::npos);

  const search_ptr after = read_search_file(path("sep.sch"));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->n, 6);
  EXPECT_GE(after->n_dups, before->n_dups);
  const std::vector<std::string> old_trials = all_trials(before.get());
  const std::vector<std::string> new_trials = all_trials(after.get());
  for (const std::string& t : old_trials) {
    EXPECT_NE(std::find(new_trials.begin(), new_trials.end(), t), new_trials.end()) << t;
  }
  EXPECT_EQ(new_trials.size(), 6u);
  EXPECT_GE(after->tries[0]->ln_p, before->tries[0]->ln_p);
}

// Trials restored beyond the earlier run's n_save come back without their
// classification; a restart with a larger n_save saves the best trials up to
// the first of those, and the i-th saved classification is the i-th trial's.
TEST_F(SearchRunTest, RestartWithALargerNSaveSavesTheLeadingClassifiedTrials) {
  ASSERT_EQ(run(std::string(kBaseParams) +
                "n_save = 1\nstart_j_list = 2, 3, 4, 5, 6, 7\nmax_n_tries = 8\n")
                .status,
            0);
  const RunResult r =
      run(std::string(kBaseParams) + "n_save = 4\nstart_j_list = 4, 7, 5, 6\nmax_n_tries = 4\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->n, 12);
  vandrel_test::SavedGlobals keep;
  G_stream = nullptr;
  G_log_file_fp = nullptr;
  const int all[] = {-999};
  std::vector<clsf_DS> saved = get_clsf_seq(path("sep.res").c_str(), 0, 0, 0, "results", all);
  ASSERT_FALSE(saved.empty());
  ASSERT_LE(saved.size(), 4u);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    EXPECT_NEAR(saved[i]->log_a_x_h, s->tries[i]->ln_p, 1e-6 * std::fabs(s->tries[i]->ln_p)) << i;
  }
  free_clsf_seq(&saved);
}

TEST_F(SearchRunTest, RestartWithoutAStartListTakesTheFilesList) {
  const RunResult first = run(std::string(kBaseParams) + "max_n_tries = 2\n");
  ASSERT_EQ(first.status, 0) << first.err;
  const RunResult second = run(std::string(kBaseParams) + "max_n_tries = 2\n");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("\nADVISORY:    start_j_list=(2,3,5,7,10,15,25) has been "
                            "overridden by (5,7,10,15,25)\n             from "),
            std::string::npos)
      << second.out;
  const std::vector<trial_line> lines = trial_lines(second.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].j_in, 5);
  EXPECT_EQ(lines[1].j_in, 7);
  EXPECT_EQ(lines[1].n, 4);
}

TEST_F(SearchRunTest, ReconvergeResultsConvergesTheBestSavedClassificationAgain) {
  ASSERT_EQ(run(std::string(kBaseParams) + "start_j_list = 3, 2\nmax_n_tries = 2\n").status, 0);
  const RunResult r =
      run(std::string(kBaseParams) + "reconverge_type = \"results\"\nmax_n_tries = 1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[reconverge \"results\" j_in=3] "), std::string::npos) << r.out;
  const std::vector<trial_line> lines = trial_lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].n, 3);
  // Converging a converged classification again gives the same one.
  EXPECT_EQ(lines[0].tag, "dup");
}

// A search on the defaults saves binary results beside its search file, is
// continued from them and converges their best classification again; once
// switched to text it replaces the binary file by the text one, and its next
// restart goes on from that.
TEST_F(SearchRunTest, DefaultSearchSavesBinaryResultsAndGoesOnFromThem) {
  const RunResult first = run(std::string(kBinaryParams) + "start_j_list = 3, 2\nmax_n_tries = 3\n");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(std::filesystem::exists(path("sep.reb")));
  EXPECT_FALSE(std::filesystem::exists(path("sep.res")));
  search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  const std::vector<double> scores = read_saved(path("sep.reb")).scores;
  ASSERT_EQ(scores.size(), 2u);  // n_save 2
  for (std::size_t i = 0; i < scores.size(); ++i) {
    EXPECT_NEAR(scores[i], s->tries[i]->ln_p, 1e-6 * std::fabs(scores[i])) << i;
  }

  RunResult restart;
  expect_restart_continues(3, kBinaryParams, &restart);
  EXPECT_NE(restart.out.find("ADVISORY:    loaded 2 classifications from \n             " +
                             path("sep.reb") + "\n"),
            std::string::npos)
      << restart.out;

  const RunResult again =
      run(std::string(kBinaryParams) + "reconverge_type = \"results\"\nmax_n_tries = 1\n");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("[reconverge \"results\" j_in="), std::string::npos) << again.out;
  ASSERT_EQ(trial_lines(again.out).size(), 1u);
  EXPECT_EQ(trial_lines(again.out)[0].tag, "dup");

  // Switched to text: the restart reads the binary file, and its save
  // replaces it by the text one.
  const RunResult to_text = run(std::string(kBaseParams) + "max_n_tries = 1\n");
  ASSERT_EQ(to_text.status, 0) << to_text.err;
  EXPECT_NE(to_text.out.find("ADVISORY:    loaded 2 classifications from"), std::string::npos);
  EXPECT_NE(to_text.out.find("ADVISORY:    removed " + path("sep.reb") +
                             ",\n             the results file in the binary form that " +
                             path("sep.res") + " replaces\n"),
            std::string::npos)
      << to_text.out;
  EXPECT_FALSE(std::filesystem::exists(path("sep.reb")));
  s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, 7);
  RunResult from_text;
  expect_restart_continues(7, kBaseParams, &from_text);
  EXPECT_NE(from_text.out.find("ADVISORY:    read 2 classifications from \n             " +
                               path("sep.res") + "\n"),
            std::string::npos)
      << from_text.out;
}

TEST_F(SearchRunTest, OldResultsAreNeverOverwrittenByANewSearchSilently) {
  ASSERT_EQ(run(std::string(kBaseParams) + "max_n_tries = 2\n").status, 0);
  const std::string results = read_file(path("sep.res"));
  std::filesystem::remove(path("sep.sch"));
  const RunResult r = run(std::string(kBaseParams) + "max_n_tries = 2\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: search file: " + dir() + "/sep.sch not found! \n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(path("sep.res")), results);
  EXPECT_FALSE(std::filesystem::exists(path("sep.sch")));

  // Asking for a new search is the way to start over.
  const RunResult fresh =
      run(std::string(kBaseParams) + "max_n_tries = 2\nforce_new_search_p = true\n");
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_NE(fresh.out.find("BEGINNING SEARCH"), std::string::npos);
}

TEST_F(SearchRunTest, ResultsAndSearchFilesOfDifferentRunsAreRefused) {
  ASSERT_EQ(run(std::string(kBaseParams) + "max_n_tries = 3\n").status, 0);
  const std::string search_text = read_file(path("sep.sch"));
  const std::string results_text = read_file(path("sep.res"));
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  ASSERT_GE(search_n_tries(s.get()), 2);

  // A search file that holds one trial for two saved classifications.
  {
    const std::size_t cut = search_text.find("search_try_DS 1\n");
    const std::size_t list = search_text.find("start_j_list\n");
    ASSERT_NE(cut, std::string::npos);
    std::string one = search_text.substr(0, cut) + search_text.substr(list);
    const std::string label = "tries from best on down for n_tries \n";
    const std::size_t count = one.find(label) + label.size();
    one.replace(count, one.find('\n', count) - count, "1");
    // Its counters: the one trial and its duplicates.
    const int n_dups = try_n_duplicates(s->tries[0]);
    const std::string counters_label = "n, time, n_dups, n_dup_tries \n";
    const std::size_t counters = one.find(counters_label) + counters_label.size();
    one.replace(counters, one.find('\n', counters) - counters,
                std::to_string(1 + n_dups) + " " + std::to_string(s->time) + " " +
                    std::to_string(n_dups) + " " + std::to_string(s->n_dup_tries));
    write_file("sep.sch", one);
    const RunResult r = run(std::string(kBaseParams) + "max_n_tries = 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find(
            "ERROR: number of search trials (1) is less than the number of saved clsfs (2)\n"),
        std::string::npos)
        << r.err;
  }
  // A search file whose scores are not those of the saved classifications.
  {
    std::string other = search_text;
    char score[40];
    std::snprintf(score, sizeof score, "%.8e", s->tries[0]->ln_p);
    for (std::size_t at = other.find(score); at != std::string::npos; at = other.find(score)) {
      other.replace(at, std::strlen(score), "-1.00000000e+00");
    }
    write_file("sep.sch", other);
    const RunResult r = run(std::string(kBaseParams) + "max_n_tries = 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: .results[-bin] file and .search file not from the same run\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(read_file(path("sep.res")), results_text);
}

// A classification whose score is another trial's than its own index's is
// refused, not attached to the wrong trial: here the search file lists the
// best two trials the other way round.
TEST_F(SearchRunTest, ResultsInAnotherOrderThanTheirTrialsAreRefused) {
  ASSERT_EQ(run(std::string(kBaseParams) + "start_j_list = 2, 3, 4\nmax_n_tries = 3\n").status, 0);
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  ASSERT_GE(search_n_tries(s.get()), 2);
  std::string text = read_file(path("sep.sch"));
  char first[40];
  char second[40];
  std::snprintf(first, sizeof first, "%.8e", s->tries[0]->ln_p);
  std::snprintf(second, sizeof second, "%.8e", s->tries[1]->ln_p);
  ASSERT_STRNE(first, second);
  for (std::size_t at = text.find(first); at != std::string::npos; at = text.find(first, at + 1)) {
    text.replace(at, std::strlen(first), "@");
  }
  for (std::size_t at = text.find(second); at != std::string::npos; at = text.find(second)) {
    text.replace(at, std::strlen(second), first);
  }
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) {
    text.replace(at, 1, second);
  }
  write_file("sep.sch", text);
  const RunResult r = run(std::string(kBaseParams) + "max_n_tries = 1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: .results[-bin] file and .search file not from the same run\n"),
            std::string::npos)
      << r.err;
}

// A save replaces the results file, then the search file; a run killed
// between the two leaves the newer results beside the older search file,
// and the previous results kept beside them. The next start goes on from
// the last whole pair; with an empty kept file (the first save found no
// results) it starts a new search.
TEST_F(SearchRunTest, SaveCutBetweenItsTwoRenamesGoesOnFromTheLastWholePair) {
  const std::string params = std::string(kBaseParams) + "start_j_list = 2, 3, 4, 5, 6\n";
  for (const char* form : {"text", "binary"}) {
    SCOPED_TRACE(form);
    const bool binary = form == std::string("binary");
    const std::string form_params = binary ? std::string(kBinaryParams) +
                                                 "start_j_list = 2, 3, 4, 5, 6\n"
                                           : params;
    const std::string res = binary ? "sep.reb" : "sep.res";
    std::filesystem::remove(path("sep.res"));
    std::filesystem::remove(path("sep.reb"));
    std::filesystem::remove(path("sep.sch"));
    ASSERT_EQ(run(form_params + "max_n_tries = 2\n").status, 0);
    const std::string old_results = read_file(path(res));
    const std::string old_search = read_file(path("sep.sch"));
    ASSERT_EQ(run(form_params + "max_n_tries = 3\n").status, 0);
    const std::string new_results = read_file(path(res));
    ASSERT_NE(new_results, old_results) << "the later trials changed no saved classification";

    // Killed between the renames: newer results, older search file, the
    // previous results kept.
    write_file("sep.sch", old_search);
    write_file(res + ".previous", old_results);
    const RunResult r = run(form_params + "max_n_tries = 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ADVISORY:    the search was stopped while it saved: its last whole "
                         "save,\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("RESTARTING SEARCH"), std::string::npos);
    const std::vector<trial_line> lines = trial_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].n, 3);  // after the 2 trials of the last whole pair
    EXPECT_FALSE(std::filesystem::exists(path(res + ".previous")));
    const search_ptr after = read_search_file(path("sep.sch"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->n, 3);
    const saved_clsfs kept = read_saved(path(res));
    ASSERT_FALSE(kept.scores.empty());
    // Classification i is trial i's: the same score to the 8 significant
    // digits the text results file holds (5e-8 of the value at most).
    for (std::size_t i = 0; i < kept.scores.size(); ++i) {
      EXPECT_NEAR(kept.scores[i], after->tries[i]->ln_p, 5e-8 * std::fabs(kept.scores[i]));
    }
  }

  // The first save, killed between its renames: results, no search file,
  // and the empty mark of no earlier results.
  std::filesystem::remove(path("sep.reb"));
  std::filesystem::remove(path("sep.sch"));
  ASSERT_TRUE(std::filesystem::exists(path("sep.res")) ||
              run(params + "max_n_tries = 1\n").status == 0);
  std::filesystem::remove(path("sep.sch"));
  write_file("sep.res.previous", "");
  const RunResult fresh = run(params + "max_n_tries = 1\n");
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(fresh.out.find("RESTARTING SEARCH"), std::string::npos);
  const search_ptr after = read_search_file(path("sep.sch"));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->n, 1);
  EXPECT_FALSE(std::filesystem::exists(path("sep.res.previous")));
}

TEST_F(SearchRunTest, ALogThatCannotBeWrittenStopsTheRun) {
  std::filesystem::create_directory(path("sep.log"));
  const RunResult r = run(std::string(kBaseParams) + "max_n_tries = 1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: log file: " + dir() + "/sep.log cannot be opened for writing! \n"),
            std::string::npos)
      << r.err;
}

// Ctrl-C acts like the quit key: the trial in progress is dropped, the final
// report printed and the results saved; the same command then goes on.
TEST_F(SearchRunTest, InterruptStopsTheSearchAndSavesItsResults) {
  const pid_t pid =
      spawn("save_compact_p = false\nmin_report_period = 100000\nstart_j_list = 2, 3, 4\n");
  ASSERT_TRUE(wait_until(
      pid, [this] { return read_file(path("sep.log")).find("(2) ") != std::string::npos; }));
  kill(pid, SIGINT);
  EXPECT_EQ(wait_exit(pid), 0) << read_file(path("err.txt"));
  const std::string out = read_file(path("out.txt"));
  EXPECT_NE(out.find("on user's request.\nTaking (q)uick exit"), std::string::npos) << out;
  const std::vector<trial_line> lines = trial_lines(out);
  ASSERT_GE(lines.size(), 2u);
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, static_cast<int>(lines.size()));
  EXPECT_NE(out.find(" Total of " + std::to_string(lines.size()) + " tries over"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(path("sep.res")));
  EXPECT_NE(out.find("stopping at"), std::string::npos);
  expect_restart_continues(s->n);
}

// A hang-up (the ssh session of a long search dropped) stops the search
// like Ctrl-C: every trial made is saved.
TEST_F(SearchRunTest, HangUpStopsTheSearchAndSavesItsResults) {
  const pid_t pid =
      spawn("save_compact_p = false\nmin_report_period = 100000\nstart_j_list = 2, 3, 4\n");
  ASSERT_TRUE(wait_until(
      pid, [this] { return trial_lines(read_file(path("sep.log"))).size() >= 2; }));
  kill(pid, SIGHUP);
  EXPECT_EQ(wait_exit(pid), 0) << read_file(path("err.txt"));
  const std::string log = read_file(path("sep.log"));
  EXPECT_NE(log.find("on user's request.\nTaking (q)uick exit"), std::string::npos) << log;
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, static_cast<int>(trial_lines(log).size()));
  EXPECT_TRUE(std::filesystem::exists(path("sep.res")));
}

// The screen piped into a reader that goes away ("vandrel ... | tee out",
// where Ctrl-C ends tee too): the final report cannot reach the screen, but
// the search still ends by the quit request, saves every trial and writes
// its final report to the log.
TEST_F(SearchRunTest, ClosedScreenPipeAndInterruptStillSaveTheResults) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t pid = spawn(
      "save_compact_p = false\nmin_report_period = 100000\nstart_j_list = 2, 3, 4\n", "", ends);
  close(ends[1]);
  // Read the screen like tee until two trials are done, then go away.
  std::string screen;
  char buffer[4096];
  ASSERT_TRUE(wait_until(pid, [&] {
    pollfd p{ends[0], POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
      const ssize_t n = read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      screen.append(buffer, static_cast<std::size_t>(n));
    }
    return trial_lines(read_file(path("sep.log"))).size() >= 2;
  }));
  close(ends[0]);
  kill(pid, SIGINT);
  EXPECT_EQ(wait_exit(pid), 0) << read_file(path("err.txt"));
  const std::string log = read_file(path("sep.log"));
  EXPECT_NE(log.find("on user's request.\nTaking (q)uick exit"), std::string::npos) << log;
  EXPECT_NE(log.find("stopping at"), std::string::npos);
  const std::vector<trial_line> lines = trial_lines(log);
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, static_cast<int>(lines.size()));
  EXPECT_TRUE(std::filesystem::exists(path("sep.res")));
  EXPECT_FALSE(screen.empty());
}

namespace {

// The search run on a pseudo-terminal, as a user at the keyboard sees it.
class PtySearch {
 public:
  explicit PtySearch(const std::string& dir) {
    std::fflush(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      execl(VANDREL_BINARY, VANDREL_BINARY, "-search", "sep.db2", "sep.hd2", "sep.mod", "sep.s-p",
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtySearch() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtySearch(const PtySearch&) = delete;
  PtySearch& operator=(const PtySearch&) = delete;

  // Reads until text appears after position from (a safety limit, not a
  // speed target); the position after it, or npos.
  std::size_t wait_for(const std::string& text, std::size_t from = 0) {
    for (int i = 0; i < 3000; ++i) {
      const std::size_t at = out_.find(text, from);
      if (at != std::string::npos) return at + text.size();
      if (!read_some(100)) break;
    }
    const std::size_t at = out_.find(text, from);
    return at == std::string::npos ? at : at + text.size();
  }
  void send(char c) { ASSERT_EQ(write(master_, &c, 1), 1); }
  int finish() {
    while (read_some(100)) {
    }
    int raw = 0;
    waitpid(pid_, &raw, 0);
    ended_ = true;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  [[nodiscard]] std::string out() const { return without_cr(out_); }

 private:
  // False once the terminal is closed by the program's end.
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string out_;
};

// Trials that never converge by themselves (no change counts as quiet), with
// a line per cycle, so a key surely arrives during a trial.
const char* const kEndlessTrials =
    "save_compact_p = false\n"
    "min_report_period = 100000\n"
    "start_j_list = 2, 3\n"
    "rel_delta_range = 0.0\n"
    "max_cycles = 100000000\n"
    "converge_print_p = true\n";

}  // namespace

TEST_F(SearchRunTest, TildeDropsTheTrialAndQStopsTheSearch) {
  write_file("sep.s-p", kEndlessTrials);
  PtySearch pty(dir());
  const std::size_t first = pty.wait_for("[j_in=2] ");
  ASSERT_NE(first, std::string::npos) << pty.out();
  ASSERT_NE(pty.wait_for("cnt 2,", first), std::string::npos) << pty.out();
  pty.send('~');
  const std::size_t second = pty.wait_for("[j_in=3] ", first);
  ASSERT_NE(second, std::string::npos) << pty.out();
  ASSERT_NE(pty.wait_for("cnt 2,", second), std::string::npos) << pty.out();
  pty.send('Q');
  EXPECT_EQ(pty.finish(), 0);
  const std::string out = pty.out();
  EXPECT_NE(out.find("Interactive mode: Type either 'q' or 'Q' to terminate the search"),
            std::string::npos);
  EXPECT_TRUE(trial_lines(out).empty()) << out;
  EXPECT_NE(out.find("on user's request.\nTaking (q)uick exit"), std::string::npos) << out;
  EXPECT_NE(out.find(" Total of 0 tries over"), std::string::npos);
  EXPECT_NE(out.find("SUMMARY OF 10 BEST RESULTS"), std::string::npos);
  // Nothing was found, so nothing was saved.
  EXPECT_FALSE(std::filesystem::exists(path("sep.res")));
}

TEST_F(SearchRunTest, QAfterSomeTrialsSavesThem) {
  write_file("sep.s-p", "save_compact_p = false\nmin_report_period = 100000\n");
  PtySearch pty(dir());
  ASSERT_NE(pty.wait_for("(2) "), std::string::npos) << pty.out();
  pty.send('q');
  EXPECT_EQ(pty.finish(), 0);
  const std::string out = pty.out();
  EXPECT_NE(out.find("on user's request.\nTaking (q)uick exit"), std::string::npos) << out;
  const std::size_t n_lines = trial_lines(out).size();
  ASSERT_GE(n_lines, 2u);
  const search_ptr s = read_search_file(path("sep.sch"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n, static_cast<int>(n_lines));
  expect_restart_continues(s->n);
}

// A checkpoint is written during a long trial; a later run continues that
// trial where it stopped, with its J, its cycle count and its time. So in
// both forms of the checkpoint file.
TEST_F(SearchRunTest, CheckpointedTrialIsContinuedWithChkpt) {
  const struct {
    const char* form;  // the parameter line that chooses it
    const char* file;
  } forms[] = {{"save_compact_p = false\n", "sep.chp"}, {"", "sep.chb"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.file);
    std::filesystem::remove(path("sep.sch"));
    std::filesystem::remove(path("sep.res"));
    std::filesystem::remove(path("sep.reb"));
    const pid_t pid = spawn(std::string(f.form) +
                            "random_seed = 1\n"
                            "min_report_period = 100000\n"
                            "start_j_list = 2\n"
                            "rel_delta_range = 0.0\n"
                            "max_cycles = 100000000\n"
                            "checkpoint_p = true\n"
                            "min_checkpoint_period = 0\n");
    ASSERT_TRUE(wait_until(pid, [&] { return std::filesystem::exists(path(f.file)); }));
    kill(pid, SIGINT);
    ASSERT_EQ(wait_exit(pid), 0) << read_file(path("err.txt"));
    const std::string out = read_file(path("out.txt"));
    EXPECT_NE(out.find("\nWARNING: \"vandrel -search\" running in checkpointing mode\n\n"),
              std::string::npos);
    EXPECT_NE(out.find(" [checkpt clsf (j=2, cycle="), std::string::npos) << out;
    const std::vector<int> saved = read_saved(path(f.file)).checkpoint;
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_GE(saved[0], 1);  // at least one second of the trial before the checkpoint
    EXPECT_EQ(saved[1], 2);
    EXPECT_GE(saved[2], 1);

    const RunResult r = run(std::string(f.form) +
                            "randomize_random_p = true\n"
                            "min_report_period = 100000\n"
                            "checkpoint_p = true\n"
                            "reconverge_type = \"chkpt\"\n"
                            "max_cycles = 1\n"
                            "max_n_tries = 1\n",
                            "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[reconverge \"chkpt\" j_in=2] "), std::string::npos) << r.out;
    // One more cycle from where the trial stopped, but never fewer than 3.
    const int cycles = std::max(saved[2] + 1, 3);
    EXPECT_NE(r.out.find(" [cs-3: cycles " + std::to_string(cycles) + "]"), std::string::npos)
        << r.out;
    const std::vector<trial_line> lines = trial_lines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].j_in, 2);
    const search_ptr s = read_search_file(path("sep.sch"));
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->tries[0]->time, saved[0]);
  }
}

// A save killed half-way leaves the previous search file on disk, whole.
TEST_F(SearchRunTest, SearchFileKilledDuringItsSaveKeepsThePreviousOne) {
  vandrel_test::SavedGlobals saved;
  G_stream = nullptr;
  G_log_file_fp = nullptr;
  const std::string name = path("big.sch");
  // A search of 200000 trials takes long enough to write that the kills
  // below land inside the writing.
  std::string big =
      "search_DS\nn, time, n_dups, n_dup_tries \n200000 5 0 0\n"
      "last try reported\n0\ntries from best on down for n_tries \n200000\n";
  for (int i = 0; i < 200000; ++i) {
    big += "search_try_DS " + std::to_string(i) + "\nn, time, j_in, j_out, ln_p \n" +
           std::to_string(i + 1) + " 1 3 3 -1.00000000e+03\nn_dups\n0\n";
  }
  big += "start_j_list\n-999\nn_final_summary, n_save\n10 2\n";
  write_file("big_in.sch", big);
  std::FILE* fp = std::fopen(path("big_in.sch").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  const search_ptr s(get_search_from_file(fp, "big_in.sch"));
  std::fclose(fp);
  const int list[] = {END_OF_INT_LIST};

  const std::string previous = "the previous search file\n";
  const int delays_ms[] = {1, 5, 20, 60, 150};
  for (int delay : delays_ms) {
    SCOPED_TRACE(delay);
    write_file("big.sch", previous);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      save_search(s.get(), name.c_str(), get_universal_time(), nullptr, 0, list, 10, 2);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string on_disk = read_file(name);
    if (on_disk != previous) {
      // The kill came after the rename: the new file is whole.
      const std::string end = "search_try_DS 199999\n";
      ASSERT_GT(on_disk.size(), big.size() / 2);
      EXPECT_EQ(on_disk.compare(0, 10, "search_DS\n"), 0);
      EXPECT_NE(on_disk.find(end), std::string::npos);
      EXPECT_EQ(on_disk.compare(on_disk.size() - 29, 29, "n_final_summary, n_save\n10 2\n"), 0);
    }
  }
  // Left to finish, the save puts the new file in place.
  save_search(s.get(), name.c_str(), get_universal_time(), nullptr, 0, list, 10, 2);
  const search_ptr back = read_search_file(name);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(search_n_tries(back.get()), 200000);
}

// Golden cases: each directory of tests/golden holds the inputs of one run,
// its command line ("args": the words after the program name), an optional
// "stdin", and under expected/ the exit status, both output streams and the
// files the run writes. The run happens in a fresh temporary directory and
// every expected file is compared byte for byte after one masking rule per
// file kind takes out what depends on the clock and the directory.
// VANDREL_UPDATE_GOLDEN=1 writes the outputs of the run into expected/
// instead, for review.
namespace {

std::string golden_root() { return std::string(VANDREL_SOURCE_DIR) + "/tests/golden"; }

std::vector<std::string> golden_cases() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(golden_root(), ec)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenCaseTest : public TempDirTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST_P(GoldenCaseTest, OutputsMatch) {
  const std::string source = golden_root() + "/" + GetParam();
  const std::string expected_dir = source + "/expected";
  for (const auto& entry : std::filesystem::directory_iterator(source)) {
    const std::string name = entry.path().filename().string();
    if (name == "expected" || name == "args" || name == "stdin") continue;
    std::filesystem::copy_file(entry.path(), path(name));
  }
  std::string args = read_file(source + "/args");
  while (!args.empty() && args.back() == '\n') args.pop_back();
  const RunResult r = vandrel_test::run_command(std::string(VANDREL_BINARY) + " " + args, dir(),
                                                read_file(source + "/stdin"));

  std::vector<std::string> outputs;
  for (const auto& entry : std::filesystem::directory_iterator(expected_dir)) {
    outputs.push_back(entry.path().filename().string());
  }
  const auto actual_of = [&](const std::string& name) {
    if (name == "status") return std::to_string(r.status) + "\n";
    if (name == "stdout") return r.out;
    if (name == "stderr") return r.err;
    return read_file(path(name));
  };
  if (std::getenv("VANDREL_UPDATE_GOLDEN") != nullptr) {
    for (const std::string& name : outputs) {
      std::ofstream(expected_dir + "/" + name, std::ios::binary) << actual_of(name);
    }
    GTEST_SKIP() << "expected outputs rewritten";
  }
  for (const std::string& name : outputs) {
    SCOPED_TRACE(name);
    if (name != "status" && name != "stdout" && name != "stderr") {
      ASSERT_TRUE(std::filesystem::exists(path(name))) << "not written";
    }
    const std::string expected = mask_for(name, read_file(expected_dir + "/" + name));
    const std::string actual = mask_for(name, actual_of(name));
    EXPECT_EQ(first_difference(expected, actual), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenCaseTest, ::testing::ValuesIn(golden_cases()),
                         [](const ::testing::TestParamInfo<std::string>& case_info) {
                           std::string name;
                           for (char c : case_info.param) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });
