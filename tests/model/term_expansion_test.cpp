// tests/model/term_expansion_test.cpp -- expanding models read from model
// files: the term check against attribute types, transformed attributes and
// the tables that follow them, the builders' records and priors, the global
// classification, and the refusals.
#include "model/term_expansion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "frame/globals.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "model/transforms.h"
#include "model_world.h"

using namespace vandrel;
using vandrel_test::CapturedStream;
using vandrel_test::exact;

namespace {

// Seven attributes: discrete, real, real scalar (becomes attribute 7 when
// transformed), three reals, a dummy; four cases.
class TermExpansionTest : public vandrel_test::ModelWorld {
 protected:
  // As in the other fixtures the base class goes first. Seven definitions take numbers 0 to 6, so
  // the first derived attribute is number 7 in the tests that use this database.
  void SetUp() override {
    ModelWorld::SetUp();
    db = make_database({{"discrete", "nominal", "colour", 2},
                        {"real", "location", "height", 0, 0.1f},
                        {"real", "scalar", "weight", 0, 0.0f, 0.0f, 0.01f},
                        {"real", "location", "x3", 0, 0.1f},
                        {"real", "location", "x4", 0, 0.1f},
                        {"real", "location", "x5", 0, 0.1f},
                        {"dummy", "none", "spare"}},
                       {{0, 1.0f, 10, 1, 2, 3, 0},
                        {1, 1.5f, 20, 2, 3, 5, 0},
                        {0, 2.0f, 30, 3, 5, 4, 0},
                        {1, 2.5f, 40, 4, 4, 6, 0}});
  }
  // Reads without expansion and without streams, so a test sets off expansion itself and can look
  // at the model before and after it.
  std::vector<model_DS> read(const std::string& text) { return read_models(text, db); }
  database_DS db = nullptr;
};

using TermExpansionDeathTest = TermExpansionTest;
using FileExpansionTest = vandrel_test::ModelWorld;

TEST_F(FileExpansionTest, FilesReadByTheReadersExpand) {
  // Goes through the real header and data readers in place of make_database, so attribute records
  // and rows have the form the program itself produces. The database is registered and is released
  // from G_db_list.
  const database_DS d = read_files(
      "num_db2_format_defs 1\n"
      "number_of_attributes 4\n"
      "0 discrete nominal \"colour\" range 2\n"
      "1 real location \"height\" error 0.1\n"
      "2 real scalar \"weight\" zero_point 0 rel_error 0.01\n"
      "3 dummy none \"note\"\n",
      "red 1.0 10 a\nblue 1.5 20 b\nred 2.0 30 c\nblue 2.5 40 d\n");
  ASSERT_EQ(4, d->n_atts);
  const model_DS m = read_models(
      "; model for the test data\nmodel_index 0 3\nignore 3\nsingle_normal_cn 1 2\n"
      "single_multinomial default\n",
      d)[0];
  // The 0 means no forced expansion. The function returns the model it was given when it expanded
  // it, and null when it had nothing to do.
  ASSERT_EQ(m, conditional_expand_model_terms(m, 0, nullptr, nullptr));
  ASSERT_EQ(5, d->n_atts);
  // Terms follow the file: height is term 0 and weight term 1, and the default line makes colour
  // term 2. Weight's own entry now points to attribute 4, and attribute 4 holds term index 1.
  EXPECT_EQ((std::vector<std::string>{"2", "0", "TRANSFORMED->4", "ignore", "1"}), m->att_locs);
  EXPECT_EQ((std::vector<std::string>{"", "", "", "ignore_model", ""}), m->att_ignore_ids);
  // weight 10 .. 40 as log(weight)
  EXPECT_EQ(static_cast<float>(std::log(30.0)), datum_row(d, 2)[4]);
  // The derived value is appended to the row itself, so the row's length must grow from 4 to 5
  // with it.
  EXPECT_EQ(5, d->datum_length[2]);
  EXPECT_EQ(4, d->att_info[4]->r_statistics->count);
  ASSERT_NE(nullptr, m->global_clsf);
  EXPECT_EQ(m->terms.size(), model_global_tparms(m).size());
}

// Follows one scalar through the whole expansion: advisory, new attribute, rewritten term, both
// tables, term records, priors and the global classification.
TEST_F(TermExpansionTest, ScalarAttributeIsReplacedByItsLogarithm) {
  const model_DS m =
      read("model_index 0 3\nsingle_multinomial 0\nsingle_normal_cn 1 2\nignore 3 4 5\n")[0];
  CapturedStream screen;
  EXPECT_EQ(m, conditional_expand_model_terms(m, 0, nullptr, screen.fp()));
  // Position 0 means the output begins with this advisory; what comes after it is left open.
  EXPECT_EQ(0u, screen.text().find("ADVISORY[2]: log_transform is being applied to attribute[ 2] \n"
                                   "             weight and will be stored as attribute #7.\n"));
  ASSERT_EQ(8, db->n_atts);
  EXPECT_STREQ("log_transform", db->att_info[7]->sub_type);
  ASSERT_EQ(3, model_n_terms(m));
  // The term is changed in place: its list goes from {2} to {7}, while its index and length stay
  // the same.
  EXPECT_EQ(std::vector<float>{7.0f}, m->terms[2]->att_list);
  EXPECT_EQ(1, m->terms[2]->n_atts);
  EXPECT_EQ((std::vector<std::string>{"0", "1", "TRANSFORMED->7", "ignore", "ignore", "ignore",
                                      "ignore", "2"}),
            m->att_locs);
  EXPECT_EQ((std::vector<std::string>{"", "", "", "ignore_model", "ignore_model", "ignore_model",
                                      "att_type_is_dummy", ""}),
            m->att_ignore_ids);
  // Every term has its record; the normal terms fill their priors slots.
  const MODEL_TYPES types[] = {SM, SN_CN, SN_CN};
  // Expansion gives the terms their records. tppt tells which builder ran and so which member of
  // the record is valid.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(nullptr, m->terms[static_cast<std::size_t>(i)]->tparm);
    EXPECT_EQ(types[i], m->terms[static_cast<std::size_t>(i)]->tparm->tppt);
  }
  EXPECT_EQ(7, m->terms[2]->tparm->n_att);
  // One slot per term, in term order. The multinomial term leaves its slot null, so code reading
  // priors has to allow for null.
  ASSERT_EQ(3u, m->priors.size());
  EXPECT_EQ(nullptr, m->priors[0]);
  EXPECT_NE(nullptr, m->priors[1]);
  EXPECT_NE(nullptr, m->priors[2]);
  EXPECT_NE(0, m->expanded_terms);
  ASSERT_NE(nullptr, m->global_clsf);
  EXPECT_EQ(1, m->global_clsf->n_classes);
  EXPECT_EQ(m->terms.size(), model_global_tparms(m).size());
  // One class holding every case with weight 1.
  const class_DS global = m->global_clsf->classes[0];
  // The class weight is the sum of the case weights: four cases of weight 1 give 4.
  EXPECT_EQ(4.0f, global->w_j);
  EXPECT_EQ(std::vector<float>(4, 1.0f), global->wts);
  EXPECT_EQ(m, global->model);
  // colour 0 1 0 1: (1/2 + 2) / (1 + 4) each
  EXPECT_FLOAT_EQ(0.5f, model_global_tparms(m)[0]->sm.val_probs[0]);
}

TEST_F(TermExpansionTest, TwoModelsShareOneDerivedAttribute) {
  // Both models are read before either is expanded, and they use different normal types, so the
  // sharing has to come from the database and not from the model or term type.
  const std::vector<model_DS> models =
      read("model_index 0 1\nsingle_normal_cn 2\nmodel_index 1 2\nignore 0\nsingle_normal_cm 2\n");
  CapturedStream screen;
  for (const model_DS m : models) (void)conditional_expand_model_terms(m, 0, nullptr, screen.fp());
  // Seven attributes plus one. A second log of weight would make it 9.
  EXPECT_EQ(8, db->n_atts);
  EXPECT_EQ(std::vector<float>{7.0f}, models[0]->terms[0]->att_list);
  EXPECT_EQ(std::vector<float>{7.0f}, models[1]->terms[0]->att_list);
  EXPECT_EQ("0", models[1]->att_locs[7]);
  EXPECT_EQ("TRANSFORMED->7", models[1]->att_locs[2]);
  const std::string text = screen.text();
  // The first and the last match are at the same position, so the advisory isn't repeated when the
  // second model reuses the attribute.
  EXPECT_EQ(text.find("is being applied"), text.rfind("is being applied"));
}

TEST_F(TermExpansionTest, TransformExtendsTheTablesOfEveryModelOnTheDatabase) {
  // Neither model is expanded yet, so their tables have seven entries when the transform for model
  // 0 adds attribute 7.
  const std::vector<model_DS> models =
      read("model_index 0 1\nsingle_normal_cn 2\nmodel_index 1 1\nsingle_multinomial 0\n");
  // A model on another database serves as the counterexample: its tables must keep their length of
  // 1.
  database_DS other_db = make_database({{"real", "location", "a", 0, 1.0f}}, {{1}, {2}, {3}});
  const model_DS elsewhere = read_models("model_index 0 1\nsingle_normal_cn 0\n", other_db,
                                         nullptr, nullptr, 0, "other.mod")[0];
  (void)conditional_expand_model_terms(models[0], 0, nullptr, nullptr);
  // The second model names no term over the new attribute.
  ASSERT_EQ(8u, models[1]->att_locs.size());
  // Both tables have to keep one entry per attribute of the database, or an index valid for the
  // database would run past their end.
  ASSERT_EQ(8u, models[1]->att_ignore_ids.size());
  EXPECT_EQ("ignore", models[1]->att_locs[7]);
  EXPECT_EQ("transformed-attribute-ignored", models[1]->att_ignore_ids[7]);
  EXPECT_EQ(1u, elsewhere->att_locs.size());
  (void)conditional_expand_model_terms(models[1], 0, nullptr, nullptr);
  // Model 1's own expansion must leave the entry made from outside as it was.
  EXPECT_EQ("ignore", models[1]->att_locs[7]);
  EXPECT_EQ("transformed-attribute-ignored", models[1]->att_ignore_ids[7]);
  // Attribute 2 was transformed for the other model only, so here it keeps the reason it got when
  // the file was read and no "TRANSFORMED" mark.
  EXPECT_EQ("model_term_not_specified", models[1]->att_ignore_ids[2]);
}

TEST_F(TermExpansionTest, ExpandingAgainNeedsForce) {
  const model_DS m = read("model_index 0 2\nsingle_normal_cn 2\nsingle_multinomial 0\n")[0];
  ASSERT_EQ(m, conditional_expand_model_terms(m, 0, nullptr, nullptr));
  // The state is saved so that the refused second call can be shown to change nothing: same mark,
  // same classification, same term record.
  const int expanded = m->expanded_terms;
  const clsf_DS global = m->global_clsf;
  const tparm_DS tparm = m->terms[0]->tparm;
  const std::vector<std::string> locs = m->att_locs;

  // Null here says the model was already expanded. A caller that needs the model must keep its own
  // pointer and not take the result.
  EXPECT_EQ(nullptr, conditional_expand_model_terms(m, 0, nullptr, nullptr));
  EXPECT_EQ(expanded, m->expanded_terms);
  EXPECT_EQ(global, m->global_clsf);
  EXPECT_EQ(tparm, m->terms[0]->tparm);

  // Forced: the same terms over the same derived attribute, built anew.
  EXPECT_EQ(m, conditional_expand_model_terms(m, 1, nullptr, nullptr));
  // The term already points to attribute 7, a log_transform attribute. It must not be transformed
  // again, which would add attribute 8 and model the log of a log.
  EXPECT_EQ(8, db->n_atts);
  EXPECT_EQ(std::vector<float>{7.0f}, m->terms[0]->att_list);
  EXPECT_EQ(locs, m->att_locs);
  ASSERT_NE(nullptr, m->terms[0]->tparm);
  EXPECT_EQ(7, m->terms[0]->tparm->n_att);
  // Two terms, two slots: a forced run starts the priors afresh and does not append to the earlier
  // ones.
  EXPECT_EQ(2u, m->priors.size());
  ASSERT_NE(nullptr, m->global_clsf);
}

TEST_F(TermExpansionTest, NoGlobalClassificationWhilePredicting) {
  const model_DS m = read("model_index 0 1\nsingle_multinomial 0\n")[0];
  // Set after the database is built, because make_database computes no statistics while
  // predicting. The base TearDown resets it.
  G_prediction_p = 1;
  EXPECT_EQ(m, conditional_expand_model_terms(m, 0, nullptr, nullptr));
  EXPECT_EQ(nullptr, m->global_clsf);
  EXPECT_NE(nullptr, m->terms[0]->tparm);
}

// The reader accepts a group on a single_ line and makes one term of it. The expander objects, but
// records the error on the attributes concerned and does not end the run.
TEST_F(TermExpansionTest, GroupOnASingleLineIsAnExpanderErrorOfItsAttributes) {
  const model_DS m = read("model_index 0 1\nsingle_normal_cn ( 3 4 ) 5\n")[0];
  EXPECT_EQ("0", m->att_locs[3]);
  EXPECT_EQ("0", m->att_locs[4]);
  EXPECT_EQ("1", m->att_locs[5]);
  // Keeps what the expander prints out of the test output; the text is dropped and the recorded
  // errors are checked instead.
  testing::internal::CaptureStderr();
  (void)conditional_expand_model_terms(m, 0, nullptr, nullptr);
  (void)testing::internal::GetCapturedStderr();
  for (const int n : {3, 4}) {
    SCOPED_TRACE(n);
    const auto& errors = db->att_info[static_cast<std::size_t>(n)]->warnings_and_errors->model_expander_errors;
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("non-singleton"));
  }
  // Attribute 5 is a term of its own on the same line, so the error must stay with the members of
  // the group.
  EXPECT_TRUE(db->att_info[5]->warnings_and_errors->model_expander_errors.empty());
}

TEST_F(TermExpansionDeathTest, TermsThatCannotModelTheirAttributes) {
  // The first four rows fail the check of term type against attribute type. The last passes it, as
  // the registry lets multi_multinomial_d take discrete attributes, and stops later with another
  // message because the expander doesn't handle the type.
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"single_multinomial 1",
       "ERROR[3]: model term type single_multinomial cannot handle\n"
       "          type = real, attribute #1: \"height\"\n"},
      {"single_normal_cn 0",
       "ERROR[3]: model term type single_normal_cn cannot handle\n"
       "          type = discrete, attribute #0: \"colour\"\n"},
      {"single_normal_cm 3 6",
       "ERROR[3]: model term type single_normal_cm cannot handle\n"
       "          type = dummy, attribute #6: \"spare\"\n"},
      // A default line's keyword is only checked here.
      {"single_gaussian default",
       "ERROR[3]: model term type single_gaussian cannot handle\n"
       "          type = discrete, attribute #0: \"colour\"\n"},
      {"multi_multinomial_d 0", "ERROR: unkown type in expand_model_terms: multi_multinomial_d\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Reading is part of the statement, so it happens in the child process and db is unchanged for
    // the next case. The log stream is null, so the message is expected once.
    EXPECT_EXIT(
        {
          const model_DS m = read(std::string("model_index 0 1\n") + c.line + "\n")[0];
          (void)conditional_expand_model_terms(m, 0, nullptr, stderr);
        },
        testing::ExitedWithCode(1), exact(c.message));
  }
}

// A multi normal term over a scalar attribute models its logarithm with the
// others; the global class holds the means of all four cases.
TEST_F(TermExpansionTest, MultiNormalTermTakesTheTransformedAttribute) {
  // The scalar is put first on purpose: its replacement must keep the position, since the means
  // are stored in the order of att_list.
  const model_DS m = read("model_index 0 2\nmulti_normal_cn 2 3 4\nignore 0 1 5\n")[0];
  ASSERT_EQ(m, conditional_expand_model_terms(m, 0, nullptr, nullptr));
  const term_DS t = m->terms[0];
  EXPECT_EQ((std::vector<float>{7.0f, 3.0f, 4.0f}), t->att_list);
  ASSERT_NE(nullptr, t->tparm);
  EXPECT_EQ(MN_CN, t->tparm->tppt);
  // The record points into the term's own vector and holds no copy. Anything that makes att_list
  // reallocate after expansion would leave this pointer dangling.
  EXPECT_EQ(t->att_list.data(), t->tparm->att_indices);
  const new_term_params* g = model_global_tparms(m)[0];
  // log(weight) over 10 .. 40: mean of the logs, a float of the double sum
  const double log_mean = (std::log(10.0) + std::log(20.0) + std::log(30.0) + std::log(40.0)) / 4;
  // About 3.097. The sum of logs is rounded on its way to float, so the comparison allows a few
  // units in the last place.
  EXPECT_FLOAT_EQ(static_cast<float>(log_mean), g->mn_cn.means[0]);
  // x3 is 1, 2, 3, 4 and x4 is 2, 3, 5, 4, so the sums 10 and 14 over four cases give 2.5 and 3.5,
  // both exact in float.
  EXPECT_EQ((std::vector<float>{2.5f, 3.5f}),
            (std::vector<float>{g->mn_cn.means[1], g->mn_cn.means[2]}));
}

// A term of one attribute, as every term of a default line is, ends the run
// with status 1.
TEST_F(TermExpansionDeathTest, MultiNormalTermOfOneAttributeIsRefused) {
  // Both texts have two definition lines to fit the fixed model_index line. Ignoring attribute 0
  // matters: colour is discrete, which the registry does not let multi_normal_cn take, so it would
  // be refused for its type and not for the size of the term.
  for (const char* line : {"multi_normal_cn 3\nignore 0 1 2 4 5", "ignore 0\nmulti_normal_cn default"}) {
    SCOPED_TRACE(line);
    EXPECT_EXIT(
        {
          const model_DS m = read(std::string("model_index 0 2\n") + line + "\n")[0];
          (void)conditional_expand_model_terms(m, 0, nullptr, nullptr);
        },
        testing::ExitedWithCode(1), exact("multi_normal_cn: attempt to apply to non-multiple set\n"));
  }
}

}  // namespace
