// tests/core/initial_clsf_test.cpp -- setting up a classification over one
// or more models, the random and block starts, and the first estimate.
#include "core/initial_clsf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "core/update_cycle.h"
#include "core_fixture.h"
#include "data/database_registry.h"
#include "frame/clock.h"
#include "frame/command_line.h"
#include "frame/globals.h"
#include "frame/random.h"

using namespace vandrel;
using vandrel_test::CoreTest;

namespace {

// Attributes: two real, one discrete of range 3, one dummy; n cases in
// three groups.
class StartTest : public CoreTest {
 protected:
  void make_data(int n_data) {
    add_real("x", 0.01f);
    add_real("y", 0.01f);
    add_discrete("colour", 3);
    add_dummy("id");
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < n_data; ++i) {
      const int g = i % 3;
      rows.push_back({static_cast<float>(g * 5 + (i % 7) * 0.1),
                      static_cast<float>(g * 2 - (i % 5) * 0.1), static_cast<float>(g), 0.0f});
    }
    set_rows(rows);
    m = add_model({0, 1, 2});
  }
  [[nodiscard]] clsf_DS make() {
    model_DS models[] = {m};
    return set_up_clsf(1, db(), models, 1);
  }
  // The case that holds the seed weight in each class.
  [[nodiscard]] static std::vector<int> seeds(const classification* clsf) {
    std::vector<int> found;
    for (const class_DS c : clsf->classes) {
      found.push_back(
          static_cast<int>(std::max_element(c->wts.begin(), c->wts.end()) - c->wts.begin()));
    }
    return found;
  }
  model_DS m = nullptr;
};

TEST_F(StartTest, RandomStartSeedWeights) {
  make_data(100);
  const clsf_DS clsf = make();
  seed_random(1);
  EXPECT_EQ(4, random_set_clsf(clsf, 4, 0, nullptr, nullptr));
  // proto_wt = 100 / 4 = 25: the seed 0.95 x 25, three others (the
  // non-dummy attributes) 0.05 x 25 / 3 each.
  std::set<int> seed_set;
  for (const class_DS c : clsf->classes) {
    EXPECT_EQ(25.0f, c->w_j);
    EXPECT_EQ(1, std::count(c->wts.begin(), c->wts.end(), 23.75f));
    EXPECT_EQ(3, std::count(c->wts.begin(), c->wts.end(), static_cast<float>(1.25 / 3.0)));
    EXPECT_FLOAT_EQ(0.4166667f, static_cast<float>(1.25 / 3.0));
    EXPECT_EQ(96, std::count(c->wts.begin(), c->wts.end(), 0.0f));
  }
  for (const int s : seeds(clsf)) seed_set.insert(s);
  EXPECT_EQ(4u, seed_set.size());  // no two classes share a seed
  free_clsf_DS(clsf);
}

TEST_F(StartTest, RandomStartDrawsAtMostHalfTheCasesAsOthers) {
  make_data(4);  // three non-dummy attributes, but only 2 other cases
  const clsf_DS clsf = make();
  seed_random(1);
  EXPECT_EQ(1, random_set_clsf(clsf, 1, 0, nullptr, nullptr));
  const std::vector<float>& w = clsf->classes[0]->wts;
  EXPECT_EQ(1, std::count(w.begin(), w.end(), 3.8f));  // 0.95 x 4
  EXPECT_EQ(2, std::count(w.begin(), w.end(), 0.1f));  // 0.05 x 4 / 2
  EXPECT_EQ(4.0f, clsf->classes[0]->w_j);
  free_clsf_DS(clsf);
}

TEST_F(StartTest, RandomStartLimitsTheNumberOfClasses) {
  make_data(100);
  const clsf_DS clsf = make();
  const struct {
    int asked, made;
  } cases[] = {{1000, 43}, {0, 1}, {-3, 1}};  // 43 = floor(100 / 2.31)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(c.made, random_set_clsf(clsf, c.asked, 0, nullptr, nullptr));
    EXPECT_EQ(c.made, clsf->n_classes);
  }
  free_clsf_DS(clsf);
}

TEST_F(StartTest, RandomStartDoesNotReseedTheStream) {
  // Two starts in a row (well within one second) take different seeds;
  // from the same state of the stream a start repeats itself.
  make_data(100);
  const clsf_DS clsf = make();
  seed_random(1);
  random_set_clsf(clsf, 4, 0, nullptr, nullptr);
  const std::vector<int> first = seeds(clsf);
  random_set_clsf(clsf, 4, 0, nullptr, nullptr);
  EXPECT_NE(first, seeds(clsf));
  seed_random(1);
  random_set_clsf(clsf, 4, 0, nullptr, nullptr);
  EXPECT_EQ(first, seeds(clsf));
  free_clsf_DS(clsf);
}

TEST_F(StartTest, BlockStartLeavesTheRemainderInNoClass) {
  make_data(10);
  const clsf_DS clsf = make();
  clsf->min_class_wt = 2.1f;
  const struct {
    int n_classes, block_size, n_made;
    std::vector<int> owner;  // class of each case, -1 for none
  } cases[] = {
      {3, 0, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2, -1}},
      {0, 4, 2, {0, 0, 0, 0, 1, 1, 1, 1, -1, -1}},  // J = floor(10 / 4)
      {0, 0, 2, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},    // the classification's own J
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n_classes * 10 + c.block_size);
    EXPECT_EQ(c.n_made, block_set_clsf(clsf, c.n_classes, c.block_size, 0, nullptr, nullptr));
    for (int j = 0; j < c.n_made; ++j) {
      const class_DS cl = clsf->classes[static_cast<std::size_t>(j)];
      int members = 0;
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(c.owner[static_cast<std::size_t>(i)] == j ? 1.0f : 0.0f,
                  cl->wts[static_cast<std::size_t>(i)])
            << i;
        members += c.owner[static_cast<std::size_t>(i)] == j ? 1 : 0;
      }
      EXPECT_EQ(std::max(static_cast<float>(members), 2.1f), cl->w_j);
    }
  }
  free_clsf_DS(clsf);
}

TEST_F(StartTest, FirstEstimateWithAndWithoutACycle) {
  make_data(60);
  const clsf_DS clsf = make();
  block_set_clsf(clsf, 3, 0, 0, nullptr, nullptr);
  EXPECT_EQ(1.0f, clsf->classes[0]->wts[0]);  // the start's weights stand
  EXPECT_NE(0.0, clsf->log_p_x_h_pi_theta);
  EXPECT_NE(0.0, clsf->log_a_x_h);
  block_set_clsf(clsf, 3, 0, 1, nullptr, nullptr);
  // After one cycle every case's weights sum to 1 over the classes.
  for (int i = 0; i < 60; ++i) {
    double sum = 0.0;
    for (const class_DS c : clsf->classes) sum += double(c->wts[static_cast<std::size_t>(i)]);
    EXPECT_NEAR(1.0, sum, 1e-6) << i;  // float weights, each within half an ulp
  }
  free_clsf_DS(clsf);
}

TEST_F(StartTest, RepeatedRunsFromTheBuiltInSeedGiveTheSameScores) {
  make_data(90);
  std::vector<double> runs[2];
  for (auto& scores : runs) {
    // A fresh model per run: classes from a pool would carry the last run's
    // estimates, which centre the first weighted moments.
    m = add_model({0, 1, 2});
    seed_random(1);  // the built-in state of the stream
    const clsf_DS clsf = make();
    random_set_clsf(clsf, 3, 1, nullptr, nullptr);
    for (int cycle = 0; cycle < 8; ++cycle) scores.push_back(base_cycle(clsf, nullptr, 1));
    store_clsf_DS(clsf);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// Two models over the same attributes: class i takes model i mod 2.
class SetUpTest : public StartTest {};

TEST_F(SetUpTest, ClassesTakeTheModelsInTurnAndNeverPassTheArray) {
  make_data(30);
  model_DS models[] = {m, add_model({0, 2}, "/tmp/other.mod")};
  const clsf_DS one = set_up_clsf(1, db(), models, 2);
  ASSERT_EQ(1u, one->classes.size());
  EXPECT_EQ(m, one->classes[0]->model);
  EXPECT_EQ(2, clsf_num_models(one));
  EXPECT_EQ(2.1f, one->min_class_wt);

  const clsf_DS three = set_up_clsf(3, db(), models, 2);
  ASSERT_EQ(3u, three->classes.size());
  EXPECT_EQ(m, three->classes[0]->model);
  EXPECT_EQ(models[1], three->classes[1]->model);
  EXPECT_EQ(m, three->classes[2]->model);
  EXPECT_NE(three->classes[0], three->classes[2]);
  EXPECT_EQ(30u, three->classes[2]->wts.size());
  EXPECT_EQ(db(), three->database);
  free_clsf_DS(one);
  free_clsf_DS(three);
}

// The whole road from files: header, data and model files read, checked
// and expanded, then J classes started and cycled. The fixture holds two
// clusters of 30 cases that the attributes separate by far.
class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (G_att_type_data[0][0] == '\0') init();  // the tables the readers look names up in
    saved_format_ = G_data_file_format;
    G_data_file_format = "ascii";
    generate();
  }
  void TearDown() override {
    release();
    G_data_file_format = saved_format_;
  }
  // The first classification of a run from the files: one class, no start.
  void generate() {
    const std::string dir = std::string(VANDREL_SOURCE_DIR) + "/tests/core/two_clusters/";
    const std::string data = dir + "two_clusters.db2";
    const std::string header = dir + "two_clusters.hd2";
    const std::string model = dir + "two_clusters.mod";
    std::FILE* header_fp = std::fopen(header.c_str(), "r");
    std::FILE* model_fp = std::fopen(model.c_str(), "r");
    ASSERT_NE(nullptr, header_fp);
    ASSERT_NE(nullptr, model_fp);
    clsf_ = generate_clsf(1, header_fp, model_fp, nullptr, nullptr, 0, 0, data.c_str(),
                          header.c_str(), model.c_str(), "", 1, "random", 1, 0);
    std::fclose(header_fp);
    std::fclose(model_fp);
  }
  // Everything a run leaves: classifications, spare classes, models, data.
  void release() {
    if (clsf_ != nullptr) free_clsf_class_search_storage(clsf_, nullptr, 1);
    clsf_ = nullptr;
    for (const database_DS d : G_db_list) free_database_DS(d);
    G_db_list.clear();
  }
  // The scores of n cycles after the start.
  std::vector<double> cycles(int n) {
    std::vector<double> scores;
    for (int k = 0; k < n; ++k) scores.push_back(base_cycle(clsf_, nullptr, 1));
    return scores;
  }
  // After the first three cycles the score never falls.
  static void expect_rising_or_level(const std::vector<double>& scores) {
    for (std::size_t k = 3; k + 1 < scores.size(); ++k) {
      EXPECT_GE(scores[k + 1], scores[k]) << "cycle " << k + 1;
    }
  }
  clsf_DS clsf_ = nullptr;
  std::string saved_format_;
};

TEST_F(RoadTest, FilesGiveOneClassOverEveryCase) {
  // generate_clsf with restart_p set applies no start: one class as set up.
  ASSERT_EQ(1, clsf_->n_classes);
  EXPECT_EQ(60, clsf_->database->n_data);
  ASSERT_EQ(1, clsf_num_models(clsf_));
  EXPECT_EQ(3, class_num_tparms(clsf_->classes[0]));  // x, y and colour
  ASSERT_NE(nullptr, clsf_->models[0]->global_clsf);
  EXPECT_EQ(60.0f, clsf_->models[0]->global_clsf->classes[0]->w_j);
}

TEST_F(RoadTest, RandomStartsOfTwoClassesRiseToTheTwoClusters) {
  // Four streams, one start each: the score rises (seed 2 starts with both
  // seeds in one cluster and climbs from -813 to -666) or stays level, and
  // the classes end on the two clusters.
  for (unsigned int seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    if (clsf_ == nullptr) generate();
    seed_random(seed);
    ASSERT_EQ(2, random_set_clsf(clsf_, 2, 1, nullptr, nullptr));
    const std::vector<double> scores = cycles(12);
    expect_rising_or_level(scores);
    const class_DS first = clsf_->classes[0]->wts[0] > 0.5f ? clsf_->classes[0] : clsf_->classes[1];
    for (int i = 0; i < 60; ++i) {
      EXPECT_EQ(i < 30 ? 1.0f : 0.0f, first->wts[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_NEAR(-666.03, scores.back(), 0.01);
    release();
  }
}

TEST_F(RoadTest, TwoRunsFromTheBuiltInSeedAgreeBitForBit) {
  // Three classes on two clusters keep moving for many cycles, so every
  // cycle's score is compared.
  std::vector<double> runs[2];
  for (auto& scores : runs) {
    if (clsf_ == nullptr) generate();
    seed_random(1);  // the generator's built-in state, as a run starts
    ASSERT_EQ(3, random_set_clsf(clsf_, 3, 1, nullptr, nullptr));
    scores = cycles(20);
    release();
  }
  EXPECT_NE(runs[0].front(), runs[0].back());
  EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(RoadTest, ConvergingCyclesCheckpointWhenDue) {
  char dir[] = "/tmp/vandrel_chkpt_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string file = std::string(dir) + "/run.chp";
  ASSERT_EQ(2, block_set_clsf(clsf_, 2, 0, 0, nullptr, nullptr));
  const unsigned long saved_period = G_min_checkpoint_period;
  const unsigned long saved_written = G_last_checkpoint_written;
  const unsigned long now = get_universal_time();
  const struct {
    const char* what;
    const char* checkpoint_file;
    int converge_cycle_p;
    int n_classes;
    unsigned long period;
    unsigned long last_written;
    bool written;
  } cases[] = {
      {"due", file.c_str(), 1, 2, 0, 0, true},
      {"checkpointing off", "", 1, 2, 0, 0, false},
      {"not a converging cycle", file.c_str(), 0, 2, 0, 0, false},
      {"one class", file.c_str(), 1, 1, 0, 0, false},
      {"period not yet passed", file.c_str(), 1, 2, 100000, now, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    adjust_clsf_DS_classes(clsf_, c.n_classes);
    clsf_->classes[0]->known_parms_p = 1;  // keeps every class through the cycle
    clsf_->classes[clsf_->n_classes - 1]->known_parms_p = 1;
    G_checkpoint_file = c.checkpoint_file;
    G_min_checkpoint_period = c.period;
    G_last_checkpoint_written = c.last_written;
    std::remove(file.c_str());
    (void)base_cycle(clsf_, nullptr, c.converge_cycle_p);
    std::FILE* fp = std::fopen(file.c_str(), "r");
    EXPECT_EQ(c.written, fp != nullptr);
    if (fp != nullptr) std::fclose(fp);
  }
  std::remove(file.c_str());
  rmdir(dir);
  G_checkpoint_file.clear();
  G_min_checkpoint_period = saved_period;
  G_last_checkpoint_written = saved_written;
}

TEST_F(RoadTest, BlockStartSeparatesTheTwoHalvesAndOneClassScoresWorse) {
  ASSERT_EQ(2, block_set_clsf(clsf_, 2, 0, 1, nullptr, nullptr));
  expect_rising_or_level(cycles(12));
  ASSERT_EQ(2, clsf_->n_classes);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(i < 30 ? 1.0f : 0.0f, clsf_->classes[0]->wts[static_cast<std::size_t>(i)]) << i;
  }
  const double two_classes = clsf_->log_a_x_h;
  block_set_clsf(clsf_, 1, 0, 1, nullptr, nullptr);
  (void)cycles(5);
  EXPECT_GT(two_classes, clsf_->log_a_x_h);
}

using StartDeathTest = StartTest;

TEST_F(StartDeathTest, TooManyClassesForTheDataEndsTheRun) {
  make_data(10);  // at most floor(10 / 2.31) = 4 classes
  const clsf_DS clsf = make();
  EXPECT_EXIT(block_set_clsf(clsf, 0, 1, 0, nullptr, stderr), testing::ExitedWithCode(1),
              "^ERROR: too many classes for available data!!!\n$");
  free_clsf_DS(clsf);
}

// A trained classification's models classify another data set during
// prediction: set-up takes models whose database is not the one classified.
TEST_F(StartTest, ModelOfAnotherDatabaseIsAccepted) {
  make_data(10);
  database other;
  other.data_file = "/tmp/other.db2";
  other.header_file = "/tmp/other.hd2";
  other.n_data = 10;
  m->database = &other;
  model_DS models[] = {m};
  const clsf_DS clsf = set_up_clsf(1, db(), models, 1);
  m->database = db();
  ASSERT_EQ(clsf->n_classes, 1);
  EXPECT_EQ(clsf->database, db());
  EXPECT_EQ(clsf->classes[0]->model, m);
  free_clsf_DS(clsf);
}

}  // namespace
