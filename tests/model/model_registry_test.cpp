// tests/model/model_registry_test.cpp -- the run-wide model list: model
// identities, finding a model by its source, comparing models, and turning a
// model known only by its identity back into the full model.
#include "model/model_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/globals.h"
#include "model/model_file.h"
#include "model_world.h"

using namespace vandrel;
using vandrel_test::att_spec;

namespace {

// Kept apart from the fixture so that a test can build a second database with the same contents
// but a different record.
const std::vector<att_spec> ATT_DEFS = {{"discrete", "nominal", "colour", 2},
                                     {"real", "location", "height", 0, 0.1f}};
// One float per entry of ATT_DEFS: a colour value of 0 or 1, then a height.
const std::vector<std::vector<float>> ROWS = {{0, 1.0f}, {1, 2.0f}, {0, 3.0f}, {1, 3.5f}};
// Model 0 has one term and model 1 has two, so a term count is enough to tell which one came back.
// Colour may appear in both, since attributes are used up per model and not per file.
const char* const TWO_MODELS =
    "model_index 0 1\nsingle_multinomial 0\nmodel_index 1 2\nsingle_multinomial 0\n"
    "single_normal_cn 1\n";

class ModelRegistryTest : public vandrel_test::ModelWorld {
 protected:
  void SetUp() override {
    ModelWorld::SetUp();
    db = make_database(ATT_DEFS, ROWS);
  }
  database_DS db = nullptr;
};

// The number is the counter's value before it moves on: with G_m_id at 7 the model is "MODEL-7"
// and the counter becomes 8. Registering twice must leave one entry, because TearDown frees each
// entry and would otherwise free this record twice.
TEST_F(ModelRegistryTest, NewModelsAreNumberedAndListedOnce) {
  const int first_id = G_m_id;
  const model_DS m = create_model_DS();
  EXPECT_EQ("MODEL-" + std::to_string(first_id), std::string(m->id));
  EXPECT_EQ(first_id + 1, G_m_id);
  EXPECT_EQ(0, m->expanded_terms);
  EXPECT_TRUE(m->terms.empty());
  register_model(m);
  register_model(m);
  ASSERT_EQ(1u, G_model_list.size());
  EXPECT_EQ(m, G_model_list[0]);
}

TEST_F(ModelRegistryTest, FindingModelsBySource) {
  const std::vector<model_DS> models = read_models(TWO_MODELS, db);
  const std::string file = path("test.mod");
  // make_database gives both records the same file paths and these rows the same statistics, so
  // the two differ in address alone. find_similar_model accepts that; find_model wants the same
  // pointer.
  const database_DS equal_db = make_database(ATT_DEFS, ROWS);
  EXPECT_EQ(models[1], find_similar_model(file.c_str(), 1, equal_db));
  EXPECT_EQ(models[1], find_model(file.c_str(), 1, db));
  EXPECT_EQ(nullptr, find_model(file.c_str(), 1, equal_db));  // not the very record
  EXPECT_EQ(nullptr, find_similar_model(file.c_str(), 2, db));
  EXPECT_EQ(nullptr, find_similar_model((file + " ").c_str(), 0, db));
  // The last height goes from 3.5 to 4.0 while paths and definitions stay the same, so a match by
  // file names alone would wrongly succeed.
  const database_DS changed_db = make_database(ATT_DEFS, {{0, 1.0f}, {1, 2.0f}, {0, 3.0f}, {1, 4.0f}});
  EXPECT_EQ(nullptr, find_similar_model(file.c_str(), 0, changed_db));

  // Read again against an equal database: the listed models come back.
  EXPECT_EQ(models, read_models(TWO_MODELS, equal_db));
  // Still the two models of the first read; reading against the equal database added none.
  EXPECT_EQ(2u, G_model_list.size());
}

TEST_F(ModelRegistryTest, ModelsAreEqualBySourceFileAndIndex) {
  const std::vector<model_DS> models = read_models(TWO_MODELS, db);
  const model m0 = *models[0];
  // A copy, so that changing its path leaves db alone. It has to outlive the table, since one row
  // keeps its address.
  database other_source = *db;
  other_source.data_file += "x";
  const struct {
    const char* what;
    model other;
    int expected;
  } cases[] = {
      {"itself", m0, 1},
      {"other index", *models[1], 0},
      {"other file", [&] { model m = m0; m.model_file += "x"; return m; }(), 0},
      {"other data", [&] { model m = m0; m.database = &other_source; return m; }(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, model_DS_equal_p(&m0, &c.other));
  }
}

TEST_F(ModelRegistryTest, ExpandingAModelKnownByItsIdentity) {
  // expand_model gets no text, just a path, so the file must be on disk before the compressed
  // model below is expanded.
  write_file("test.mod", TWO_MODELS);
  // A model not marked compressed comes back as it is. It was never registered, so the test frees
  // it itself.
  const model_DS full = create_model_DS();
  EXPECT_EQ(full, expand_model(full));
  free_model_DS(full, 0);

  // Holds nothing but the identity: file, index, database and the compressed mark. Terms have to
  // come from reading the file.
  const model_DS comp = create_model_DS();
  comp->model_file = path("test.mod");
  comp->file_index = 1;
  comp->database = db;
  comp->compressed_p = 1;
  const model_DS expanded = expand_model(comp);
  ASSERT_NE(nullptr, expanded);
  EXPECT_NE(comp, expanded);
  EXPECT_EQ(1, expanded->file_index);
  EXPECT_EQ(db, expanded->database);
  EXPECT_EQ(2, model_n_terms(expanded));
  EXPECT_NE(0, expanded->expanded_terms);
  // Both models of the file are listed although index 1 alone was asked for; comp itself is not
  // among them.
  EXPECT_EQ(2u, G_model_list.size());
  // Once read, the listed model is found without reading the file again.
  EXPECT_EQ(expanded, expand_model(comp));
  EXPECT_EQ(2u, G_model_list.size());

  // The file has indices 0 and 1, so 5 gives null and not an error exit. comp stays the caller's
  // to free after each of these calls.
  comp->file_index = 5;
  EXPECT_EQ(nullptr, expand_model(comp));
  free_model_DS(comp, 0);
}

}  // namespace
