// tests/model/model_file_test.cpp -- reading model files: terms, groups,
// defaults, ignored attributes with their reasons, the advisories, reuse of
// a model read twice, and every error of the file with its exact text.
#include "model/model_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/globals.h"
#include "model/model_registry.h"
#include "model_world.h"

using namespace vandrel;
using vandrel_test::att_spec;
using vandrel_test::CapturedStream;
using vandrel_test::exact;

namespace {

// Eight attributes: discrete, real, real scalar, two discrete, real, a dummy
// the header left out and a declared dummy.
class ModelFileTest : public vandrel_test::ModelWorld {
 protected:
  // The base SetUp has to run first: it creates the temporary directory that make_database takes
  // its paths from, and resets G_prediction_p, without which no statistics would be computed.
  void SetUp() override {
    ModelWorld::SetUp();
    // A definition's position is its attribute number, 0 to 7, and each row carries one float per
    // definition. The error texts with "must be less than 8" further down depend on this count.
    // The last 1 of the seventh entry is unspecified_p; attribute 6 is expected to be ignored as
    // att_type_not_specified, attribute 7 as att_type_is_dummy.
    db = make_database({{"discrete", "nominal", "colour", 3},
                        {"real", "location", "height", 0, 0.1f},
                        {"real", "scalar", "weight", 0, 0.0f, 0.0f, 0.01f},
                        {"discrete", "nominal", "shape", 2},
                        {"discrete", "nominal", "size", 2},
                        {"real", "location", "x5", 0, 0.1f},
                        {"dummy", "nil", "unspecified_attribute", 0, 0, 0, 0, 1},
                        {"dummy", "none", "spare"}},
                       {{0, 1.0f, 10, 0, 1, 3, 0, 0},
                        {1, 1.5f, 20, 1, 0, 4, 0, 0},
                        {2, 2.0f, 30, 0, 0, 5, 0, 0}});
  }

  // The attribute lists of the model's terms, as ints.
  static std::vector<std::vector<int>> term_atts(const model* m) {
    // Attribute numbers are stored as floats in att_list, so the iterator pair converts them to
    // int. The size check against n_atts runs for each term, so a test that calls this helper also
    // checks that the two agree.
    std::vector<std::vector<int>> lists;
    for (const term_DS t : m->terms) {
      EXPECT_EQ(static_cast<int>(t->att_list.size()), t->n_atts);
      lists.emplace_back(t->att_list.begin(), t->att_list.end());
    }
    return lists;
  }

  // Owned by the base fixture, whose TearDown frees it; a test must not free it itself.
  database_DS db = nullptr;
};

using ModelFileDeathTest = ModelFileTest;

// The 3 in the model_index line counts definition lines, so neither the line starting with a blank
// nor the empty line may use one up. If they did, the default line would fall outside the model
// and attributes 3 to 5 would get no term.
TEST_F(ModelFileTest, ExampleFileWithIgnoreSingleAndDefaultLines) {
  CapturedStream screen, log;
  const std::vector<model_DS> models = read_models(
      "; model for the test data\n"
      "model_index 0 3\n"
      "ignore 0\n"
      " single_normal_cn 5\n"  // a blank first: a comment, not one of the 3 lines
      "single_normal_cn 1 2\n"
      "\n"
      "single_multinomial default\n",
      db, log.fp(), screen.fp());
  // An ASSERT, because the next line indexes the vector; an empty result has to stop the test
  // here.
  ASSERT_EQ(1u, models.size());
  const model* m = models[0];
  EXPECT_EQ(path("test.mod"), m->model_file);
  EXPECT_EQ(0, m->file_index);
  EXPECT_EQ(db, m->database);
  // read_models passes expand_p 0 unless told otherwise, so the model is as parsed: no terms
  // expanded and, further down, no tparm on the terms.
  EXPECT_EQ(0, m->expanded_terms);
  EXPECT_EQ(0, m->compressed_p);
  // "single_normal_cn 1 2" gives two terms of one attribute. The default line then takes what is
  // left: 0 is ignored, 1 and 2 are used, 6 and 7 are dummies, which leaves 3, 4 and 5 as terms 2
  // to 4. Attribute 5 is real, yet the reader accepts it under single_multinomial; types are
  // checked at expansion.
  EXPECT_EQ((std::vector<std::vector<int>>{{1}, {2}, {3}, {4}, {5}}), term_atts(m));
  const char* types[] = {"single_normal_cn", "single_normal_cn", "single_multinomial",
                         "single_multinomial", "single_multinomial"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(types[i], m->terms[static_cast<std::size_t>(i)]->type);
    EXPECT_EQ(nullptr, m->terms[static_cast<std::size_t>(i)]->tparm);
  }
  // att_locs has one entry per attribute: the index of its term as text, or "ignore". Attribute 3
  // sits in term 2, hence "2" at position 3.
  EXPECT_EQ((std::vector<std::string>{"ignore", "0", "1", "2", "3", "4", "ignore", "ignore"}),
            m->att_locs);
  // This table runs parallel to att_locs. An attribute with a term has an empty reason, and an
  // ignored one tells whether a line of the file or its own type left it out.
  EXPECT_EQ((std::vector<std::string>{"ignore_model", "", "", "", "", "", "att_type_not_specified",
                                      "att_type_is_dummy"}),
            m->att_ignore_ids);
  // The first advisory names just the attributes the default line picked up, so 1 and 2, named on
  // a line of their own, must not show. The same text is expected on the screen and in the log.
  const std::string expected =
      "ADVISORY[3]: the default model term type, single_multinomial, \n"
      "             will be used for these attributes:\n"
      "             #3: \"shape\"\n"
      "             #4: \"size\"\n"
      "             #5: \"x5\"\n"
      "ADVISORY[3]: read 1 model def from \n"
      "             " + path("test.mod") + "\n";
  EXPECT_EQ(expected, screen.text());
  EXPECT_EQ(expected, log.text());
  // Reading also registers the model. The base TearDown frees models through this list, so the
  // test releases nothing.
  ASSERT_EQ(1u, G_model_list.size());
  EXPECT_EQ(m, G_model_list[0]);
}

TEST_F(ModelFileTest, LineKindsAndGroups) {
  // locs_3_4_5 is in attribute order, not in the order of the line: "5 ( 3 4 )" makes 5 term 0 and
  // the group term 1, so attributes 3, 4, 5 read "1", "1", "0". Empty parentheses use up no index,
  // so the 3 after "( )" still becomes term 0.
  const struct {
    const char* line;
    std::vector<std::vector<int>> terms;
    std::vector<std::string> locs_3_4_5;
  } cases[] = {
      {"single_normal_cn 3 4 5", {{3}, {4}, {5}}, {"0", "1", "2"}},
      {"multi_normal_cn 3 4 5", {{3, 4, 5}}, {"0", "0", "0"}},
      {"single_normal_cn ( 3 4 ) 5", {{3, 4}, {5}}, {"0", "0", "1"}},
      {"single_normal_cn 5 ( 3 4 ) ", {{5}, {3, 4}}, {"1", "1", "0"}},
      // A group left open forms no term; its attributes stay unassigned.
      {"single_multinomial 5 ( 3 4", {{5}}, {"ignore", "ignore", "0"}},
      {"single_multinomial ( ) 3", {{3}}, {"0", "ignore", "ignore"}},
  };
  // Numbers the file names across the cases: lines0.mod, lines1.mod and so on.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A new file name each time: a file read before would give its model back.
    const std::vector<model_DS> models =
        read_models(std::string("model_index 0 1\n") + c.line + "\n", db, nullptr, nullptr, 0,
                    "lines" + std::to_string(index++) + ".mod");
    ASSERT_EQ(1u, models.size());
    EXPECT_EQ(c.terms, term_atts(models[0]));
    EXPECT_EQ(c.locs_3_4_5, (std::vector<std::string>(models[0]->att_locs.begin() + 3,
                                                      models[0]->att_locs.begin() + 6)));
  }
}

// The default line comes before the ignore line, yet 0 and 2 stay out, so the default has to be
// applied after the model's other lines are known. Although the type is a multi one, it gives four
// terms of one attribute and not one term of four.
TEST_F(ModelFileTest, DefaultMultiLineGivesEachAttributeItsOwnTerm) {
  CapturedStream screen;
  const std::vector<model_DS> models =
      read_models("model_index 0 2\nmulti_normal_cn default\nignore 0 2\n", db, nullptr,
                  screen.fp());
  const model* m = models[0];
  EXPECT_EQ((std::vector<std::vector<int>>{{1}, {3}, {4}, {5}}), term_atts(m));
  for (const term_DS t : m->terms) EXPECT_STREQ("multi_normal_cn", t->type);
  // Term indices run without gaps over the attributes that remain: 1, 3, 4, 5 become terms 0, 1,
  // 2, 3.
  EXPECT_EQ((std::vector<std::string>{"ignore", "0", "ignore", "1", "2", "3", "ignore", "ignore"}),
            m->att_locs);
  EXPECT_NE(std::string::npos, screen.text().find("the default model term type, multi_normal_cn, "));
}

TEST_F(ModelFileTest, DefaultLeavesOutAttributesDerivedByAnEarlierModel) {
  // Read with expansion, as results read back are: model 0's log transform
  // of attribute 2 exists as attribute 8 before model 1's default line runs.
  CapturedStream screen;
  // The last argument turns expansion on. Model 1 must then ignore the real attributes 1, 2 and 5,
  // because expanding a single_multinomial term over a real attribute ends the run.
  const std::vector<model_DS> models =
      read_models("model_index 0 1\nsingle_normal_cn 2\n"
                  "model_index 1 2\nignore 1 2 5\nsingle_multinomial default\n",
                  db, nullptr, screen.fp(), 1);
  // Eight attributes of the fixture plus the one derived for model 0. These are ASSERTs because
  // entry 8 is read next.
  ASSERT_EQ(2u, models.size());
  ASSERT_EQ(9, db->n_atts);
  ASSERT_STREQ("log_transform", db->att_info[8]->sub_type);
  const model* m = models[1];
  // Of attributes 0 to 8, the ignore line removes 1, 2 and 5, the dummies 6 and 7 drop out, and so
  // does 8, being derived. What remains is discrete.
  EXPECT_EQ((std::vector<std::vector<int>>{{0}, {3}, {4}}), term_atts(m));
  ASSERT_EQ(9u, m->att_locs.size());
  EXPECT_EQ("ignore", m->att_locs[8]);
  EXPECT_EQ("transformed-attribute-ignored", m->att_ignore_ids[8]);
  EXPECT_NE(0, m->expanded_terms);
}

// A dummy named on a line does form a term and takes index 0, so attribute 1 becomes term 1. Code
// that maps between terms and att_locs cannot assume that each term is found again in att_locs.
TEST_F(ModelFileTest, NamedDummyEntersTheTermUnassigned) {
  const std::vector<model_DS> models =
      read_models("model_index 0 1\nsingle_normal_cn 7 1\n", db);
  const model* m = models[0];
  EXPECT_EQ((std::vector<std::vector<int>>{{7}, {1}}), term_atts(m));
  // The dummy keeps no term index, so the ignore pass marks it.
  EXPECT_EQ("ignore", m->att_locs[7]);
  EXPECT_EQ("att_type_is_dummy", m->att_ignore_ids[7]);
  EXPECT_EQ("1", m->att_locs[1]);
  // Attribute 0 is on no line and the file has no default line, which is a reason of its own,
  // distinct from an ignore line.
  EXPECT_EQ("model_term_not_specified", m->att_ignore_ids[0]);
}

// read_models writes the same text under the same name again, so the second read meets a source
// that is already listed. The vectors hold pointers, so comparing them checks for the very same
// records, not equal copies.
TEST_F(ModelFileTest, SameFileReadTwiceGivesTheSameModels) {
  const std::string text =
      "model_index 0 1\nsingle_multinomial 0\nmodel_index 1 2\nignore 0\nsingle_normal_cn 1\n";
  CapturedStream screen;
  const std::vector<model_DS> first = read_models(text, db, nullptr, screen.fp());
  // Taken between the reads: new models are numbered from G_m_id, so an unchanged value shows that
  // the second read used up no number.
  const int next_id = G_m_id;
  const std::vector<model_DS> second = read_models(text, db, nullptr, screen.fp());
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ(first, second);
  EXPECT_EQ(1, second[1]->file_index);
  EXPECT_EQ(2u, G_model_list.size());
  EXPECT_EQ(next_id, G_m_id);
  // The advisory counts the models returned, new or not, and so appears in full for both reads.
  const std::string advisory =
      "ADVISORY[3]: read 2 model defs from \n             " + path("test.mod") + "\n";
  EXPECT_EQ(advisory + advisory, screen.text());
}

TEST_F(ModelFileDeathTest, EveryFaultOfTheFileEndsTheRunWithItsMessage) {
  // The rows go from the model_index line over the line count to the definition lines. In the
  // "expected 3 model definition lines" row the second ignore starts with a blank, is a comment,
  // and leaves 1 line read. A negative number gets the same "must be less than 8" text as one too
  // large, and "( 1 5 1 )" shows that repeats are caught within a single group too.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"model_index 0\n",
       "ERROR[3]: expected 3 items: model_index <index_num> <num_model_def_lines>, \n"
       "          read 2: model_index 0  \n"},
      {"model_index 0 1 2\nignore 0\n",
       "ERROR[3]: expected 3 items: model_index <index_num> <num_model_def_lines>, \n"
       "          read 4: model_index 0 1 <...>\n"},
      {"models 0 1\nignore 0\n", "ERROR[3]: expected model_index, read models\n"},
      {"model_index zero 1\nignore 0\n", "ERROR[3]: model index read, zero, was not an integer\n"},
      {"model_index 1 1\nignore 0\n", "ERROR[3]: expected model index 0, read 1\n"},
      {"model_index 0 1\nignore 0\nmodel_index 2 1\nignore 0\n",
       "ERROR[3]: expected model index 1, read 2\n"},
      {"model_index 0 one\nignore 0\n",
       "ERROR[3]: num model definition lines read, one, was not an integer\n"},
      {"model_index 0 3\nignore 0\n ignore 1\n",
       "ERROR[3]: expected 3 model definition lines, only read 1\n"},
      {"model_index 0 1\nsingle_gaussian 1\n",
       "ERROR[3]: for model index = 0, model term type = single_gaussian, \n"
       "          is not handled\n"},
      {"model_index 0 2\nsingle_multinomial default\nsingle_normal_cn default\n",
       "ERROR[3]: for model index = 0, default model term type, single_normal_cn, \n"
       "          specified twice.\n"},
      {"model_index 0 1\nignore 1 a\n",
       "ERROR[3]: for model index = 0, model term type = ignore, attribute \n"
       "          number read, a, was not an integer\n"},
      {"model_index 0 1\nignore 8\n",
       "ERROR[3]: for model index = 0, 8 is an invalid model term type = ignore \n"
       "          attribute number, must be less than 8\n"},
      {"model_index 0 2\nsingle_multinomial 0\nignore 0\n",
       "ERROR[3]: for model index = 0, model term type = ignore, \n"
       "          attempt to re-use attribute 0\n"},
      {"model_index 0 1\nsingle_multinomial 0 1.5\n",
       "ERROR[3]: for model index = 0, model term type = single_multinomial, \n"
       "          attribute number read, 1.5, was not an integer\n"},
      {"model_index 0 1\nmulti_normal_cn 1 -1\n",
       "ERROR[3]: for model index = 0, model term type = multi_normal_cn, \n"
       "          -1 is an invalid attribute number, must be less than 8\n"},
      {"model_index 0 1\nsingle_normal_cn 1 8\n",
       "ERROR[3]: for model index = 0, model term type = single_normal_cn, \n"
       "          8 is an invalid attribute number, must be less than 8\n"},
      {"model_index 0 2\nignore 1\nsingle_normal_cn 1\n",
       "ERROR[3]: for model index = 0, model term type = single_normal_cn, \n"
       "          attempt to re-use attribute 1\n"},
      {"model_index 0 1\nsingle_normal_cn ( 1 5 1 )\n",
       "ERROR[3]: for model index = 0, model term type = single_normal_cn, \n"
       "          attempt to re-use attribute 1\n"},
      {"model_index 0 1\nignore default\n",
       "ERROR[3]: for model index = 0, ignore is not a valid default model term type\n"},
      {"model_index 0 1\nsingle_normal_cn\n",
       "ERROR[3]: for model index = 0, model term type = single_normal_cn, \n"
       "          names no attribute numbers and is not \"default\"\n"},
  };
  // EXPECT_EXIT runs its statement in a child process, so the exit of one case does not stop the
  // loop and models read there do not reach this process's list. exact() anchors the pattern at
  // both ends, so extra output fails a case as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The message goes to the screen stream and the log; both are standard
    // error here, so it shows twice.
    EXPECT_EXIT((void)read_models(c.text, db, stderr, stderr), testing::ExitedWithCode(1),
                exact(std::string(c.message) + c.message));
  }
}

TEST_F(ModelFileDeathTest, FileOfOnlyCommentsHasNoModels) {
  // The message appears once here, unlike in the table above, because the log stream is null and
  // just one stream is standard error.
  const std::string message = "ERROR[3]: No models read from model source: " + path("test.mod") + "\n";
  EXPECT_EXIT((void)read_models("; nothing\n# here\n\n", db, nullptr, stderr),
              testing::ExitedWithCode(1), exact(message));
  // Without any stream the message still reaches standard error.
  EXPECT_EXIT((void)read_models("; nothing\n", db), testing::ExitedWithCode(1), exact(message));
}

}  // namespace
