// tests/results/expansion_test.cpp -- a classification converged from real
// input files, saved, and read back by a run that holds nothing else (every
// record of the first run released): its expansion scores the data as
// before, the expand list chooses which classifications are expanded while
// all of them share the expanded records, and a model file edited since
// the save is refused naming the file.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "core/initial_clsf.h"
#include "core/update_cycle.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "frame/globals.h"
#include "model/model_file.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "clsf_fixture.h"
#include "results/results_io.h"
#include "test_support.h"

using namespace vandrel;

namespace {

const int ALL[] = {END_OF_INT_LIST};

// Two groups of cases: red, short, shallow, narrow; blue, long, deep, wide.
// depth has unknown values, so a single_normal_cm term models it.
const char* const HEADER =
    "x 1\n"
    "number_of_attributes 4\n"
    "0 discrete nominal colour range 2\n"
    "1 real location length error 0.1\n"
    "2 real location depth error 0.05\n"
    "3 real location width error 0.01\n";

const char* const DATA =
    "red 1.2 3.4 0.50\nred 1.5 3.1 0.55\nred 0.9 ? 0.45\nred 1.1 3.6 0.52\n"
    "red 1.7 2.9 0.48\nblue 1.3 3.3 0.51\nred 1.0 3.0 0.47\nred 1.4 ? 0.53\n"
    "red 1.6 3.5 0.49\nred 1.2 3.2 0.50\nblue 5.2 8.1 1.50\nblue 5.6 7.7 1.62\n"
    "blue 4.9 ? 1.41\nblue 5.1 8.4 1.55\nred 5.8 8.0 1.47\nblue 5.4 7.9 1.58\n"
    "blue 5.0 8.3 1.52\nblue 5.5 ? 1.44\nblue 5.3 7.6 1.60\nblue 5.7 8.2 1.49\n";

// Model 0 covers every family; model 1 ignores the two last attributes.
const char* const MODELS =
    "model_index 0 4\n"
    "single_multinomial 0\n"
    "single_normal_cn 1\n"
    "single_normal_cm 2\n"
    "ignore 3\n"
    "model_index 1 4\n"
    "single_multinomial 0\n"
    "single_normal_cn 1\n"
    "ignore 2\n"
    "ignore 3\n";

class ExpansionTest : public vandrel_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    vandrel_test::set_up_reading_run();
    write_file("t.hd2", HEADER);
    write_file("t.db2", DATA);
    write_file("t.mod", MODELS);
  }
  void TearDown() override {
    release_databases();
    TempDirTest::TearDown();
  }

  // A classification of two classes (one per model) from the files,
  // converged by a few update cycles from a block start, then its weights
  // and log probability brought up to its parameters.
  clsf_DS converged_clsf() {
    std::FILE* header_fp = std::fopen(path("t.hd2").c_str(), "r");
    std::FILE* model_fp = std::fopen(path("t.mod").c_str(), "r");
    clsf_DS clsf = generate_clsf(2, header_fp, model_fp, nullptr, nullptr, 0, 0,
                                 path("t.db2").c_str(), path("t.hd2").c_str(),
                                 path("t.mod").c_str(), path("t.log").c_str(), 0, "block", 1, 0);
    std::fclose(header_fp);
    std::fclose(model_fp);
    for (int cycle = 0; cycle < 8; cycle++) (void)base_cycle(clsf, nullptr, 0);
    update_wts(clsf, clsf);
    return clsf;
  }

  // Ends the first run: every classification, model and database it made.
  static void release_run(clsf_DS clsf) {
    free_clsf_class_search_storage(clsf, nullptr, 1);
    release_databases();
  }

  static void release_databases() {
    for (database_DS d : G_db_list) free_database_DS(d);
    G_db_list.clear();
  }

 private:
  vandrel_test::QuietStreams quiet_;
};

using ExpansionDeathTest = ExpansionTest;

// Relative difference of two doubles.
double rel_diff(double a, double b) { return std::fabs(a - b) / std::fabs(a); }

}  // namespace

TEST_F(ExpansionTest, ReadBackScoresTheDataAsBefore) {
  clsf_DS clsf = converged_clsf();
  const double log_p = clsf->log_p_x_h_pi_theta;
  std::vector<std::vector<float>> wts;
  std::vector<float> w_j;
  for (const class_record* c : clsf->classes) {
    wts.push_back(c->wts);
    w_j.push_back(c->w_j);
  }
  save_clsf_seq(&clsf, 1, path("t.s-p").c_str(), 0, "results");
  release_run(clsf);

  std::vector<clsf_DS> back = get_clsf_seq(path("t.res").c_str(), 1, 1, 1, "results", ALL);
  ASSERT_EQ(1u, back.size());
  const clsf_DS c = back[0];
  EXPECT_EQ(0, c->database->compressed_p);
  EXPECT_EQ(20, c->database->n_data);
  ASSERT_EQ(1u, G_db_list.size());
  EXPECT_EQ(G_db_list[0], c->database);
  ASSERT_EQ(2, c->n_classes);
  // The parameters come back with 8 significant digits; the log probability
  // of 20 cases under them, recomputed, agrees far inside 1e-6 relative, and
  // each case weight inside 1e-5.
  EXPECT_LT(rel_diff(log_p, c->log_p_x_h_pi_theta), 1e-6)
      << log_p << " " << c->log_p_x_h_pi_theta;
  for (int j = 0; j < 2; j++) {
    SCOPED_TRACE(j);
    const class_record* cl = c->classes[static_cast<std::size_t>(j)];
    EXPECT_EQ(j, cl->model->file_index);
    EXPECT_EQ(0, cl->model->compressed_p);
    ASSERT_EQ(20u, cl->wts.size());
    for (int i = 0; i < 20; i++) {
      EXPECT_NEAR(wts[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)],
                  cl->wts[static_cast<std::size_t>(i)], 1e-5);
    }
    EXPECT_NEAR(w_j[static_cast<std::size_t>(j)], cl->w_j, 1e-4);
    for (int k = 0; k < class_num_tparms(cl); k++) {
      EXPECT_EQ(cl->model->terms[static_cast<std::size_t>(k)]->att_list.data(),
                cl->tparms[static_cast<std::size_t>(k)]->att_indices);
    }
  }
  vandrel_test::release_read_seq(&back);
}

// A file of three classifications: the expand list says which are expanded;
// all three refer to the expanded database and models afterwards, whichever
// was expanded, so none keeps a released record.
TEST_F(ExpansionTest, ExpandListChoosesAndAllShareTheExpandedRecords) {
  clsf_DS clsf = converged_clsf();
  std::vector<clsf_DS> three = {clsf, clsf, clsf};
  save_clsf_seq(three.data(), 3, path("t.s-p").c_str(), 0, "results");
  release_run(clsf);

  const int second[] = {2, END_OF_INT_LIST};
  std::vector<clsf_DS> back = get_clsf_seq(path("t.res").c_str(), 1, 1, 1, "results", second);
  ASSERT_EQ(3u, back.size());
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const clsf_DS c = back[static_cast<std::size_t>(i)];
    EXPECT_EQ(back[1]->database, c->database);
    EXPECT_EQ(0, c->database->compressed_p);
    EXPECT_EQ(back[1]->models, c->models);
    for (const class_record* cl : c->classes) {
      EXPECT_EQ(c->models[static_cast<std::size_t>(cl->model->file_index)], cl->model);
      const int expanded = cl->tparms[0]->att_indices != nullptr ? 1 : 0;
      EXPECT_EQ(i == 1 ? 1 : 0, expanded);
    }
  }
  EXPECT_NE(0.0f, back[1]->classes[0]->wts[0] + back[1]->classes[1]->wts[0]);
  EXPECT_EQ(0.0f, back[0]->classes[0]->wts[0] + back[0]->classes[1]->wts[0]);
  // Expanded later, the first scores the data as the second did.
  expand_clsf(back[0], 1, 1);
  EXPECT_EQ(back[1]->log_p_x_h_pi_theta, back[0]->log_p_x_h_pi_theta);
  vandrel_test::release_read_seq(&back);

  // Read without expansion: compressed records only, nothing registered.
  const std::size_t n_databases = G_db_list.size();
  back = get_clsf_seq(path("t.res").c_str(), 0, 0, 0, "results", ALL);
  ASSERT_EQ(3u, back.size());
  for (const clsf_DS c : back) {
    EXPECT_EQ(1, c->database->compressed_p);
    EXPECT_EQ(back[0]->database, c->database);
  }
  vandrel_test::release_read_seq(&back);
  EXPECT_EQ(n_databases, G_db_list.size());
}

// A model file changed after the save: a term added, two terms in another
// order, a term over another attribute, a definition deleted. Reading the
// results back stops with status 1 and names the model file.
TEST_F(ExpansionDeathTest, ModelFileEditedSinceTheSaveIsRefused) {
  clsf_DS clsf = converged_clsf();
  save_clsf_seq(&clsf, 1, path("t.s-p").c_str(), 0, "results");
  release_run(clsf);
  const std::string named = "ERROR: the model file " + path("t.mod") +
                            "\n       does not match the results read back: ";
  const struct {
    const char* from;
    const char* to;
    std::string message;
  } edits[] = {
      {"single_normal_cm 2\nignore 3\n", "single_normal_cm 2\nsingle_normal_cn 3\n",
       named + "its model_index 0 has 4 terms,\n       class 0 of a classification read has 3"},
      {"single_multinomial 0\nsingle_normal_cn 1\nsingle_normal_cm 2",
       "single_normal_cn 1\nsingle_multinomial 0\nsingle_normal_cm 2",
       named + "term 0 of its model_index 0\n       is single_normal_cn over attribute 1"},
      {"single_normal_cn 1\nignore 2\nignore 3\n", "single_normal_cn 3\nignore 2\nignore 1\n",
       named + "term 1 of its model_index 1\n       is single_normal_cn over attribute 3"},
      {"model_index 1 4\nsingle_multinomial 0\nsingle_normal_cn 1\nignore 2\nignore 3\n", "",
       named + "it holds no model_index 1"},
      // Found while the terms are expanded, before the records are compared:
      // the message still reaches the user, who has no screen stream here.
      {"single_multinomial 0\nsingle_normal_cn 1\nsingle_normal_cm 2",
       "single_normal_cn 0\nsingle_normal_cn 1\nsingle_normal_cm 2",
       "ERROR\\[3\\]: model term type single_normal_cn cannot handle\n"
       "          type = discrete, attribute #0"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.to);
    std::string models = MODELS;
    models.replace(models.find(e.from), std::string(e.from).size(), e.to);
    write_file("t.mod", models);
    EXPECT_EXIT((void)get_clsf_seq(path("t.res").c_str(), 1, 1, 1, "results", ALL),
                ::testing::ExitedWithCode(1), e.message);
  }
}

// Two scalar attributes modelled through their log transforms: the derived
// attributes are numbered in the order of the terms, so swapping the two
// in the model file swaps what the stored parameters describe. Every term
// still has its type and attribute number; the derived attributes' names
// tell the edit.
TEST_F(ExpansionDeathTest, ModelFileWithTransformedTermsReorderedIsRefused) {
  std::string header = HEADER;
  header.replace(header.find("1 real location length error 0.1"),
                 std::string("1 real location length error 0.1").size(),
                 "1 real scalar length zero_point 0.0 rel_error 0.01");
  header.replace(header.find("3 real location width error 0.01"),
                 std::string("3 real location width error 0.01").size(),
                 "3 real scalar width zero_point 0.0 rel_error 0.01");
  write_file("t.hd2", header);
  const char* const models =
      "model_index 0 3\n"
      "single_multinomial 0\n"
      "single_normal_cn 1 3\n"
      "ignore 2\n";
  write_file("t.mod", models);
  clsf_DS clsf = converged_clsf();
  save_clsf_seq(&clsf, 1, path("t.s-p").c_str(), 0, "results");
  release_run(clsf);

  // Unedited, the file reads back and expands.
  std::vector<clsf_DS> back = get_clsf_seq(path("t.res").c_str(), 1, 1, 1, "results", ALL);
  ASSERT_EQ(1u, back.size());
  EXPECT_EQ(6, back[0]->database->n_atts);
  vandrel_test::release_read_seq(&back);
  release_databases();

  write_file("t.mod",
             "model_index 0 3\n"
             "single_multinomial 0\n"
             "single_normal_cn 3 1\n"
             "ignore 2\n");
  EXPECT_EXIT((void)get_clsf_seq(path("t.res").c_str(), 1, 1, 1, "results", ALL),
              ::testing::ExitedWithCode(1),
              "ERROR: the model file " + path("t.mod") +
                  "\n       does not match the results read back: attribute 4 is real "
                  "log_transform \"Log width\",\n       in the results read back it is real "
                  "log_transform \"Log length\"\n");
}
