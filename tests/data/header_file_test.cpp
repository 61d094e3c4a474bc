// Tests of the header reader: directives, definitions, dummies for missing
// definitions, and every directive and definition error with its text.
#include "data/header_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/classification.h"
#include "data_fixture.h"

using namespace vandrel;
using vandrel_test::exact_regex;

namespace {

// Holds the databases that the header tests build by hand instead of through read_database.
// read_header drives the two header functions on a fresh database and records it in made_, so
// tests needn't free anything themselves unless they take a database out of made_.
class HeaderTest : public vandrel_test::DataTest {
 protected:
  void TearDown() override {
    // DataTest::TearDown frees databases found in G_db_list, and read_header registers none
    // itself, so the ones kept in made_ are freed here. This comes first because the base class
    // then resets the globals and ends the temporary directory's use.
    for (database_DS d : made_) free_database_DS(d);
    DataTest::TearDown();
  }
  // Reads the header text into a new database.
  database_DS read_header(const std::string& text, std::FILE* log = nullptr,
                          std::FILE* stream = nullptr) {
    database_DS d = create_database();
    made_.push_back(d);
    // The two define functions take no database argument; they fill the one this global points to,
    // so it must be set before either call. DataTest::TearDown sets it back to null.
    G_input_data_base = d;
    const std::string name = write_file("h.hd2", text);
    std::FILE* fp = std::fopen(name.c_str(), "r");
    // The order matters: both calls share fp, and the definitions are read from where the
    // directives ended. The number of attributes must also be known before a definition's index
    // can be checked against it.
    define_data_file_format(fp, log, stream);
    define_attribute_definitions(fp, name.c_str(), log, stream);
    std::fclose(fp);
    return d;
  }
  // In order of creation, which PredictionTakesOverTrainedStatisticsAndCodes relies on when it
  // removes an entry by position.
  std::vector<database_DS> made_;
};

using HeaderDeathTest = HeaderTest;

// Six directives are announced but four follow, so reading has to stop after unknown_token;
// otherwise the first definition line appended by the test would be taken for a directive. The '#'
// line between them does not count towards the four, or unknown_token would be the fifth and keep
// its default.
const char* const kDirectives =
    "; a comment line\n"
    "directives 6\n"  // at most 4 are read
    "number_of_attributes 3\n"
    "separator_char ','\n"
    "# another comment\n"
    "comment_char '%'\n"
    "unknown_token '*' rest of line dropped\n";

}  // namespace

TEST_F(HeaderTest, ReadsDirectivesAndDefinitionsInAnyOrder) {
  vandrel_test::CapturedStream log, screen;
  G_log_file_fp = log.fp();
  G_stream = screen.fp();
  // Attribute 2 comes before attribute 0, and the line that seems to define attribute 1 starts
  // with blanks. A definition is therefore placed by its number, not by its position, and
  // attribute 1 stays undefined.
  const std::string text = std::string(kDirectives) +
                           "2 real scalar \"gross weight\" rel_error 0.05 zero_point 1.5\n"
                           "  1 this line begins with a blank: a comment\n"
                           "0 discrete nominal colour range 4\n";
  database_DS d = read_header(text, log.fp(), screen.fp());
  EXPECT_EQ(d->n_atts, 3);
  EXPECT_EQ(d->input_n_atts, 3);
  EXPECT_EQ(d->separator_char, ',');
  EXPECT_EQ(d->comment_char, '%');
  EXPECT_EQ(d->unknown_token, '*');

  const att* colour = d->att_info[0];
  EXPECT_STREQ(colour->type, "discrete");
  EXPECT_EQ(colour->range, 4);
  ASSERT_NE(colour->d_statistics, nullptr);
  // The count table is sized from the range alone: range 4 gives four zero counts before any data
  // are read.
  EXPECT_EQ(colour->d_statistics->n_observed, 4);
  EXPECT_EQ(colour->d_statistics->observed, std::vector<int>(4, 0));
  EXPECT_EQ(colour->r_statistics, nullptr);

  const att* weight = d->att_info[2];
  EXPECT_STREQ(weight->dscrp, "gross weight");
  EXPECT_FLOAT_EQ(weight->zero_point, 1.5f);
  EXPECT_FLOAT_EQ(weight->rel_error, 0.05f);
  EXPECT_NE(weight->r_statistics, nullptr);

  // Attribute 1 has no definition: a dummy that says so.
  const att* missing = d->att_info[1];
  EXPECT_STREQ(missing->type, "dummy");
  EXPECT_STREQ(missing->sub_type, "nil");
  EXPECT_STREQ(missing->dscrp, "unspecified_attribute");
  EXPECT_EQ(missing->warnings_and_errors->unspecified_dummy_warning, "true");
  EXPECT_EQ(weight->warnings_and_errors->unspecified_dummy_warning, "");

  // The advisory counts definition lines read, so it says 2 although the database has 3
  // attributes: the dummy made for attribute 1 is not included. Log and screen each get the whole
  // text once.
  const std::string expected =
      "ADVISORY[2]: data_file_format settings:\n"
      "             separator_char = ',', comment_char = '%',\n"
      "             unknown_token='*'\n"
      "ADVISORY[2]: read 2 attribute defs from \n"
      "             " +
      path("h.hd2") + "\n";
  EXPECT_EQ(screen.text(), expected);
  EXPECT_EQ(log.text(), expected);
}

TEST_F(HeaderTest, DefaultsLaterDefinitionsAndParameterOrder) {
  vandrel_test::CapturedStream screen;
  G_stream = screen.fp();
  // No log stream: no settings advisory.
  database_DS d = read_header(
      "x 1\nnumber_of_attributes 4\n"
      "0 real location first error 0.5\n"
      "1 real scalar s zero_point -2 rel_error 0.1\n"
      "0 real location again error 0.25\n"
      "3 dummy none d3 extra items ignored\n");
  // Only number_of_attributes is given, so the separator, comment and unknown characters keep
  // their defaults.
  EXPECT_EQ(d->separator_char, ' ');
  EXPECT_EQ(d->comment_char, ';');
  EXPECT_EQ(d->unknown_token, '?');
  // The second line for attribute 0 replaces the first entirely, both description and error.
  EXPECT_STREQ(d->att_info[0]->dscrp, "again");
  EXPECT_FLOAT_EQ(d->att_info[0]->error, 0.25f);
  // The parameters are matched by name: rel_error follows zero_point here, the reverse of the
  // order in the previous test.
  EXPECT_FLOAT_EQ(d->att_info[1]->zero_point, -2.0f);
  EXPECT_FLOAT_EQ(d->att_info[1]->rel_error, 0.1f);
  EXPECT_STREQ(d->att_info[2]->dscrp, "unspecified_attribute");
  EXPECT_STREQ(d->att_info[3]->sub_type, "none");
  // Four is again the number of definition lines, 0, 1, 0 and 3: the repeated attribute 0 counts
  // twice, and attribute 2, which has no line, not at all.
  EXPECT_EQ(screen.text(),
            "ADVISORY[2]: read 4 attribute defs from \n             " + path("h.hd2") + "\n");
}

// Forty is the longest description accepted; DirectiveErrorsEndTheRunAtOnce shows that 41
// characters end the run.
TEST_F(HeaderTest, DescriptionOfFortyCharactersIsAccepted) {
  const std::string forty(40, 'd');
  database_DS d = read_header("x 1\nnumber_of_attributes 1\n0 dummy nil " + forty + "\n");
  EXPECT_EQ(d->att_info[0]->dscrp, forty);
}

TEST_F(HeaderTest, PredictionTakesOverTrainedStatisticsAndCodes) {
  database_DS trained = read_header(
      "x 1\nnumber_of_attributes 2\n0 real location r error 1\n1 discrete nominal c range 2\n");
  // Values that reading a header alone would not give, so finding them in the second database
  // shows that they came from the trained one.
  trained->att_info[0]->r_statistics->mean = 7.0f;
  trained->att_info[0]->missing = 1;
  trained->att_info[1]->translations = {"red", "blue"};
  classification training;
  training.database = trained;
  // Both globals are set only after the trained header has been read, so that the first read is an
  // ordinary one and the second takes the prediction path.
  G_training_clsf = &training;
  G_prediction_p = 1;
  database_DS test = read_header(
      "x 1\nnumber_of_attributes 2\n0 real location r error 1\n1 discrete nominal c range 2\n");
  // This compares pointers: the statistics are shared, not copied. The missing count and the
  // translations below are compared by value.
  EXPECT_EQ(test->att_info[0]->r_statistics, trained->att_info[0]->r_statistics);
  EXPECT_EQ(test->att_info[0]->missing, 1);
  EXPECT_EQ(test->att_info[1]->translations, trained->att_info[1]->translations);
  // Freeing the test database leaves the borrowed statistics to their owner.
  free_database_DS(test);
  // The test database is the second entry, after the trained one. It has just been freed, so
  // leaving it in made_ would make TearDown free it again.
  made_.erase(made_.begin() + 1);
  EXPECT_FLOAT_EQ(trained->att_info[0]->r_statistics->mean, 7.0f);
}

TEST_F(HeaderDeathTest, DirectiveErrorsEndTheRunAtOnce) {
  const struct {
    const char* header;
    const char* message;
  } cases[] = {
      {"x 2\nnumber_of_attributes 2\nseparater_char ','\n",
       "ERROR[2]: invalid data file format definition name: separater_char\n"},
      {"x 1\nseparator_char ' '\n0 dummy nil d\n",
       "ERROR[2]: the number of attributes 0 should be a positive integer.\n"},
      {"x 1\nnumber_of_attributes -3\n",
       "ERROR[2]: the number of attributes -3 should be a positive integer.\n"},
      // A table of that size would be built before the data are read.
      {"x 1\nnumber_of_attributes 100001\n",
       "ERROR[2]: the number of attributes 100001 is more than 100000, the most this program "
       "holds.\n"},
      {"x 1\nnumber_of_attributes 2147483647\n",
       "ERROR[2]: the number of attributes 2147483647 is more than 100000, the most this program "
       "holds.\n"},
      {"x 1\nnumber_of_attributes 1\n0 dummy nil 12345678901234567890123456789012345678901\n",
       "ERROR[2]: length of attribute[ 0] description "
       "12345678901234567890123456789012345678901\n"
       "          is longer than 40 characters\n"},
  };
  // Each read runs in a child process that is expected to exit with code 1, so the parent's
  // globals and made_ are untouched between cases. The pattern is not anchored, so it only has to
  // occur somewhere in what the child writes to stderr.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EXIT((void)read_header(c.header), ::testing::ExitedWithCode(1), exact_regex(c.message));
  }
}

TEST_F(HeaderDeathTest, EveryDefinitionLineIsCheckedBeforeTheRunEnds) {
  const std::string header =
      "x 1\nnumber_of_attributes 15\n"
      "0 real\n"
      "1 discrete nominal d1 rnge 3\n"
      "2 discrete nominal d2 range x\n"
      "3 discrete nominal d3 range -1\n"
      "4 real scalar r4 zp 0 rel_error 0.1\n"
      "5 real scalar r5 zero_point 0 rel 0.1\n"
      "6 real scalar r6 zero_point a rel_error b\n"
      "7 real location r7 err 1\n"
      "8 real location r8 error 1,5\n"
      "9 dummy other d9\n"
      "10 discrete ordinal d10 range 2\n"
      "x1 dummy nil d\n"
      "15 dummy nil d\n"
      // Its record is not made after the earlier errors, so its overlong
      // description does not end the run before the next line is checked.
      "12 dummy nil " + std::string(41, 'n') + "\n"
      "13 real location r13 error z\n";
  // Fifteen lines give fifteen messages, but not one each: attribute 6 has two bad values and
  // gives two, while the line for attribute 12 gives none. In "expecting integer attribute index"
  // the number is how many definition lines came before: eleven precede x1, twelve precede 15. The
  // latter is refused because 15 attributes are numbered 0 to 14.
  const std::string messages =
      "ERROR[2]: expected at least 4 items: \n"
      "          <att_num> <att_type> <att_sub_type> <att_description> \n"
      "          read 2: 0 real \n"
      "ERROR[2]: expected parameter range, got rnge \n"
      "          for attribute[ 1] d1\n"
      "ERROR[2]: value of parameter range read, x, was not an integer\n"
      "          for attribute[ 2] d2\n"
      "ERROR[2]: value of parameter range read, -1, was below 0\n"
      "          for attribute[ 3] d3\n"
      "ERROR[2]: expected parameter zero_point, got zp and rel_error\n"
      "          for attribute[ 4] r4\n"
      "ERROR[2]: expected parameter rel_error, got zero_point and rel\n"
      "          for attribute[ 5] r5\n"
      "ERROR[2]: value of parameter zero_point read, a, was not a float\n"
      "          for attribute[ 6] r6\n"
      "ERROR[2]: value of parameter rel_error read, b, was not a float\n"
      "          for attribute[ 6] r6\n"
      "ERROR[2]: expected parameter error, got err \n"
      "          for attribute[ 7] r7\n"
      "ERROR[2]: value of parameter error read, 1,5, was not a float\n"
      "          for attribute[ 8] r8\n"
      "ERROR[2]: expected sub_type nil or none, got other\n"
      "          for attribute[ 9] d9\n"
      "ERROR[2]: unknown type/sub_type = discrete/ordinal\n"
      "          for attribute[10] d10\n"
      "ERROR[2]: expecting integer attribute index 11, read x1\n"
      "ERROR[2]: expecting integer attribute index 12, read 15\n"
      "ERROR[2]: value of parameter error read, z, was not a float\n"
      "          for attribute[13] r13\n";
  // The whole text, in order: a bad attribute number does not stop the reading.
  EXPECT_EXIT((void)read_header(header), ::testing::ExitedWithCode(1),
              "^" + exact_regex(messages) + "$");
}

// A discrete range sizes the count table now and three vectors in every
// class later: a million values are held, one more is refused.
TEST_F(HeaderDeathTest, DiscreteRangeBeyondAMillionIsRefused) {
  const database_DS d = read_header("x 1\nnumber_of_attributes 1\n0 discrete nominal c range 1000000\n");
  EXPECT_EQ(1000000, d->att_info[0]->range);
  EXPECT_EQ(1000000u, d->att_info[0]->d_statistics->observed.size());
  // One above the limit, and the largest 32-bit int. The latter still reads as an integer, so it
  // gets the message about the limit and not the one about a non-integer.
  for (const char* range : {"1000001", "2147483647"}) {
    SCOPED_TRACE(range);
    EXPECT_EXIT((void)read_header(std::string("x 1\nnumber_of_attributes 1\n0 discrete nominal c range ") +
                                  range + "\n"),
                ::testing::ExitedWithCode(1),
                exact_regex(std::string("ERROR[2]: value of parameter range read, ") + range +
                            ", was above 1000000\n          for attribute[ 0] c\n"));
  }
}

// The declared ranges together are held to ten million values: ten of the
// largest are held, an eleventh is refused once, naming where the sum went
// over, and a line that redefines an attribute replaces its range in the sum.
TEST_F(HeaderDeathTest, DiscreteRangesBeyondTenMillionTogetherAreRefused) {
  // n_atts attributes, the first n_big of range 1000000, then a line that
  // defines attribute 0 again with range 2.
  const auto header = [](int n_atts, int n_big) {
    std::string text = "x 1\nnumber_of_attributes " + std::to_string(n_atts) + "\n";
    for (int i = 0; i < n_big; ++i) {
      text += std::to_string(i) + " discrete nominal c" + std::to_string(i) + " range 1000000\n";
    }
    return text + "0 discrete nominal d range 2\n";
  };
  // Ten, then the first replaced: 9000002 values.
  const database_DS d = read_header(header(11, 10));
  // The sum was 10 x 1000000 = 10000000, exactly the limit; the last line takes off 1000000 and
  // adds 2. Without the subtraction it would be 10000002 and the read would be refused.
  EXPECT_EQ(2, d->att_info[0]->range);
  EXPECT_EQ(1000000, d->att_info[9]->range);
  // The sum first passes the limit at c10, the eleventh attribute, with 11000000. Attribute c11
  // takes it further over, yet the anchored pattern allows only the one message.
  EXPECT_EXIT((void)read_header(header(13, 12)), ::testing::ExitedWithCode(1),
              "^" + exact_regex("ERROR[2]: the ranges of the discrete attributes up to "
                                "attribute[10] c10\n"
                                "          add up to 11000000 values, more than 10000000, the "
                                "most this program holds\n") +
                  "$");
}

// The parameters are stored as floats: a value beyond single precision would
// become an infinity, so it is not a float; the largest float is one.
TEST_F(HeaderDeathTest, FloatParametersBeyondSinglePrecisionAreNotFloats) {
  // The largest float is about 3.4028235e38. So 1e39, -1e39 and 3.5e38 are out of range, though a
  // double would hold them, while 3.4028234e38 still fits.
  const std::string header =
      "x 1\nnumber_of_attributes 4\n"
      "0 real scalar r0 zero_point 1e39 rel_error 0.1\n"
      "1 real scalar r1 rel_error -1e39 zero_point 0\n"
      "2 real location r2 error 3.5e38\n"
      "3 real location r3 error 3.4028234e38\n";
  const std::string messages =
      "ERROR[2]: value of parameter zero_point read, 1e39, was not a float\n"
      "          for attribute[ 0] r0\n"
      "ERROR[2]: value of parameter rel_error read, -1e39, was not a float\n"
      "          for attribute[ 1] r1\n"
      "ERROR[2]: value of parameter error read, 3.5e38, was not a float\n"
      "          for attribute[ 2] r2\n";
  // The anchors make this a check on r3 too: a message about its value would follow the three
  // expected ones and break the match.
  EXPECT_EXIT((void)read_header(header), ::testing::ExitedWithCode(1),
              "^" + exact_regex(messages) + "$");
}
