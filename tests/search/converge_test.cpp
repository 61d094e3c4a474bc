// tests/search/converge_test.cpp -- the stopping rules of the three
// strategies, driven by a scripted update cycle: each cycle sets the score
// and the classes' log_a_w_s_h_j / w_j values from a script, and the quit
// poll can fire at a chosen cycle.
#include "search/converge.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "frame/globals.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::CapturedStream;

namespace {

// A classification of stack classes with w_j 1, so r_j = log_a_w_s_h_j.
struct ScriptedClsf {
  explicit ScriptedClsf(int n_classes) : classes(static_cast<std::size_t>(n_classes)) {
    for (class_record& c : classes) {
      c.w_j = 1.0f;
      clsf.classes.push_back(&c);
    }
    clsf.n_classes = n_classes;
    clsf.checkpoint = &progress;
  }
  std::vector<class_record> classes;
  checkpoint progress;
  classification clsf;
};

// What cycle k (from 1) of the current call makes of the classification.
// Class values are given by the class's place in the fixture, so a class
// keeps its value when an earlier one is removed.
struct Script {
  std::function<double(int)> score = [](int) { return -100.0; };
  std::function<double(int, int)> class_value = [](int, int) { return 0.0; };
  int remove_class_at_cycle = 0;  // that cycle removes the class at position 1
  int quit_at_cycle = 0;          // the poll after that cycle reports quit
  int cycles = 0;                 // cycles run so far
  const class_record* first_class = nullptr;  // the fixture's class 0
};

Script* g_script = nullptr;

double scripted_cycle(clsf_DS clsf, std::FILE*, int converge_cycle_p) {
  EXPECT_EQ(1, converge_cycle_p);
  const int k = ++g_script->cycles;
  if (k == g_script->remove_class_at_cycle) {
    clsf->classes.erase(clsf->classes.begin() + 1);
    --clsf->n_classes;
  }
  for (class_DS c : clsf->classes) {
    c->log_a_w_s_h_j = g_script->class_value(k, static_cast<int>(c - g_script->first_class));
  }
  clsf->log_a_x_h = g_script->score(k);
  return clsf->log_a_x_h;
}

int scripted_quit() { return g_script->cycles == g_script->quit_at_cycle ? 1 : 0; }

const converge_services SCRIPTED = {scripted_cycle, scripted_quit};

class ConvergeTest : public ::testing::Test {
 protected:
  void SetUp() override { g_script = &script; }
  void TearDown() override {
    g_script = nullptr;
    G_checkpoint_file = saved_checkpoint_file;
  }
  Script script;
  std::string saved_checkpoint_file = G_checkpoint_file;
};

}  // namespace

TEST_F(ConvergeTest, ScoreChangeCycleCounts) {
  const auto flat = [](int) { return -100.0; };
  const auto rising = [](int k) { return -1000.0 + 10.0 * k; };
  const auto falling = [](int k) { return -100.0 - 10.0 * k; };
  // A jump at cycle 4 restarts the count of quiet cycles.
  const auto jump = [](int k) { return k < 4 ? -100.0 : -50.0; };
  const struct {
    const char* name;
    std::function<double(int)> score;
    int n_average, min_cycles, max_cycles, expected;
  } cases[] = {
      {"flat: three quiet changes need four scores", flat, 3, 3, 200, 4},
      {"falls count as no change", falling, 3, 3, 200, 4},
      {"rising by more than the range runs to the limit", rising, 3, 3, 12, 12},
      {"jump restarts the count", jump, 3, 3, 200, 7},
      {"never before min_cycles", flat, 1, 3, 200, 3},
      {"max_cycles wins over min_cycles", flat, 3, 3, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = Script{};
    script.score = c.score;
    ScriptedClsf fixture(2);
    script.first_class = fixture.classes.data();
    CapturedStream screen;
    EXPECT_EQ(1, converge(&fixture.clsf, c.n_average, 0.5, 0.0001, 1.0, c.min_cycles,
                          c.max_cycles, 0, nullptr, screen.fp(), SCRIPTED));
    EXPECT_EQ(c.expected, script.cycles);
    EXPECT_EQ(" [c: cycles " + std::to_string(c.expected) + "]", screen.text());
  }
}

TEST_F(ConvergeTest, ScoreThresholdIsRelativeForLargeScores) {
  // halt_factor * -ln_p = 0.0001 * 1e6 = 100 exceeds halt_range: rises of 50
  // count as quiet, so the trial stops after four cycles.
  script.score = [](int k) { return -1e6 + 50.0 * k; };
  ScriptedClsf fixture(1);
  script.first_class = fixture.classes.data();
  EXPECT_EQ(1, converge(&fixture.clsf, 3, 0.5, 0.0001, 1.0, 3, 200, 0, nullptr, nullptr,
                        SCRIPTED));
  EXPECT_EQ(4, script.cycles);
}

TEST_F(ConvergeTest, PerClassChangeCycleCounts) {
  const auto flat = [](int, int j) { return -5.0 * (j + 1); };
  const auto moving = [](int k, int j) { return -5.0 * (j + 1) + 0.01 * k; };
  const struct {
    const char* name;
    std::function<double(int, int)> value;
    int remove_at, max_cycles, expected;
  } cases[] = {
      {"flat: the first cycle never counts", flat, 0, 200, 4},
      {"min_cycles 3 wins over max_cycles 2", moving, 0, 2, 3},
      {"changes above the range run to the limit", moving, 0, 9, 9},
      // Removing class 1 at cycle 3 makes position 1 compare class 2's value
      // with class 1's: a large change, so quiet cycles count again from 4.
      {"a removed class restarts the count", flat, 3, 200, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = Script{};
    script.class_value = c.value;
    script.remove_class_at_cycle = c.remove_at;
    ScriptedClsf fixture(3);
    script.first_class = fixture.classes.data();
    // The first previous values are those the classification holds before
    // the first cycle.
    for (int j = 0; j < 3; ++j) fixture.classes[static_cast<std::size_t>(j)].log_a_w_s_h_j = c.value(0, j);
    CapturedStream screen;
    EXPECT_EQ(1, converge_search_3(&fixture.clsf, 0.0025, 3, c.max_cycles, 3, 0, nullptr,
                                   screen.fp(), SCRIPTED));
    EXPECT_EQ(c.expected, script.cycles);
    EXPECT_EQ(" [cs-3: cycles " + std::to_string(c.expected) + "]", screen.text());
  }
}

TEST_F(ConvergeTest, SlopeWindowCycleCounts) {
  const auto flat = [](int, int j) { return -5.0 * (j + 1); };
  // Class 1 drifts by 0.01 per cycle, four times the default range.
  const auto drifting = [](int k, int j) { return j == 1 ? 0.01 * k : 0.0; };
  // The drift stops at cycle 10.
  const auto settling = [](int k, int) { return 0.01 * (k < 10 ? k : 10); };
  const struct {
    const char* name;
    std::function<double(int, int)> value;
    int n_values, max_cycles, expected;
  } cases[] = {
      {"no test before the window of 6 is full", flat, 6, 200, 6},
      {"max_cycles 4 stops before any test", flat, 6, 4, 4},
      {"a drifting class runs to the limit", drifting, 6, 20, 20},
      // Windows ending at cycle 13 (0.08, 0.09, 0.1 x4) and 14 (0.09, 0.1 x5)
      // have slopes 0.00371 and 0.00143: the second is within the range.
      {"stops once the window is nearly flat", settling, 6, 200, 14},
      {"window of 2, tested from cycle 3 (min_cycles)", flat, 2, 200, 3},
      // A ring per class of INT_MAX doubles would need 16 GiB each.
      {"a window longer than max_cycles is never filled", flat, INT_MAX, 20, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = Script{};
    script.class_value = c.value;
    ScriptedClsf fixture(3);
    script.first_class = fixture.classes.data();
    CapturedStream screen;
    EXPECT_EQ(1, converge_search_4(&fixture.clsf, 3, c.max_cycles, 0.0025, c.n_values, 0,
                                   nullptr, screen.fp(), SCRIPTED));
    EXPECT_EQ(c.expected, script.cycles);
    EXPECT_EQ(" [cs-4: cycles " + std::to_string(c.expected) + "]", screen.text());
  }
}

TEST_F(ConvergeTest, QuitKeyEndsEveryStrategyIncomplete) {
  const struct {
    const char* name;
    std::function<int(clsf_DS, std::FILE*)> run;
    const char* ending;
  } cases[] = {
      {"converge",
       [](clsf_DS c, std::FILE* fp) {
         return converge(c, 3, 0.5, 0.0001, 1.0, 3, 200, 0, nullptr, fp, SCRIPTED);
       },
       " [c: cycles 2]"},
      {"converge_search_3",
       [](clsf_DS c, std::FILE* fp) {
         return converge_search_3(c, 0.0025, 3, 200, 3, 0, nullptr, fp, SCRIPTED);
       },
       " [cs-3: cycles 2]"},
      {"converge_search_4",
       [](clsf_DS c, std::FILE* fp) {
         return converge_search_4(c, 3, 200, 0.0025, 6, 0, nullptr, fp, SCRIPTED);
       },
       " [cs-4: cycles 2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scores and values that keep changing: only the poll can end the trial.
    script = Script{};
    script.score = [](int k) { return -1000.0 + 10.0 * k; };
    script.class_value = [](int k, int) { return 0.5 * k; };
    script.quit_at_cycle = 2;
    ScriptedClsf fixture(2);
    script.first_class = fixture.classes.data();
    CapturedStream screen;
    EXPECT_EQ(0, c.run(&fixture.clsf, screen.fp()));
    EXPECT_EQ(2, script.cycles);
    EXPECT_EQ(c.ending, screen.text());
  }
}

TEST_F(ConvergeTest, ResumedTrialCountsOnFromTheCheckpoint) {
  G_checkpoint_file = "trial.chp";
  script.score = [](int k) { return -1000.0 + 10.0 * k; };
  ScriptedClsf fixture(1);
  script.first_class = fixture.classes.data();
  fixture.progress.current_cycle = 150;
  CapturedStream screen;
  EXPECT_EQ(1, converge(&fixture.clsf, 3, 0.5, 0.0001, 1.0, 3, 200, 0, nullptr, screen.fp(),
                        SCRIPTED));
  EXPECT_EQ(50, script.cycles);
  EXPECT_EQ(200, fixture.progress.current_cycle);
  EXPECT_EQ(" [c: cycles 200]", screen.text());

  // A count at the largest int is past any cycle limit: every strategy runs
  // one cycle and ends, the count staying where it is.
  const struct { const char* name; std::function<int(clsf_DS)> run; } at_limit[] = {
      {"converge",
       [](clsf_DS c) {
         return converge(c, 3, 0.5, 0.0001, 1.0, 3, 200, 0, nullptr, nullptr, SCRIPTED);
       }},
      {"converge_search_3",
       [](clsf_DS c) { return converge_search_3(c, 0.0025, 3, 200, 3, 0, nullptr, nullptr, SCRIPTED); }},
      {"converge_search_4",
       [](clsf_DS c) { return converge_search_4(c, 3, 200, 0.0025, 6, 0, nullptr, nullptr, SCRIPTED); }},
  };
  for (const auto& c : at_limit) {
    SCOPED_TRACE(c.name);
    script = Script{};
    script.score = [](int k) { return -1000.0 + 10.0 * k; };
    script.first_class = fixture.classes.data();
    fixture.progress.current_cycle = 2147483647;
    EXPECT_EQ(1, c.run(&fixture.clsf));
    EXPECT_EQ(1, script.cycles);
    EXPECT_EQ(2147483647, fixture.progress.current_cycle);
  }

  // Without checkpointing the record's count is neither read nor advanced.
  G_checkpoint_file.clear();
  script = Script{};
  script.first_class = fixture.classes.data();
  fixture.progress.current_cycle = 150;
  EXPECT_EQ(1, converge_search_3(&fixture.clsf, 0.0025, 3, 200, 3, 0, nullptr, nullptr, SCRIPTED));
  EXPECT_EQ(4, script.cycles);
  EXPECT_EQ(150, fixture.progress.current_cycle);
}

TEST_F(ConvergeTest, ProgressLinesGoToScreenAndLog) {
  script.score = [](int k) { return -100.0 - k; };
  ScriptedClsf fixture(2);
  script.first_class = fixture.classes.data();
  CapturedStream screen;
  CapturedStream log;
  EXPECT_EQ(1, converge(&fixture.clsf, 1, 0.5, 0.0001, 1.0, 1, 2, 1, log.fp(), screen.fp(),
                        SCRIPTED));
  const std::string expected =
      "\ncnt 1 n_cls 2 no_chng 0 ln_p -101.000 h_rng 0.500, h_fact*(-ln_p) 0.010"
      "\ncnt 2 n_cls 2 no_chng 1 ln_p -102.000 h_rng 0.500, h_fact*(-ln_p) 0.010"
      "\n [c: cycles 2]";
  EXPECT_EQ(expected, screen.text());
  EXPECT_EQ(expected, log.text());

  // With screen output off the lines reach the log alone.
  script.cycles = 0;
  CapturedStream log_only;
  EXPECT_EQ(1, converge(&fixture.clsf, 1, 0.5, 0.0001, 1.0, 1, 2, 1, log_only.fp(), nullptr,
                        SCRIPTED));
  EXPECT_EQ(expected, log_only.text());
}

TEST_F(ConvergeTest, PerClassProgressLines) {
  script.class_value = [](int k, int j) { return j == 0 ? 0.5 * k : -2.0; };
  script.score = [](int k) { return -50.0 + k; };
  ScriptedClsf fixture(2);
  script.first_class = fixture.classes.data();
  fixture.classes[1].log_a_w_s_h_j = -2.0;
  CapturedStream screen;
  EXPECT_EQ(1, converge_search_3(&fixture.clsf, 0.0025, 3, 1, 3, 1, nullptr, screen.fp(), SCRIPTED));
  EXPECT_EQ(
      "\ncnt 1, n_class 2, range 0.0025, diff 0.5000, ln_p -49.0000, n_no_chng 0"
      "\ncnt 2, n_class 2, range 0.0025, diff 0.5000, ln_p -48.0000, n_no_chng 0"
      "\ncnt 3, n_class 2, range 0.0025, diff 0.5000, ln_p -47.0000, n_no_chng 0"
      "\n [cs-3: cycles 3]",
      screen.text());
}

TEST_F(ConvergeTest, SlopeProgressLines) {
  // Window of 2 over values 0.5 k for class 0 and a constant for class 1:
  // y = (0.5, 1.0): x_bar 0.5, Sxx 0.25, Sxy = 0.25, beta = (0.25 / 2) / 0.25
  // = 0.5; Syy = 0.125, sigma^2 = (0.0625 - 0.015625 / 0.25) / 1.1 = 0.
  script.class_value = [](int k, int j) { return j == 0 ? 0.5 * k : 3.0; };
  script.score = [](int k) { return -20.0 + k; };
  ScriptedClsf fixture(2);
  script.first_class = fixture.classes.data();
  CapturedStream screen;
  EXPECT_EQ(1, converge_search_4(&fixture.clsf, 1, 2, 0.0025, 2, 1, nullptr, screen.fp(), SCRIPTED));
  EXPECT_EQ(
      "\ncnt 1, num_cls 2, ln_p -19.0000, n_in_noise 0, range 0.0025, s_b_n_vals 2, h 0"
      "\n   n_cls 0, s^2/b^2 0.0000, beta 0.5000, range 0.0025, in_n 0"
      "\n   n_cls 1, s^2/b^2 0.0000, beta 0.0000, range 0.0025, in_n 1"
      "\ncnt 2, num_cls 2, ln_p -18.0000, n_in_noise 1, range 0.0025, s_b_n_vals 2, h 0"
      "\n [cs-4: cycles 2]",
      screen.text());
}

TEST(ConvergeDeathTest, BadParametersEndTheRun) {
  classification clsf;
  checkpoint progress;
  clsf.checkpoint = &progress;
  EXPECT_EXIT(static_cast<void>(converge_search_3(&clsf, -0.1, 3, 200, 3, 0, nullptr, nullptr,
                                                  SCRIPTED)),
              ::testing::ExitedWithCode(1), "converge_search_3 called with rel_delta_range < 0.0");
  for (int n : {1, 0, -4}) {
    SCOPED_TRACE(n);
    EXPECT_EXIT(static_cast<void>(converge_search_4(&clsf, 3, 200, 0.0025, n, 0, nullptr,
                                                    nullptr, SCRIPTED)),
                ::testing::ExitedWithCode(1),
                "converge_search_4 called with sigma_beta_n_values < 2");
  }
  clsf.checkpoint = nullptr;
}
