// tests/search/trials_test.cpp -- ranking, the keeping of classifications,
// the duplicate test, the small list helpers and the name tables.
//
// The classifications here have no classes: two of them over the same
// database match exactly when their scores agree within rel_error, which is
// all the duplicate walk needs.
#include "search/trials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "core/core_fixture.h"
#include "core/initial_clsf.h"
#include "data/data_file.h"
#include "frame/clock.h"
#include "frame/globals.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::CapturedStream;

namespace {

class TrialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.data_file = "/tmp/trials.db2";
    db.header_file = "/tmp/trials.hd2";
    db.n_data = 100;
  }

  void TearDown() override {
    for (search_try_DS t : made) {
      if (t->clsf != nullptr) free_clsf_DS(t->clsf);
      t->duplicates.clear();  // every trial is in made and freed once
      free_search_try_DS(t);
    }
    while (clsf_DS spare = pop_clsf()) free_clsf_DS(spare);
    G_checkpoint_file = saved_checkpoint_file;
  }

  // A trial numbered n with score ln_p, holding a classification of that
  // score when with_clsf_p is 1.
  search_try_DS trial(int n, double ln_p, int with_clsf_p = 1) {
    search_try_DS t = new_trial();
    t->n = n;
    t->j_in = 2;
    t->j_out = 2;
    t->ln_p = ln_p;
    if (with_clsf_p == 1) {
      t->clsf = create_clsf_DS();
      t->clsf->database = &db;
      t->clsf->log_a_x_h = ln_p;
    }
    return t;
  }

  // The fixture keeps every trial it makes to release it at the end.
  search_try_DS new_trial() {
    made.push_back(get_search_try_DS());
    return made.back();
  }

  database db;
  std::vector<search_try_DS> made;
  std::string saved_checkpoint_file = G_checkpoint_file;
};

std::vector<int> numbers(const std::vector<search_try_DS>& tries) {
  std::vector<int> n;
  for (search_try_DS t : tries) n.push_back(t->n);
  return n;
}

std::vector<int> holding_clsf(const std::vector<search_try_DS>& tries) {
  std::vector<int> n;
  for (search_try_DS t : tries) {
    if (t->clsf != nullptr) n.push_back(t->n);
  }
  return n;
}

}  // namespace

TEST_F(TrialsTest, InsertRanksByScoreEqualAfterBetter) {
  std::vector<search_try_DS> tries;
  const double scores[] = {-50.0, -30.0, -40.0, -30.0, -60.0};
  for (int i = 0; i < 5; ++i) {
    insert_new_trial(trial(i + 1, scores[i]), tries, i + 1, i + 1, 10);
  }
  // Trial 4 equals the best (trial 2) and ranks right after it.
  EXPECT_EQ((std::vector<int>{2, 4, 3, 1, 5}), numbers(tries));
  EXPECT_EQ((std::vector<int>{2, 4, 3, 1, 5}), holding_clsf(tries));
}

TEST_F(TrialsTest, EleventhDistinctTrialGivesUpTheRightClassification) {
  // Ten stored trials with scores -10 .. -100; the eleventh either enters
  // the best ten (and the old tenth gives up its classification) or ranks
  // eleventh itself (and gives up its own).
  const struct { double score; std::vector<int> kept; } cases[] = {
      {-55.0, {1, 2, 3, 4, 5, 11, 6, 7, 8, 9}},
      {-5.0, {11, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {-500.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {-100.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // equal to the tenth: ranks eleventh
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    std::vector<search_try_DS> tries;
    for (int i = 0; i < 10; ++i) insert_new_trial(trial(i + 1, -10.0 * (i + 1)), tries, i + 1, i + 1, 10);
    // The driver passes min(max_n_store, n - n_dups) = 10 for the eleventh.
    search_try_DS eleventh = trial(11, c.score);
    insert_new_trial(eleventh, tries, 11, 10, 10);
    EXPECT_EQ(11u, tries.size());
    EXPECT_EQ(c.kept, holding_clsf(tries));
    EXPECT_NE(nullptr, G_clsf_store);  // the classification given up was recycled
  }
}

TEST_F(TrialsTest, BestTrialKeepsItsClassificationWithMaxNStoreZero) {
  std::vector<search_try_DS> tries;
  insert_new_trial(trial(1, -20.0), tries, 1, 0, 0);
  insert_new_trial(trial(2, -10.0), tries, 2, 0, 0);
  insert_new_trial(trial(3, -30.0), tries, 3, 0, 0);
  EXPECT_EQ((std::vector<int>{2, 1, 3}), numbers(tries));
  EXPECT_EQ((std::vector<int>{2}), holding_clsf(tries));
}

TEST_F(TrialsTest, FindDuplicateWalksStoredTrials) {
  // Stored ranking: scores -10, -20, -30, -40; the entries marked 0 hold no
  // classification. The new trial's score -30 matches the third.
  const struct {
    const char* name;
    std::vector<int> with_clsf;
    int n_store, restart_p;
    int expected_dup, expected_compared;
  } cases[] = {
      {"match at the third after two misses", {1, 1, 1, 1}, 4, 0, 1, 3},
      {"new search stops at the first trial without one", {1, 0, 1, 1}, 4, 0, 0, 1},
      {"restart goes on past it within n_store", {0, 0, 1, 1}, 4, 1, 1, 1},
      {"restart stops past n_store", {1, 0, 0, 1}, 2, 1, 0, 1},
      {"restart, position 3 still within n_store 3", {1, 0, 1, 1}, 3, 1, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<search_try_DS> tries;
    for (int i = 0; i < 4; ++i) tries.push_back(trial(i + 1, -10.0 * (i + 1), c.with_clsf[static_cast<std::size_t>(i)]));
    search_try_DS fresh = trial(5, -30.0);
    int n_compared = -1;
    EXPECT_EQ(c.expected_dup, find_duplicate(fresh, tries.data(), c.n_store, &n_compared, 0.01,
                                             4, c.restart_p));
    EXPECT_EQ(c.expected_compared, n_compared);
    if (c.expected_dup == 1) {
      ASSERT_EQ(1, try_n_duplicates(tries[2]));
      EXPECT_EQ(fresh, tries[2]->duplicates[0]);
      EXPECT_EQ(nullptr, fresh->clsf);  // given up
    } else {
      EXPECT_NE(nullptr, fresh->clsf);
    }
  }
}

TEST_F(TrialsTest, FindDuplicateUsesTheRelativeTolerance) {
  // percent_equal: |a - b| <= rel_error (|a| + |b|) / 2. With -100 and -100.5
  // the difference 0.5 is within 0.01 * 100.25 but not 0.001 * 100.25.
  std::vector<search_try_DS> tries = {trial(1, -100.0)};
  int n_compared = -1;
  EXPECT_EQ(0, find_duplicate(trial(2, -100.5), tries.data(), 1, &n_compared, 0.001, 1, 0));
  EXPECT_EQ(1, n_compared);
  EXPECT_EQ(1, find_duplicate(trial(3, -100.5), tries.data(), 1, &n_compared, 0.01, 1, 0));
  EXPECT_EQ(0, find_duplicate(trial(4, -1.0), nullptr, 0, &n_compared, 0.01, 0, 0));
  EXPECT_EQ(0, n_compared);
}

TEST_F(TrialsTest, EmptySearchTryRecyclesOnce) {
  search_try_DS t = trial(1, -5.0);
  clsf_DS held = t->clsf;
  empty_search_try(t);
  EXPECT_EQ(nullptr, t->clsf);
  EXPECT_EQ(held, G_clsf_store);
  empty_search_try(t);  // nothing left to give up
  EXPECT_EQ(held, G_clsf_store);
}

TEST_F(TrialsTest, TimesAndDurations) {
  search_try_DS a = trial(1, -1.0, 0);
  search_try_DS b = trial(2, -2.0, 0);
  search_try_DS dup = trial(3, -1.0, 0);
  a->time = 10;
  b->time = 20;
  dup->time = 5;
  a->duplicates.push_back(dup);
  const std::vector<search_try_DS> tries = {a, b};
  EXPECT_EQ(35, total_try_time(tries.data(), 2));
  a->duplicates.clear();

  search s;
  s.time = 100;
  classification clsf;
  checkpoint progress;
  progress.accumulated_try_time = 7;
  clsf.checkpoint = &progress;
  G_checkpoint_file.clear();
  EXPECT_EQ(130, search_duration(&s, 1030, &clsf, 1000, 1));
  EXPECT_EQ(100, search_duration(&s, 1000, &clsf, 1010, 0));  // a clock that went back
  G_checkpoint_file = "run.chp";
  EXPECT_EQ(137, search_duration(&s, 1030, &clsf, 1000, 1));
  EXPECT_EQ(130, search_duration(&s, 1030, &clsf, 1000, 0));

  // Times read back from files may be as large as an int: the sums stop
  // there, so that the search file written with them reads back.
  s.time = 2147483647;
  EXPECT_EQ(2147483647, search_duration(&s, 1030, &clsf, 1000, 1));
  s.time = 2147483600;
  progress.accumulated_try_time = 2147483647;
  EXPECT_EQ(2147483647, search_duration(&s, 1030, &clsf, 1000, 1));
  a->time = 2147483647;
  a->duplicates.push_back(dup);
  EXPECT_EQ(2147483647, total_try_time(tries.data(), 2));
  a->duplicates.clear();
}

TEST_F(TrialsTest, NonFiniteScoresAreDiscardedWithAMessage) {
  const struct { double ln_p; int j_out; int expected; const char* message; } cases[] = {
      {-78.5, 2, 0, ""},
      {-HUGE_VAL, 2, 1,
       "\nWARNING: trial 7 is discarded: its score log_a_x_h = -inf is not a finite number\n"},
      {HUGE_VAL, 2, 1,
       "\nWARNING: trial 7 is discarded: its score log_a_x_h = inf is not a finite number\n"},
      {std::nan(""), 3, 1,
       "\nWARNING: trial 7 is discarded: its score log_a_x_h = nan is not a finite number\n"},
      {std::nan(""), 0, 0, ""},  // an interrupted trial has no score
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ln_p);
    search_try t;
    t.ln_p = c.ln_p;
    t.j_out = c.j_out;
    CapturedStream screen;
    CapturedStream log;
    EXPECT_EQ(c.expected, nonfinite_trial_p(&t, 7, log.fp(), screen.fp()));
    EXPECT_EQ(c.message, screen.text());
    EXPECT_EQ(c.message, log.text());
  }
}

TEST_F(TrialsTest, SafeSubseqOfTries) {
  const std::vector<search_try_DS> tries = {trial(1, -1.0, 0), trial(2, -2.0, 0), trial(3, -3.0, 0)};
  const struct { int begin, n_to_save, n_tries, expected; } cases[] = {
      {0, 2, 1, 1},   // asks for two, one exists
      {0, 2, 3, 2},
      {-4, 2, 3, 2},  // a negative begin counts as 0
      {0, 0, 3, 0},
      {1, 5, 3, 2},   // no more than the trials from begin on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n_to_save);
    int n_saved = -1;
    const std::vector<search_try_DS> part =
        safe_subseq_of_tries(tries.data(), c.begin, c.n_to_save, c.n_tries, &n_saved);
    EXPECT_EQ(c.expected, n_saved);
    ASSERT_EQ(static_cast<std::size_t>(c.expected), part.size());
    const int first = c.begin > 0 ? c.begin : 0;
    for (int i = 0; i < c.expected; ++i) EXPECT_EQ(tries[static_cast<std::size_t>(first + i)], part[static_cast<std::size_t>(i)]);
  }
}

TEST(SearchLists, TooBigAndRemoveTooBig) {
  const int list[] = {2, 10, 12, 3};
  EXPECT_EQ(1, too_big(10, list, 4));
  EXPECT_EQ(0, too_big(10, list, 2));  // only the first num entries count
  EXPECT_EQ(0, too_big(12, list, 4));

  int num = 3;
  EXPECT_EQ((std::vector<int>{2}), remove_too_big(10, list, &num));
  EXPECT_EQ(1, num);
  num = 4;
  EXPECT_EQ((std::vector<int>{2, 10, 3}), remove_too_big(11, list, &num));
  EXPECT_EQ(3, num);
  num = 2;
  EXPECT_TRUE(remove_too_big(1, list, &num).empty());
  EXPECT_EQ(0, num);
}

TEST(SearchLists, Within) {
  const struct { double lo, x, hi, expected; } cases[] = {
      {1, 5.7, 10, 5.7}, {1, -3, 10, 1}, {1, 12, 10, 10}, {1, 4, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.expected, within(c.lo, c.x, c.hi));
  }
}

TEST(SearchSingle, GetSearchIsEmpty) {
  search_DS s = get_search_DS();
  EXPECT_EQ(0, s->n);
  EXPECT_EQ(0, s->time);
  EXPECT_EQ(0, s->n_dups);
  EXPECT_EQ(0, s->n_dup_tries);
  EXPECT_EQ(nullptr, s->last_try_reported);
  EXPECT_EQ(0, search_n_tries(s));
  EXPECT_TRUE(s->start_j_list.empty());
  free_search_DS(s);
}

TEST(SearchNames, Validators) {
  const struct {
    int (*validate)(const char*);
    const char* name;
    const char* message;
  } cases[] = {
      {validate_search_start_fn, "random", ""},
      {validate_search_start_fn, "block", ""},
      {validate_search_start_fn, "Random",
       "ERROR: start function type \"Random\" not handled!\n"
       "       allowable types are \"random\" & \"block\"\n"},
      {validate_search_try_fn, "converge", ""},
      {validate_search_try_fn, "converge_search_3", ""},
      {validate_search_try_fn, "converge_search_4", ""},
      {validate_search_try_fn, "converge_search_5",
       "ERROR: try function type \"converge_search_5\" not handled!\n"
       "       allowable types are \"converge_search_3\", \"converge_search_4\", and "
       "\"converge\", \n"},
      {validate_n_classes_fn, "random_ln_normal", ""},
      {validate_n_classes_fn, "",
       "ERROR: number of classes function type \"\" not handled!\n"
       "       allowable types are \"random_ln_normal\" only\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const int result = c.validate(c.name);
    EXPECT_EQ(c.message, ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.message[0] == '\0' ? 0 : 1, result);
  }
}

TEST(SearchNames, SigmaBetaNValuesValidator) {
  const char* refusal_of_1 =
      "ERROR: sigma_beta_n_values = 1 is too small for try function type "
      "\"converge_search_4\"!\n"
      "       allowable values are 2 or more\n";
  const struct { const char* try_fn; int n; int expected; } cases[] = {
      {"converge_search_4", 1, 1}, {"converge_search_4", 0, 1}, {"converge_search_4", -3, 1},
      {"converge_search_4", 2, 0}, {"converge_search_4", 6, 0},
      {"converge_search_3", 0, 0},  // unused by the other strategies
      {"converge", -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.expected, validate_sigma_beta_n_values(c.try_fn, c.n));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.expected == 1, !err.empty());
    if (c.n == 1) {
      EXPECT_EQ(refusal_of_1, err);
    }
  }
}

TEST(SearchNames, CountAndStartListValidators) {
  const struct { const char* name; int value; int min_value; const char* message; } cases[] = {
      {"n_save", 0, 0, ""},
      {"n_save", -1, 0,
       "ERROR: n_save = -1 is too small!\n       allowable values are 0 or more\n"},
      {"max_n_tries", 2147483647, 0, ""},
      {"max_n_tries", -2147483647 - 1, 0,
       "ERROR: max_n_tries = -2147483648 is too small!\n       allowable values are 0 or more\n"},
      {"fixed_j", 1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ::testing::internal::CaptureStderr();
    const int result = validate_search_count(c.name, c.value, c.min_value);
    EXPECT_EQ(c.message, ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.message[0] == '\0' ? 0 : 1, result);
  }

  const int good[] = {2, 3, 1, END_OF_INT_LIST};
  const int bad[] = {2, 0, 5, -3, END_OF_INT_LIST};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(0, validate_start_j_list(good));
  EXPECT_EQ(2, validate_start_j_list(bad));
  EXPECT_EQ(
      "ERROR: start_j_list entry 0 is too small!\n       allowable values are 1 or more\n"
      "ERROR: start_j_list entry -3 is too small!\n       allowable values are 1 or more\n",
      ::testing::internal::GetCapturedStderr());
}

TEST(SearchNamesDeathTest, DispatchersRefuseUnknownNames) {
  EXPECT_EXIT(apply_search_start_fn(nullptr, "rand", 1, 2, nullptr, nullptr),
              ::testing::ExitedWithCode(1), "\nERROR: start function type \"rand\" not handled!\n");
  EXPECT_EXIT(static_cast<void>(apply_search_try_fn(nullptr, "cs3", 0.5, 0.0001, 0.0025, 200, 3,
                                                    0.0025, 6, 0, nullptr, nullptr)),
              ::testing::ExitedWithCode(1), "\nERROR: try function type \"cs3\" not handled!\n");
  EXPECT_EXIT(static_cast<void>(apply_n_classes_fn("normal", 0, nullptr, 5, 0, nullptr)),
              ::testing::ExitedWithCode(1),
              "\nERROR: number of classes function type \"normal\" not handled!\n");
}

namespace {

// Trials on a real classification: one real attribute whose 40 cases form
// two far-apart groups, the first 20 near 0 and the last 20 near 10, so
// that the block start with two classes finds the groups every time.
class RealTrialTest : public vandrel_test::CoreTest {
 protected:
  void SetUp() override {
    add_real("x", 0.01f);
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < 40; ++i) rows.push_back({static_cast<float>((i < 20 ? 0.0 : 10.0) + (i % 5) * 0.1)});
    set_rows(rows);
    model_DS models[] = {add_model({0})};
    clsf = set_up_clsf(1, db(), models, 1);
    G_checkpoint_file.clear();
    G_min_checkpoint_period = 10800;  // no checkpoint falls due during a test
  }
  void TearDown() override {
    for (search_try_DS t : made) {
      if (t->clsf != nullptr) free_clsf_DS(t->clsf);
      t->duplicates.clear();
      free_search_try_DS(t);
    }
    free_clsf_DS(clsf);
    G_checkpoint_file = saved_checkpoint_file;
    G_min_checkpoint_period = saved_period;
  }

  // One trial of j_in classes, its screen text in *text.
  search_try_DS run(int j_in, int trial_n, const char* reconverge_type, const char* try_fn_type,
                    std::string* text, unsigned long begin_try = get_universal_time()) {
    CapturedStream screen;
    made.push_back(try_variation(clsf, j_in, trial_n, reconverge_type, "block", try_fn_type, 1,
                                 begin_try, 0.5, 0.0001, 0.0025, 200, 3, 0.0025, 6, 0, nullptr,
                                 screen.fp()));
    *text = screen.text();
    return made.back();
  }

  clsf_DS clsf = nullptr;
  std::vector<search_try_DS> made;
  std::string saved_checkpoint_file = G_checkpoint_file;
  unsigned long saved_period = G_min_checkpoint_period;
};

// The cycle count a strategy printed at the end of its line.
int printed_cycles(const std::string& text) {
  const std::size_t at = text.rfind("cycles ");
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + 7));
}

}  // namespace

TEST_F(RealTrialTest, EachStrategyConvergesAndKeepsACompressedCopy) {
  const struct { const char* try_fn; const char* tag; } cases[] = {
      {"converge", " [c: cycles "},
      {"converge_search_3", " [cs-3: cycles "},
      {"converge_search_4", " [cs-4: cycles "}};
  int trial_n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.try_fn);
    std::string text;
    search_try_DS t = run(2, ++trial_n, "", c.try_fn, &text);
    ASSERT_NE(nullptr, t->clsf);
    EXPECT_EQ(trial_n, t->n);
    EXPECT_EQ(2, t->j_in);
    EXPECT_EQ(2, t->j_out);
    EXPECT_GE(t->time, 0);
    EXPECT_EQ(clsf->log_a_x_h, t->ln_p);
    EXPECT_EQ(t->ln_p, t->clsf->log_a_x_h);
    EXPECT_NE(clsf, t->clsf);  // a copy; the working classification stays
    for (const class_DS k : t->clsf->classes) {
      EXPECT_TRUE(k->wts.empty());  // compressed: no case weights ...
      EXPECT_EQ(40, k->num_wts);    // ... but their count is kept
    }
    // The start line, then one dot per converging cycle, then the count.
    const int n_cycles = printed_cycles(text);
    EXPECT_GE(n_cycles, 3);
    EXPECT_EQ("[j_in=2] " + std::string(static_cast<std::size_t>(n_cycles), '.') + c.tag +
                  std::to_string(n_cycles) + "]",
              text);
  }
}

TEST_F(RealTrialTest, RepeatedTrialIsADuplicateOtherJIsNot) {
  std::string text;
  std::vector<search_try_DS> tries;
  search_try_DS first = run(2, 1, "", "converge_search_3", &text);
  insert_new_trial(first, tries, 1, 1, 10);
  search_try_DS again = run(2, 2, "", "converge_search_3", &text);
  int n_compared = 0;
  EXPECT_EQ(1, find_duplicate(again, tries.data(), 1, &n_compared, 0.01, 1, 0));
  EXPECT_EQ(1, n_compared);
  EXPECT_EQ(1, try_n_duplicates(first));
  EXPECT_EQ(nullptr, again->clsf);

  search_try_DS one = run(1, 3, "", "converge_search_3", &text);
  EXPECT_EQ(1, one->j_out);
  EXPECT_EQ(0, find_duplicate(one, tries.data(), 1, &n_compared, 0.01, 1, 0));
  insert_new_trial(one, tries, 2, 2, 10);
  // Two groups explain the data far better than one.
  ASSERT_EQ(2u, tries.size());
  EXPECT_EQ(first, tries[0]);
  EXPECT_GT(first->ln_p, one->ln_p);
}

TEST_F(RealTrialTest, ReconvergenceSkipsTheStart) {
  std::string text;
  static_cast<void>(run(2, 1, "", "converge_search_3", &text));
  // "results": the classification as it stands is converged again. It is
  // converged already, so cycles 2, 3 and 4 are quiet (the first never
  // counts) and the trial ends after 4 cycles.
  search_try_DS again = run(2, 2, "results", "converge_search_3", &text);
  EXPECT_EQ(2, again->j_out);
  EXPECT_EQ("[reconverge \"results\" j_in=2] .... [cs-3: cycles 4]", text);
}

TEST_F(RealTrialTest, CheckpointRecordFollowsTheTrial) {
  G_checkpoint_file = "/nonexistent/real.chp";  // never written: the period is long
  clsf->checkpoint->accumulated_try_time = 99;
  clsf->checkpoint->current_try_j_in = 7;
  clsf->checkpoint->current_cycle = 77;
  const unsigned long begin_try = get_universal_time();
  std::string text;
  search_try_DS t = run(2, 1, "", "converge_search_3", &text, begin_try);
  // A new trial resets the record, and the cycles are counted in it.
  EXPECT_EQ(begin_try, G_search_cycle_begin_time);
  EXPECT_EQ(begin_try, G_last_checkpoint_written);
  EXPECT_EQ(0, clsf->checkpoint->accumulated_try_time);
  EXPECT_EQ(2, clsf->checkpoint->current_try_j_in);
  EXPECT_EQ(printed_cycles(text), clsf->checkpoint->current_cycle);
  EXPECT_EQ(2, t->j_out);

  // Resuming a checkpointed trial keeps its record: the counter goes on
  // from it, and the time before the checkpoint counts for the trial.
  clsf->checkpoint->accumulated_try_time = 500;
  clsf->checkpoint->current_cycle = 10;
  search_try_DS resumed = run(2, 2, "chkpt", "converge_search_3", &text, get_universal_time());
  EXPECT_EQ(0u, text.find("[reconverge \"chkpt\" j_in=2] "));
  EXPECT_EQ(printed_cycles(text), clsf->checkpoint->current_cycle);
  EXPECT_GT(clsf->checkpoint->current_cycle, 10);
  EXPECT_GE(resumed->time, 500);
  EXPECT_EQ(500, clsf->checkpoint->accumulated_try_time);
}
