// tests/model/transforms_test.cpp -- the log transform of a real attribute:
// derived values and error, the zero point and its adjustments, the links
// between source and derived attribute, reuse, and the refusals.
#include "model/transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "core/classification.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/globals.h"
#include "model/properties.h"
#include "model_world.h"
#include "terms/numeric.h"

using namespace vandrel;
using vandrel_test::att_spec;
using vandrel_test::CapturedStream;
using vandrel_test::exact;

namespace {

// Rounds a double result as the stored floats are rounded, so that most checks below can ask for
// exact equality.
[[nodiscard]] float f32(double x) { return static_cast<float>(x); }

class TransformTest : public vandrel_test::ModelWorld {
 protected:
  // Attribute 0: real scalar with the given values, zero point and errors;
  // attribute 1: discrete.
  database_DS scalar_db(const std::vector<float>& values, float zero_point, float error,
                        float rel_error) {
    // The second column alternates 0 and 1, so the discrete attribute takes both of its two values
    // once there are two rows.
    std::vector<std::vector<float>> rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
      rows.push_back({values[i], static_cast<float>(i % 2)});
    }
    return make_database({{"real", "scalar", "size", 0, error, zero_point, rel_error},
                          {"discrete", "nominal", "kind", 2}},
                         rows);
  }
  // Passes the address of its own parameter as a list of one attribute. The result is the index of
  // the derived attribute, 2 on a new scalar_db, where 0 and 1 are taken.
  int log_of(database_DS d, int att_index, std::FILE* stream = nullptr) {
    return find_transform(d, "log_transform", &att_index, 1, nullptr, stream);
  }
};

using TransformDeathTest = TransformTest;

TEST_F(TransformTest, LogOfOneToHundredWithAbsoluteError) {
  std::vector<float> values;
  for (int v = 1; v <= 100; ++v) values.push_back(static_cast<float>(v));
  const database_DS d = scalar_db(values, 0.0f, 0.5f, 0.0f);
  // The derived error below rests on this mean, (1 + 100) / 2, so a wrong mean ends the test here.
  ASSERT_FLOAT_EQ(50.5f, d->att_info[0]->r_statistics->mean);
  CapturedStream screen;
  ASSERT_EQ(2, log_of(d, 0, screen.fp()));
  // Position 0 means that the output begins with the advisory.
  EXPECT_EQ(0u, screen.text().find("ADVISORY[2]: log_transform is being applied to attribute[ 0] \n"
                                   "             size and will be stored as attribute #2.\n"));
  // The table and each row grow by one entry at the end, and the source column keeps its values.
  ASSERT_EQ(3, d->n_atts);
  EXPECT_EQ(3, d->row_length);
  const att* derived = d->att_info[2];
  EXPECT_STREQ("real", derived->type);
  EXPECT_STREQ("log_transform", derived->sub_type);
  EXPECT_STREQ("Log size", derived->dscrp);
  // log(0.5 / 50.5 + 1)
  EXPECT_FLOAT_EQ(0.0098523f, derived->error);
  // Stricter than the check above: the same formula in double, rounded once, must match to the
  // last bit.
  EXPECT_EQ(f32(std::log(0.5 / 50.5 + 1.0)), derived->error);
  EXPECT_EQ(0.0f, derived->rel_error);
  EXPECT_EQ(0.0f, derived->zero_point);
  for (int i = 0; i < 100; ++i) {
    // The zero point 0 lies below the minimum 1, so nothing is shifted and the value is the plain
    // logarithm.
    EXPECT_EQ(f32(std::log(double(values[static_cast<std::size_t>(i)]))), datum_row(d, i)[2]);
    EXPECT_EQ(values[static_cast<std::size_t>(i)], datum_row(d, i)[0]);
    EXPECT_EQ(3, d->datum_length[static_cast<std::size_t>(i)]);
  }
  // The statistics are those of the logarithms: 100 known values from 0 to log 100.
  EXPECT_EQ(100, derived->r_statistics->count);
  EXPECT_EQ(0.0f, derived->r_statistics->mn);
  EXPECT_EQ(f32(std::log(100.0)), derived->r_statistics->mx);
  EXPECT_EQ(0, derived->missing);
  // Source and derived attribute point at each other.
  const att_property* source = find_att_property(derived, "source");
  ASSERT_NE(nullptr, source);
  EXPECT_EQ(std::vector<int>{0}, source->int_values);
  const att_property* sub_type = find_att_property(derived, "source_sub_type");
  ASSERT_NE(nullptr, sub_type);
  EXPECT_EQ("scalar", sub_type->str_value);
  const att_property* made = find_att_property(d->att_info[0], "log_transform");
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(std::vector<int>{2}, made->int_values);

  // A second request finds the same attribute and says nothing.
  const std::string before = screen.text();
  // The link on the source makes this a lookup: the index is the same, no column is added and no
  // second advisory is written.
  EXPECT_EQ(2, log_of(d, 0, screen.fp()));
  EXPECT_EQ(3, d->n_atts);
  EXPECT_EQ(before, screen.text());
}

// Measured from 0, the smallest value would need log(0). The data are therefore measured from 0 -
// 0.5, one error below the minimum, so value 3 becomes log(3.5). The stored zero points stay 0,
// the error is still worked out from 0, and no warning is recorded.
TEST_F(TransformTest, ZeroPointAtTheMinimumIsMovedBelowItForTheData) {
  const database_DS d = scalar_db({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0.0f, 0.5f, 0.0f);
  ASSERT_EQ(2, log_of(d, 0));
  const att* derived = d->att_info[2];
  EXPECT_EQ(f32(std::log(0.5)), datum_row(d, 0)[2]);
  EXPECT_EQ(f32(std::log(3.5)), datum_row(d, 3)[2]);
  EXPECT_EQ(0.0f, derived->zero_point);
  EXPECT_EQ(0.0f, d->att_info[0]->zero_point);
  // log(0.5 / (4.5 - 0) + 1)
  EXPECT_EQ(f32(std::log(0.5 / 4.5 + 1.0)), derived->error);
  EXPECT_TRUE(d->att_info[0]->warnings_and_errors->model_expander_warnings.empty());
}

// With a zero point of 5 the values 1 to 4 would need the log of a negative number. The minimum 1
// takes its place, and the source attribute is changed as well as the derived one.
TEST_F(TransformTest, ZeroPointAboveTheMinimumBecomesTheMinimum) {
  const database_DS d = scalar_db({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5.0f, 0.5f, 0.0f);
  ASSERT_EQ(2, log_of(d, 0));
  EXPECT_EQ(std::vector<std::string>{"log transform of attribute# 0 using mn 1.000000 rather than "
                                     "5.000000 for zero_point.\n"},
            d->att_info[0]->warnings_and_errors->model_expander_warnings);
  EXPECT_EQ(1.0f, d->att_info[0]->zero_point);
  EXPECT_EQ(1.0f, d->att_info[2]->zero_point);
  // The minimum is now the zero point: the data are measured from 1 - 0.5.
  EXPECT_EQ(f32(std::log(0.5)), datum_row(d, 0)[2]);
  // The largest value 10 measured from 0.5.
  EXPECT_EQ(f32(std::log(9.5)), datum_row(d, 9)[2]);
  // log(0.5 / (5.5 - 1) + 1)
  EXPECT_EQ(f32(std::log(0.5 / 4.5 + 1.0)), d->att_info[2]->error);
}

TEST_F(TransformTest, RelativeError) {
  {
    const database_DS d = scalar_db({2, 4, 6}, 0.0f, 0.0f, 0.01f);
    ASSERT_EQ(2, log_of(d, 0));
    // A relative error needs no mean: the result is log(1 + 0.01) wherever the data lie.
    EXPECT_EQ(f32(std::log(double(0.01f) + 1.0)), d->att_info[2]->error);
    EXPECT_EQ(f32(std::log(2.0)), datum_row(d, 0)[2]);
  }
  {
    // Zero point at the minimum 2, mean 4: the data are measured from
    // 2 - (4 - 2) x 0.1 = 1.8.
    const database_DS d = scalar_db({2, 4, 6}, 2.0f, 0.0f, 0.1f);
    ASSERT_EQ(2, log_of(d, 0));
    EXPECT_EQ(f32(std::log(double(0.1f) + 1.0)), d->att_info[2]->error);
    // About log(0.2). The steps are written out with the float 0.1 because exact equality depends
    // on rounding them in this order.
    EXPECT_EQ(f32(std::log(2.0 - (2.0 - double(f32(0.1)) * 2.0))), datum_row(d, 0)[2]);
    // The shift to 1.8 serves the data only; the recorded zero point stays at the minimum.
    EXPECT_EQ(2.0f, d->att_info[2]->zero_point);
  }
}

TEST_F(TransformTest, MissingValuesStayMissing) {
  const database_DS d = scalar_db({1, UNKNOWN_REAL_FLOAT, 4}, 0.0f, 0.5f, 0.0f);
  ASSERT_EQ(2, log_of(d, 0));
  // The marker is carried over as it is. Its logarithm would look like a known value and enter the
  // statistics.
  EXPECT_EQ(UNKNOWN_REAL_FLOAT, datum_row(d, 1)[2]);
  EXPECT_EQ(f32(std::log(4.0)), datum_row(d, 2)[2]);
  EXPECT_EQ(1, d->att_info[2]->missing);
  EXPECT_EQ(2, d->att_info[2]->r_statistics->count);
}

TEST_F(TransformTest, TestDataAreTransformedWithTheTrainingStatistics) {
  const database_DS training = scalar_db({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.0f, 0.5f, 0.0f);
  // The training data are transformed before the globals are set, so the database that the test
  // data refer to already has its derived attribute.
  ASSERT_EQ(2, log_of(training, 0));
  classification trained;
  trained.database = training;
  G_prediction_p = 1;
  G_training_clsf = &trained;
  const database_DS test = scalar_db({2, 20}, 0.0f, 0.5f, 0.0f);
  ASSERT_EQ(2, log_of(test, 0));
  const att* derived = test->att_info[2];
  // The very same statistics object is shared, not an equal copy, and the test database is marked
  // as not owning it.
  EXPECT_EQ(training->att_info[2]->r_statistics, derived->r_statistics);
  EXPECT_EQ(0, derived->r_statistics_owned_p);
  EXPECT_EQ(10, derived->r_statistics->count);
  // The error comes from the trained mean 5.5 and minimum 1.
  EXPECT_EQ(training->att_info[2]->error, derived->error);
  // The value 20 lies beyond the training maximum of 10 and is transformed like the others.
  EXPECT_EQ(f32(std::log(20.0)), datum_row(test, 1)[2]);
}

TEST_F(TransformTest, FullAttributeTableGrows) {
  const database_DS d = scalar_db({1, 2, 3}, 0.0f, 0.5f, 0.0f);
  // Cuts the table to the two attributes in use, so that the derived one finds no free entry.
  d->allo_n_atts = 2;
  d->att_info.resize(2);
  ASSERT_EQ(2, log_of(d, 0));
  EXPECT_EQ(3, d->allo_n_atts);
  // The vector may have grown by more than the one entry needed, so only a lower bound is asked
  // for.
  ASSERT_GE(d->att_info.size(), 3u);
  EXPECT_STREQ("Log size", d->att_info[2]->dscrp);
}

TEST_F(TransformTest, DerivedDescriptionIsCutToFortyCharacters) {
  const database_DS d = make_database(
      {{"real", "scalar", "abcdefghijklmnopqrstuvwxyz0123456789ABCD", 0, 0.5f}}, {{1}, {2}});
  ASSERT_EQ(1, log_of(d, 0));
  // The prefix takes 4 of the 40 characters, which leaves 36 of the source's 40 and drops ABCD.
  // The source is the only attribute here, so the derived one is number 1.
  EXPECT_STREQ("Log abcdefghijklmnopqrstuvwxyz0123456789", d->att_info[1]->dscrp);
}

TEST_F(TransformDeathTest, Refusals) {
  // Both errors are 0, which the last refusal needs.
  const database_DS d = scalar_db({1, 2, 3}, 0.0f, 0.0f, 0.0f);
  const int both[2] = {0, 1};
  // The message goes to the stream passed in, so stderr is given here for EXPECT_EXIT to see it.
  EXPECT_EXIT((void)find_transform(d, "sqrt_transform", both, 2, nullptr, stderr),
              testing::ExitedWithCode(1),
              exact("ERROR[2]: Attempt to find unknown transform sqrt_transform on attributes:\n"
                    "          0 1 \n"));
  // This transform is refused even with a single attribute, while log_transform below is refused
  // for the count of 2.
  EXPECT_EXIT((void)find_transform(d, "log_odds_transform", both, 1, nullptr, nullptr),
              testing::KilledBySignal(SIGABRT),
              exact("ERROR: Currently unable to deal with multiple argument transforms: "
                    "log_odds_transform\n"));
  EXPECT_EXIT((void)find_transform(d, "log_transform", both, 2, nullptr, nullptr),
              testing::KilledBySignal(SIGABRT),
              exact("ERROR: Currently unable to deal with multiple argument transforms: "
                    "log_transform\n"));
  // These two calls go to log_transform directly, which takes the index first and the database
  // second. They end with exit code 1, where the multiple argument refusals above abort.
  EXPECT_EXIT((void)log_transform(1, d), testing::ExitedWithCode(1),
              exact("ERROR: Attempt to apply log_transform to non-numerical attribute 1 of type "
                    "discrete\n"));
  EXPECT_EXIT((void)log_transform(0, d), testing::ExitedWithCode(1),
              exact("ERROR: Attribute 0 has no error property\n"));
}

}  // namespace
