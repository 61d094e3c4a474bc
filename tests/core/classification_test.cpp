// tests/core/classification_test.cpp -- classifications: the spare list,
// growing and shrinking the classes, copying, the duplicate test, the class
// limit and the end-of-run release.
#include "core/classification.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "core/classes.h"
#include "core/initial_clsf.h"
#include "core_fixture.h"
#include "search/trials.h"

using namespace vandrel;
using vandrel_test::CoreTest;

namespace {

// One discrete attribute of range 2 over 1000 cases, two models of it.
class ClassificationTest : public CoreTest {
 protected:
  void SetUp() override {
    add_discrete("bit", 2);
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < 1000; ++i) rows.push_back({static_cast<float>(i % 2)});
    set_rows(rows);
    m0 = add_model({0});
    m1 = add_model({0});
  }
  // A classification of n classes over model m0 with min_class_wt 2.1.
  [[nodiscard]] clsf_DS make(int n) {
    model_DS models[] = {m0};
    return set_up_clsf(n, db(), models, 1);
  }
  model_DS m0 = nullptr;
  model_DS m1 = nullptr;
};

TEST_F(ClassificationTest, MaxNumberOfClasses) {
  const clsf_DS clsf = make(2);
  EXPECT_EQ(2.1f, clsf->min_class_wt);
  EXPECT_EQ(432, clsf_DS_max_n_classes(clsf));  // floor(1000 / 2.31)
  clsf->min_class_wt = 10.0f;
  EXPECT_EQ(90, clsf_DS_max_n_classes(clsf));  // floor(1000 / 11)
  free_clsf_DS(clsf);
}

TEST_F(ClassificationTest, SpareRecordWithMoreClassesStoresTheSurplus) {
  const clsf_DS spare = make(5);
  push_clsf(spare);
  const clsf_DS clsf = get_clsf_DS(3);
  EXPECT_EQ(spare, clsf);
  EXPECT_EQ(nullptr, G_clsf_store);
  EXPECT_EQ(3, clsf->n_classes);
  ASSERT_EQ(3u, clsf->classes.size());
  EXPECT_EQ(2, m0->num_class_store);  // classes 3 and 4
  free_clsf_DS(clsf);
}

TEST_F(ClassificationTest, StoredRecordIsListedOnceAndReused) {
  const clsf_DS clsf = make(2);
  store_clsf_DS(clsf);
  store_clsf_DS(clsf);
  EXPECT_EQ(clsf, G_clsf_store);
  EXPECT_EQ(nullptr, clsf->next);
  EXPECT_EQ(0, clsf->n_classes);
  EXPECT_EQ(nullptr, clsf->database);
  EXPECT_EQ(2, m0->num_class_store);
  EXPECT_EQ(clsf, get_clsf_DS(4));
  EXPECT_EQ(4u, clsf->classes.size());
  free_clsf_DS(clsf);  // empty slots only
}

TEST_F(ClassificationTest, AdjustGivesNewClassesTheModelsInTurn) {
  model_DS models[] = {m0, m1};
  const clsf_DS clsf = set_up_clsf(1, db(), models, 2);
  adjust_clsf_DS_classes(clsf, 5);
  ASSERT_EQ(5, clsf->n_classes);
  const model_DS expected[] = {m0, m1, m0, m1, m0};
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(expected[j], clsf->classes[static_cast<std::size_t>(j)]->model);
    EXPECT_EQ(1000, clsf->classes[static_cast<std::size_t>(j)]->num_wts);
  }
  adjust_clsf_DS_classes(clsf, 2);
  EXPECT_EQ(2u, clsf->classes.size());
  EXPECT_EQ(2, m0->num_class_store);
  EXPECT_EQ(1, m1->num_class_store);
  free_clsf_DS(clsf);
}

TEST_F(ClassificationTest, CopyWithoutWeightsKeepsTheWeightCount) {
  const clsf_DS cold = make(2);
  cold->log_a_x_h = -123.5;
  cold->checkpoint->current_cycle = 7;
  cold->classes[1]->wts[999] = 0.5f;
  cold->classes[1]->w_j = 3.0f;

  const clsf_DS bare = copy_clsf_DS(cold, 0);
  const clsf_DS full = copy_clsf_DS(cold, 1);
  for (const clsf_DS copy : {bare, full}) {
    EXPECT_EQ(-123.5, copy->log_a_x_h);
    EXPECT_EQ(7, copy->checkpoint->current_cycle);
    EXPECT_EQ(cold->database, copy->database);
    EXPECT_EQ(cold->models, copy->models);
    EXPECT_EQ(2.1f, copy->min_class_wt);
    ASSERT_EQ(2, copy->n_classes);
    EXPECT_EQ(1000, copy->classes[1]->num_wts);
    EXPECT_EQ(3.0f, copy->classes[1]->w_j);
    EXPECT_NE(cold->classes[1], copy->classes[1]);
  }
  EXPECT_TRUE(bare->classes[1]->wts.empty());
  EXPECT_EQ(cold->classes[1]->wts, full->classes[1]->wts);
  for (const clsf_DS c : {cold, bare, full}) free_clsf_DS(c);
}

TEST_F(ClassificationTest, DuplicateTestIsNotSymmetric) {
  // clsf1 has classes A and B; clsf2 has A twice. Every class of clsf2 finds
  // A in clsf1, but B finds no match in clsf2.
  const clsf_DS clsf1 = make(2);
  clsf1->log_a_x_h = -50.0;
  const class_DS a = clsf1->classes[0];
  a->w_j = 600.0f;
  a->tparms[0]->sm.val_probs = {0.25f, 0.75f};
  const class_DS b = clsf1->classes[1];
  b->w_j = 400.0f;
  b->tparms[0]->sm.val_probs = {0.75f, 0.25f};
  const clsf_DS clsf2 = copy_clsf_DS(clsf1, 0);
  store_class_DS(clsf2->classes[1], 10);
  clsf2->classes[1] = copy_class_DS(a, 0);

  EXPECT_EQ(1, clsf_DS_test(clsf1, clsf2, 0.01));
  EXPECT_EQ(0, clsf_DS_test(clsf2, clsf1, 0.01));
  EXPECT_EQ(1, clsf_DS_test(clsf1, clsf1, 0.01));
  clsf2->log_a_x_h = -51.0;  // 2 % away
  EXPECT_EQ(0, clsf_DS_test(clsf1, clsf2, 0.01));
  EXPECT_EQ(std::vector<float>({600.0f, 400.0f}), clsf_DS_w_j(clsf1));
  EXPECT_STREQ("discrete", clsf_att_type(clsf1, 0));
  free_clsf_DS(clsf1);
  free_clsf_DS(clsf2);
}

TEST_F(ClassificationTest, EndOfRunReleasesEveryReachableRecord) {
  // Reached in four ways: the working classification, a model's global
  // classification, a trial's classification and the spare list; the same
  // record reached twice must be released once. The search and the models
  // go too. ASan reports anything left or released twice.
  const clsf_DS working = make(3);
  const model_DS own = new model{};
  own->database = db();
  own->model_file = "/tmp/own.mod";
  own->expanded_terms = 1;
  model_DS own_models[] = {own};
  const clsf_DS global = set_up_clsf(1, db(), own_models, 1);
  own->global_clsf = global;
  store_class_DS(get_class_DS(own, 1, 0), 10);
  G_model_list = {own};

  const search_DS s = new search{};
  const search_try_DS t = new search_try{};
  t->clsf = copy_clsf_DS(working, 0);
  s->tries.push_back(t);
  store_clsf_DS(make(2));
  push_clsf(global);  // also reachable as the model's global classification

  const std::vector<clsf_DS> listed = list_clsf_storage(working, s, 1);
  ASSERT_EQ(4u, listed.size());
  EXPECT_EQ(working, listed[0]);
  EXPECT_EQ(global, listed[1]);
  EXPECT_EQ(t->clsf, listed[2]);
  // Without the global classifications the trial's comes second.
  EXPECT_EQ(t->clsf, list_clsf_storage(working, s, 0)[1]);

  free_clsf_class_search_storage(working, s, 1);
  EXPECT_EQ(nullptr, G_clsf_store);
  EXPECT_TRUE(G_model_list.empty());
}

using ClassificationDeathTest = ClassificationTest;

TEST_F(ClassificationDeathTest, ListingWithoutAClassificationAborts) {
  EXPECT_EXIT((void)list_clsf_storage(nullptr, nullptr, 0), testing::KilledBySignal(SIGABRT),
              "NULL clsf passed to list_clsf_storage");
}

}  // namespace
