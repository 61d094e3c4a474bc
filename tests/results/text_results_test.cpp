// tests/results/text_results_test.cpp -- the text form of classification
// sequences: the exact layout (a checked-in file), write-read-write round
// trips, the sharing of records read back, and the reader's refusals of
// files cut short, of wrong versions and of wrong block indices.
#include "results/text_results.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "clsf_fixture.h"
#include "frame/globals.h"
#include "prefix_reads.h"
#include "results/results_io.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::built_clsfs;
using vandrel_test::text_of;

namespace {

const int ALL[] = {END_OF_INT_LIST};

// The text written to a stream by fn.
template <class Fn>
std::string written(Fn fn) {
  vandrel_test::CapturedStream out;
  fn(out.fp());
  return out.text();
}

using vandrel_test::stream_of;

std::vector<clsf_DS> read_text(const std::string& text) {
  std::FILE* fp = stream_of(text);
  std::vector<clsf_DS> seq = read_clsf_seq(fp, "/tmp/test.res", 0, 0, 0, ALL);
  std::fclose(fp);
  return seq;
}

// One edit of a written file and the message its reader must stop with.
struct text_edit {
  const char* from;
  const char* to;
  const char* message;
};

// Each edit, made alone on text at the first place of its from text, makes
// the reader end abnormally with its message.
void expect_each_edit_refused(const std::string& text, const std::vector<text_edit>& edits) {
  for (const text_edit& e : edits) {
    SCOPED_TRACE(e.to);
    std::string bad = text;
    const std::size_t at = bad.find(e.from);
    ASSERT_NE(std::string::npos, at);
    bad.replace(at, std::string(e.from).size(), e.to);
    EXPECT_DEATH((void)read_text(bad), e.message);
  }
}

// The first line where two texts differ, for a readable failure.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (int n = 1;; n++) {
    const bool ge = static_cast<bool>(std::getline(e, le));
    const bool ga = static_cast<bool>(std::getline(a, la));
    if (!ge && !ga) return "texts equal";
    if (le != la || ge != ga) {
      return "line " + std::to_string(n) + ": expected \"" + (ge ? le : "<end>") + "\", got \"" +
             (ga ? la : "<end>") + "\"";
    }
  }
}

class TextResultsTest : public ::testing::Test {
 private:
  vandrel_test::QuietStreams quiet_;
};

using TextResultsDeathTest = TextResultsTest;

}  // namespace

TEST(TextResultsVectors, LayoutOfVectorsAndMatrices) {
  const std::vector<float> v = {1.0f, 2.5f, -0.125f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f};
  EXPECT_EQ("", written([&](std::FILE* fp) { write_vector_float(v.data(), 0, fp); }));
  EXPECT_EQ("1.0000000e+00 2.5000000e+00 -1.2500000e-01 \n",
            written([&](std::FILE* fp) { write_vector_float(v.data(), 3, fp); }));
  // Ten values fill one line; the eleventh opens a second.
  const std::string ten = written([&](std::FILE* fp) { write_vector_float(v.data(), 10, fp); });
  EXPECT_EQ(ten.find('\n'), ten.size() - 1);
  const std::string eleven = written([&](std::FILE* fp) { write_vector_float(v.data(), 11, fp); });
  EXPECT_EQ(ten.substr(0, ten.size() - 1) + "\n1.1000000e+01 \n", eleven);

  const float_matrix m = {{1.0f, 2.0f}, {3.0f, 4.0f}};
  EXPECT_EQ("row 0\n1.0000000e+00 2.0000000e+00 \nrow 1\n3.0000000e+00 4.0000000e+00 \n",
            written([&](std::FILE* fp) { write_matrix_float(m, 2, 2, fp); }));
  EXPECT_EQ("", written([&](std::FILE* fp) { write_matrix_float(m, 0, 2, fp); }));
  const std::vector<std::vector<int>> mi = {{1, 2}, {3, 4}};
  EXPECT_EQ("row 0\n1 2 \nrow 1\n3 4 \n",
            written([&](std::FILE* fp) { write_matrix_integer(mi, 2, 2, fp); }));
}

TEST(TextResultsVectors, ReadersFollowTokensNotLineBreaks) {
  std::FILE* fp = stream_of(
      "1.5e+00\n 2.5e+00 3.5e+00\n\nrow 0 1 2 row 7\n3\n4\nrow 0\n5 6 \nrow 1\n7 8 \nafter\n");
  std::vector<float> v(3, 0.0f);
  float_matrix m(2, std::vector<float>(2, 0.0f));
  std::vector<std::vector<int>> mi(2, std::vector<int>(2, 0));
  read_vector_float(v.data(), 3, fp);
  read_matrix_float(&m, 2, 2, fp);
  read_matrix_integer(&mi, 2, 2, fp);
  EXPECT_EQ((std::vector<float>{1.5f, 2.5f, 3.5f}), v);
  EXPECT_EQ((float_matrix{{1.0f, 2.0f}, {3.0f, 4.0f}}), m);  // row numbers are not compared
  EXPECT_EQ((std::vector<std::vector<int>>{{5, 6}, {7, 8}}), mi);
  char word[16] = {};
  ASSERT_EQ(1, std::fscanf(fp, "%15s", word));
  EXPECT_STREQ("after", word);
  std::fclose(fp);
}

// The whole layout of a tiny sequence, checked in and reviewed line by line.
TEST_F(TextResultsTest, TinySequenceMatchesCheckedInLayout) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  const std::string actual = text_of(tiny.seq);
  const std::string expected =
      vandrel_test::read_file(std::string(VANDREL_SOURCE_DIR) + "/tests/results/tiny_clsf.res");
  EXPECT_EQ(expected, actual) << first_difference(expected, actual);
  tiny.release();
}

TEST_F(TextResultsTest, RoundTripKeepsEveryStoredField) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const std::string first = text_of(rich.seq);
  std::vector<clsf_DS> back = read_text(first);
  ASSERT_EQ(2u, back.size());
  // Printed again, the records read back give the same text: every stored
  // field is equal to the original within the printed precision.
  const std::string second = text_of(back);
  EXPECT_EQ(first, second) << first_difference(first, second);

  // What the text cannot show: texts kept whole, sharing, compressed form.
  const database* db = back[0]->database;
  EXPECT_EQ(rich.db->data_file, db->data_file);  // two names of 125 characters on one line
  EXPECT_EQ(rich.db->header_file, db->header_file);
  EXPECT_EQ(1, db->compressed_p);
  EXPECT_EQ(rich.db->att_info[2]->warnings_and_errors->model_expander_errors,
            db->att_info[2]->warnings_and_errors->model_expander_errors);
  EXPECT_EQ(rich.db->att_info[1]->warnings_and_errors->model_expander_warnings,
            db->att_info[1]->warnings_and_errors->model_expander_warnings);
  EXPECT_EQ("true", db->att_info[2]->warnings_and_errors->single_valued_warning);
  EXPECT_EQ("", db->att_info[2]->warnings_and_errors->unspecified_dummy_warning);
  EXPECT_EQ((std::vector<int>{1}), db->att_info[6]->props[0].int_values);
  EXPECT_STREQ("shape of the leaf", db->att_info[0]->dscrp);
  EXPECT_EQ(nullptr, db->att_info[5]->r_statistics);
  EXPECT_EQ(nullptr, db->att_info[5]->d_statistics);

  EXPECT_EQ(back[0]->database, back[1]->database);
  EXPECT_EQ(back[0]->models, back[1]->models);
  ASSERT_EQ(1u, back[0]->models.size());
  const model* m = back[0]->models[0];
  EXPECT_EQ(1, m->compressed_p);
  EXPECT_EQ(db, m->database);
  EXPECT_EQ(1, m->file_index);
  EXPECT_STREQ("MODEL-3", m->id);
  EXPECT_EQ(rich.models[0]->model_file, m->model_file);
  EXPECT_EQ(rich.db->n_data, m->n_data);
  EXPECT_TRUE(m->terms.empty());
  for (const clsf_DS c : back) {
    for (const class_record* cl : c->classes) {
      EXPECT_EQ(m, cl->model);
      EXPECT_EQ(std::vector<float>(25, 0.0f), cl->wts);
      for (const new_term_params* t : cl->tparms) EXPECT_EQ(nullptr, t->att_indices);
    }
  }
  const mn_cn_param& mn = back[0]->classes[2]->tparms[3]->mn_cn;
  EXPECT_EQ(float_matrix(2, std::vector<float>(2, 0.0f)), mn.temp_m);
  EXPECT_EQ(std::vector<float>(2, 0.0f), mn.values);
  free_clsf_seq(&back);
  rich.release();
}

// A value text with blanks ("male single") reads back whole, not as its
// first word, and so does one of 40 characters; one-word texts read as
// before.
TEST_F(TextResultsTest, TranslationsWithBlanksReadBackWhole) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const std::vector<std::string> texts = {"round", "long and  thin", std::string(19, 'x') + " " +
                                                                         std::string(20, 'y')};
  rich.db->att_info[0]->translations = texts;
  std::vector<clsf_DS> back = read_text(text_of(rich.seq));
  EXPECT_EQ(texts, back[0]->database->att_info[0]->translations);
  free_clsf_seq(&back);
  rich.release();
}

TEST_F(TextResultsTest, IntPropertyWritesItsValueNotAnAddress) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const std::string text = text_of(rich.seq);
  EXPECT_NE(std::string::npos, text.find("\nsource int 1\nsource_sub_type str scalar\n"));
  EXPECT_NE(std::string::npos, text.find("\nzero_point flt 0.125000\nlog_transform int 6\n"));
  rich.release();
}

TEST_F(TextResultsTest, ExpanderTextsTakeOneLineEach) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const std::string text = text_of(rich.seq);
  EXPECT_NE(std::string::npos,
            text.find("\nNULL true 0 2\n          single_normal_cn is faulty due to large "
                      "error-to-range\\n          ratio on sigma priors.\\n\na path "
                      "C:\\\\data\\\\n stays as it is\\n\nrel_error, error, missing\n"))
      << text;
  rich.release();
}

// Reading results while a test file is classified: the attributes read back
// keep their own statistics and leave the trained classification's alone.
TEST_F(TextResultsTest, ReadingDuringPredictionLeavesTrainedStatisticsAlone) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const std::string text = text_of(rich.seq);
  G_prediction_p = 1;
  G_training_clsf = tiny.seq[0];
  std::vector<clsf_DS> back = read_text(text);
  G_prediction_p = 0;
  G_training_clsf = nullptr;
  const att* trained = tiny.db->att_info[1];
  const att* read = back[0]->database->att_info[1];
  EXPECT_FLOAT_EQ(3.2f, trained->r_statistics->mean);
  EXPECT_EQ(1, read->r_statistics_owned_p);
  EXPECT_NE(trained->r_statistics, read->r_statistics);
  EXPECT_EQ(text, text_of(back));
  free_clsf_seq(&back);
  rich.release();
  tiny.release();
}

TEST_F(TextResultsTest, VersionOneIsAccepted) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  std::string text = text_of(tiny.seq);
  text.replace(text.find("vd_version 2.7"), 14, "vd_version 1");
  std::vector<clsf_DS> back = read_text(text);
  EXPECT_EQ(2u, back.size());
  free_clsf_seq(&back);
  tiny.release();
}

// A version whose whole part is no int (2e99 once reached a conversion
// with no result) is refused like a word.
TEST_F(TextResultsDeathTest, RefusesVersionsBelowOneAndWords) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  const std::string text = text_of(tiny.seq);
  const std::string version = "vd_version 2.7";
  const char* const refused[] = {"vd_version 0.9", "vd_version two", "vd_version", "version 2.7",
                                 "vd_version 2.11111e+99", "vd_version 2147483648", "vd_version nan"};
  for (const char* line : refused) {
    SCOPED_TRACE(line);
    std::string bad = text;
    bad.replace(bad.find(version), version.size(), line);
    EXPECT_DEATH((void)read_text(bad), "ERROR: expecting \"RESULT1:vd_version n.n\", found \"");
  }
  EXPECT_DEATH((void)read_text("# only a comment\n"),
               "ERROR: expecting \"RESULT1:vd_version n.n\", found \"\" ");
  tiny.release();
}

TEST_F(TextResultsDeathTest, RefusesWrongBlockIndices) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  const std::string text = text_of(tiny.seq);
  const std::vector<text_edit> cases = {
      {"\nclsf_DS 1\n", "\nclsf_DS 2\n", "ERROR: expecting clsf_DS index 1, found \"clsf_DS 2\""},
      {"\nclsf_DS 0\n", "\nclsf_DS x\n", "ERROR: expecting clsf_DS index 0, found \"clsf_DS x\""},
      {"\natt_DS 1\n", "\natt_DS 0\n",
       "ERROR: expecting \"att_DS\" and n_att = 1, found \"att_DS 0\""},
      {"\nmodel_DS 0\n", "\nmodel_DS 1\n",
       "ERROR: expecting \"model_DS\" and model_index = 0, found \"model_DS 1\""},
      {"\nclass_DS 1\n", "\nclass_DS 3\n",
       "ERROR: expecting \"class_DS\" and n_class = 1, found \"class_DS 3\""},
      {"\ntparm_DS 1\n", "\ntparm_DS 0\n",
       "ERROR: expecting \"tparm_DS\" and n_parm = 1, found \"tparm_DS 0\""},
      {"\nmodel_DS_ptr 0\nclass_DS 1\n", "\nmodel_DS_ptr 4\nclass_DS 1\n",
       "ERROR: class_DS 0 names model file_index 4"},
      {"\n0 6\n1 4\n", "\n0 6\n0 4\n", "ERROR: expecting observed\\[1\\], found \"0 4\""},
      {"\nval_probs\n", "\nval_prob\n", "read_sm_params expected \"val_probs\", read \"val_prob\""},
      {"\n2 5 sm_params\n", "\n2 3 sm_params\n",
       "read_mm_s_params not converted from write_mm_s_params"},
      {"\n2 5 sm_params\n", "\n2 9 sm_params\n",
       "read_tparms_DS: unknown type of ENUM MODEL_TYPES =9"},
      {"\ndatabase_DS_ptr\n", "\ndatabase_DS\n",
       "ERROR: expecting \"database_DS_ptr\", found \"database_DS\""},
      {"\"length\" \n", "\"length\" extra\n", "ERROR: expecting type, subtype and \"dscrp\""},
  };
  expect_each_edit_refused(text, cases);
  tiny.release();
}

// A count that sizes storage is refused when the rest of the file cannot
// hold the entries it counts (each takes a byte at least; an MN_CN record
// holds n_atts squared values), a class claims more weights than the
// database has cases, or a multinomial's range is not the length of its
// vectors, before anything is allocated or read past.
TEST_F(TextResultsDeathTest, RefusesCountsThatDisagreeWithTheFile) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  const std::string text = text_of(tiny.seq);
  const std::vector<text_edit> cases = {
      {"\n10 2 2\n", "\n10 2000000000 2\n", "ERROR: expecting n_atts of at most [0-9]+, the bytes "
                                             "left in the file, found 2000000000\n"},
      {"\n2 2\n0 6\n", "\n2000000000 2\n0 6\n",
       "ERROR: expecting a range of at most [0-9]+, the bytes left in the file, found 2000000000"},
      {"\n0 2 0.000000 2\n", "\n0 2 0.000000 2000000000\n",
       "ERROR: expecting n_trans of at most [0-9]+, the bytes left in the file, found 2000000000"},
      {"\nNULL NULL 0 0\n", "\nNULL NULL 2000000000 0\n",
       "ERROR: expecting num_expander_warnings of at most [0-9]+, the bytes left in the file, "
       "found 2000000000"},
      {"\nNULL NULL 0 0\n", "\nNULL NULL 0 2000000000\n",
       "ERROR: expecting num_expander_errors of at most [0-9]+, the bytes left in the file, "
       "found 2000000000"},
      {"\n2 5 sm_params\n", "\n2000000000 5 sm_params\n",
       "ERROR: expecting n_atts of at most [0-9]+, the bytes left in the file, found 2000000000"},
      // 300 values fit in what is left, 300 by 300 do not.
      {"\n1 7 sn_cn_params\n", "\n300 4 mn_cn_params\n",
       "ERROR: expecting n_atts of at most [0-9]+, the bytes left in the file, found 300\n"},
      // The weights are not stored: their count is bounded by the cases.
      {"\nnum_wts\n10\n", "\nnum_wts\n2000000000\n",
       "ERROR: expecting num_wts of 0 to 10, the cases of the database, found 2000000000\n"},
      {"\nnum_wts\n10\n", "\nnum_wts\n11\n",
       "ERROR: expecting num_wts of 0 to 10, the cases of the database, found 11\n"},
      {"\nnum_wts\n10\n", "\nnum_wts\n-1\n",
       "ERROR: expecting num_wts of 0 to 10, the cases of the database, found -1\n"},
      // A multinomial's range is the length of its value vectors.
      {"\n-1.0000000e+00 2 1.0000000e+00", "\n-1.0000000e+00 3 1.0000000e+00",
       "ERROR: expecting sm_params range 2, found \"-1.0000000e\\+00 3 1.0000000e\\+00"},
  };
  expect_each_edit_refused(text, cases);
  tiny.release();
}

// A file cut short in the last lines of its last classification, where no
// keyword follows, is refused rather than read with a zeroed checkpoint.
TEST_F(TextResultsDeathTest, RefusesFileCutInItsLastCheckpointLine) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  const std::string text = text_of(tiny.seq);
  const std::string label = "accumulated_try_time, current_try_j_in, current_cycle\n";
  const std::size_t label_at = text.rfind(label);
  ASSERT_NE(std::string::npos, label_at);
  const std::size_t values_at = label_at + label.size();
  ASSERT_EQ('\n', text.back());
  const std::size_t cuts[] = {label_at, label_at + 5, values_at, values_at + 1, text.size() - 1};
  for (const std::size_t n : cuts) {
    SCOPED_TRACE(text.substr(0, n).substr(label_at));
    EXPECT_DEATH((void)read_text(text.substr(0, n)),
                 "ERROR: expecting the checkpoint line of clsf_DS 1, found \".*\" and the end of "
                 "the file\n");
  }
  std::vector<clsf_DS> whole = read_text(text);
  EXPECT_EQ(2u, whole.size());
  free_clsf_seq(&whole);
  tiny.release();
}

// A record that breaks its family's rules would give every later trial an
// infinite or NaN score: a zero spread of the mean prior, a probability too
// large for a float (read as an infinity).
TEST_F(TextResultsDeathTest, RefusesTermParametersThatBreakTheirRules) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  const std::string text = text_of(tiny.seq);
  const std::vector<text_edit> cases = {
      {"\n 2.5000000e-01 3.2000000e+00 2.2500000e+00\n", "\n 2.5000000e-01 3.2000000e+00 0\n",
       "ERROR: expecting prior_mean_sigma finite and above 0 in tparm_DS 1 of class_DS 0, "
       "found 0.0000000e\\+00\n"},
      {"\n3.3333334e-01 6.6666669e-01 \n", "\n3.3333334e-01 3.5e38 \n",
       "ERROR: expecting val_probs\\[1\\] finite and 0 or more in tparm_DS 0 of class_DS 0, "
       "found inf\n"},
  };
  expect_each_edit_refused(text, cases);
  tiny.release();
}

// The bound on a classification's class count divides its cases by
// min_class_wt: a negative or non-finite weight is refused.
TEST_F(TextResultsDeathTest, RefusesAMinClassWeightBelowZeroOrNotFinite) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  const std::string text = text_of(tiny.seq);
  const std::vector<text_edit> cases = {
      {"min_class_wt\n", "min_class_wt\n-",
       "ERROR: expecting min_class_wt finite and 0 or more in clsf_DS 0, found \"-"},
      {"min_class_wt\n", "min_class_wt\nnan ",
       "ERROR: expecting min_class_wt finite and 0 or more in clsf_DS 0, found \"nan "},
      {"min_class_wt\n", "min_class_wt\n1e39 ",
       "ERROR: expecting min_class_wt finite and 0 or more in clsf_DS 0, found \"1e39 "},
  };
  expect_each_edit_refused(text, cases);
  tiny.release();
}

// The checkpoint counts a continued trial goes on from: a negative one would
// run the trial for as many cycles as its magnitude, one beyond an int
// cannot be carried; the largest int is read as it is.
TEST_F(TextResultsDeathTest, CheckpointCountsAreIntsOfZeroOrMore) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  const std::string text = text_of(tiny.seq);
  const std::vector<text_edit> cases = {
      {"\n12 3 40\n", "\n12 3 -2147483648\n",
       "ERROR: expecting current_cycle of 0 or more, found -2147483648\n"},
      {"\n12 3 40\n", "\n-1 3 40\n",
       "ERROR: expecting accumulated_try_time of 0 or more, found -1\n"},
      {"\n12 3 40\n", "\n12 -3 40\n", "ERROR: expecting current_try_j_in of 0 or more, found -3\n"},
      {"\n12 3 40\n", "\n12 3 2147483648\n",
       "ERROR: expecting current_cycle of 0 to 2147483647, found 2147483648\n"},
      {"\n12 3 40\n", "\n99999999999999999999 3 40\n",
       "ERROR: expecting accumulated_try_time of 0 to 2147483647, found 99999999999999999999\n"},
  };
  expect_each_edit_refused(text, cases);

  std::string largest = text;
  largest.replace(largest.find("\n12 3 40\n"), 9, "\n2147483647 3 2147483647\n");
  std::vector<clsf_DS> seq = read_text(largest);
  ASSERT_EQ(2u, seq.size());
  EXPECT_EQ(2147483647, seq[1]->checkpoint->accumulated_try_time);
  EXPECT_EQ(3, seq[1]->checkpoint->current_try_j_in);
  EXPECT_EQ(2147483647, seq[1]->checkpoint->current_cycle);
  free_clsf_seq(&seq);
  tiny.release();
}

// Every prefix of a valid file ends in one of the reader's documented
// errors (an abnormal end with its message) or a clean stop; never a crash
// or a hang.
namespace {

const std::vector<std::string> kTextReaderMessages = {
    "ERROR: expecting ",           "read_sm_params expected ",
    "read_mn_cn_params expected ", "property list type ",
    "\nERROR: att_info->type ",    "\n read_tparms_DS: unknown type of ENUM MODEL_TYPES ="};

std::vector<clsf_DS> read_prefix(std::FILE* fp) {
  return read_clsf_seq(fp, "/tmp/prefix.res", 0, 0, 0, ALL);
}

}  // namespace

TEST_F(TextResultsTest, EveryPrefixOfTinyFileEndsCleanlyOrRefused) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  const std::string text = text_of(tiny.seq);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n < text.size(); n++) lengths.push_back(n);
  const vandrel_test::prefix_outcome outcome =
      vandrel_test::read_prefixes_in_child(text, lengths, read_prefix, kTextReaderMessages);
  EXPECT_EQ("", outcome.other);
  EXPECT_GT(outcome.refused, 0);
  EXPECT_GT(outcome.clean, 0);
  tiny.release();
}

// The rich file holds every family, a dummy and properties; its prefixes are
// cut at every line end and in the middle of every line.
TEST_F(TextResultsTest, PrefixesOfRichFileEndCleanlyOrRefused) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const std::string text = text_of(rich.seq);
  std::vector<std::size_t> lengths;
  std::size_t line_start = 0;
  for (std::size_t n = 0; n < text.size(); n++) {
    if (text[n] != '\n') continue;
    lengths.push_back((line_start + n) / 2);
    lengths.push_back(n + 1);
    line_start = n + 1;
  }
  const vandrel_test::prefix_outcome outcome =
      vandrel_test::read_prefixes_in_child(text, lengths, read_prefix, kTextReaderMessages);
  EXPECT_EQ("", outcome.other);
  EXPECT_GT(outcome.refused, 0);
  rich.release();
}

TEST_F(TextResultsDeathTest, WriterRefusesUnknownAttributeType) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  std::snprintf(tiny.db->att_info[1]->type, SHORT_STR_LEN, "%s", "real_and_error");
  EXPECT_EXIT((void)text_of(tiny.seq), ::testing::ExitedWithCode(1),
              "ERROR: att_info->type real_and_error not handled");
  tiny.release();
}
