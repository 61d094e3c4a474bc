// Tests of the database registry and the comparisons: lookup by names and
// case count, same source, statistics within 1 %, exact equality, and the
// expansion of a database read back without its cases.
#include "data/database_registry.h"

#include <cmath>

#include <gtest/gtest.h>

#include "data_fixture.h"
#include "model/model_file.h"

using namespace vandrel;
using vandrel_test::exact_regex;

namespace {

class RegistryTest : public vandrel_test::DataTest {
 protected:
  void TearDown() override {
    for (database_DS d : made_) free_database_DS(d);
    DataTest::TearDown();
  }
  // A compressed copy of d, as a results file gives it back: names, counts
  // and attributes with their statistics, no cases. extra_atts adds derived
  // attributes the header does not declare.
  database_DS compressed_copy(const database* d, int n_data, int extra_atts = 0) {
    database_DS c = create_database();
    c->data_file = d->data_file;
    c->header_file = d->header_file;
    c->n_data = n_data;
    c->n_atts = d->n_atts + extra_atts;
    c->input_n_atts = d->input_n_atts;
    c->compressed_p = 1;
    for (int i = 0; i < c->n_atts; ++i) {
      const att* source = d->att_info[static_cast<std::size_t>(i < d->n_atts ? i : 0)];
      att_DS a = new_att_like(source);
      c->att_info[static_cast<std::size_t>(i)] = a;
    }
    return c;
  }
  static att_DS new_att_like(const att* source) {
    int no_error = 0;
    att_DS a = create_att_DS(0, &no_error, source->range, double(source->rel_error),
                             double(source->error), double(source->zero_point), source->type,
                             source->sub_type, source->dscrp, nullptr, nullptr);
    if (source->r_statistics != nullptr) *a->r_statistics = *source->r_statistics;
    if (source->d_statistics != nullptr) *a->d_statistics = *source->d_statistics;
    return a;
  }
  database_DS sample() {
    return read_db(
        "x 1\nnumber_of_attributes 3\n0 real location a error 0.1\n"
        "1 discrete nominal c range 2\n",
        "1 x 0\n2 y 0\n4 x 0\n");
  }
  std::vector<database_DS> made_;
};

using RegistryDeathTest = RegistryTest;

}  // namespace

TEST_F(RegistryTest, CreateFindAndRegister) {
  database_DS d = create_database();
  EXPECT_EQ(d->allo_n_atts, 50);
  EXPECT_EQ(d->att_info.size(), 50u);
  EXPECT_EQ(d->n_data, 0);
  d->data_file = "d.db2";
  d->header_file = "h.hd2";
  d->n_data = 5;
  register_database(d);
  register_database(d);
  EXPECT_EQ(G_db_list.size(), 1u);
  EXPECT_EQ(find_database("d.db2", "h.hd2", 5), d);
  // A registered database matches only its own case count.
  EXPECT_EQ(find_database("d.db2", "h.hd2", 0), nullptr);
  EXPECT_EQ(find_database("d.db2", "h.hd2", 4), nullptr);
  EXPECT_EQ(find_database("d.db2", "other.hd2", 5), nullptr);
}

TEST_F(RegistryTest, SameSourceAndStatisticsWithinOnePercent) {
  database_DS d = sample();
  database_DS c = compressed_copy(d, 3);
  made_.push_back(c);
  EXPECT_EQ(db_same_source_p(d, c), 1);
  EXPECT_EQ(att_info_equal(d, c), 1);
  EXPECT_EQ(db_DS_equal_p(d, c), 1);

  // A mean 0.5 % off, as a text results file may round it: equivalent, not equal.
  c->att_info[0]->r_statistics->mean *= 1.005f;
  EXPECT_EQ(att_stats_equivalent_p(d->att_info[0], c->att_info[0]), 1);
  EXPECT_EQ(att_DS_equal_p(d->att_info[0], c->att_info[0]), 0);
  c->att_info[0]->r_statistics->mean *= 1.02f;
  EXPECT_EQ(att_stats_equivalent_p(d->att_info[0], c->att_info[0]), 0);
  c->att_info[0]->r_statistics->mean = d->att_info[0]->r_statistics->mean;

  // Values near the float limit leave an infinite variance; the same
  // infinity read back matches (a finished search can be continued), a
  // finite one does not.
  const float saved_var = d->att_info[0]->r_statistics->var;
  d->att_info[0]->r_statistics->var = INFINITY;
  c->att_info[0]->r_statistics->var = INFINITY;
  EXPECT_EQ(att_stats_equivalent_p(d->att_info[0], c->att_info[0]), 1);
  c->att_info[0]->r_statistics->var = 3.4e38f;
  EXPECT_EQ(att_stats_equivalent_p(d->att_info[0], c->att_info[0]), 0);
  d->att_info[0]->r_statistics->var = saved_var;
  c->att_info[0]->r_statistics->var = saved_var;

  // A changed value count of a discrete attribute does not match.
  c->att_info[1]->d_statistics->observed[1] += 1;
  EXPECT_EQ(att_stats_equivalent_p(d->att_info[1], c->att_info[1]), 0);
  EXPECT_EQ(att_info_equal(d, c), 0);
  c->att_info[1]->d_statistics->observed[1] -= 1;

  // Type, description and properties all take part.
  std::strcpy(c->att_info[2]->dscrp, "renamed");
  EXPECT_EQ(att_info_equal(d, c), 0);
  std::strcpy(c->att_info[2]->dscrp, d->att_info[2]->dscrp);
  att_property p;
  p.name = "log_transform";
  p.type = "int";
  p.int_values = {3};
  c->att_info[0]->props.push_back(p);
  EXPECT_EQ(att_props_equivalent_p(d->att_info[0], c->att_info[0]), 1);  // over the shorter list
  EXPECT_EQ(att_DS_equal_p(d->att_info[0], c->att_info[0]), 0);
  d->att_info[0]->props.push_back(p);
  d->att_info[0]->props.back().int_values = {4};
  EXPECT_EQ(att_props_equivalent_p(d->att_info[0], c->att_info[0]), 0);

  c->n_data = 4;
  EXPECT_EQ(db_same_source_p(d, c), 0);
  EXPECT_EQ(db_DS_equal_p(d, c), 0);
}

// Models on another data set (a trained classification's models during
// prediction) are accepted.
TEST_F(RegistryTest, EveryModelOnTheSameSourceAcceptsOtherSources) {
  database_DS d = sample();
  database_DS other = compressed_copy(d, 3);
  made_.push_back(other);
  model m1, m2;
  m1.database = d;
  m2.database = other;  // same names and case count
  model_DS models[] = {&m1, &m2};
  EXPECT_EQ(every_db_DS_same_source_p(d, models, 2), 1);
  other->n_data = 2;
  EXPECT_EQ(every_db_DS_same_source_p(d, models, 2), 1);
}

TEST_F(RegistryTest, ExpandDatabase) {
  database_DS d = sample();
  // Not compressed: unchanged.
  EXPECT_EQ(expand_database(d), d);
  // Compressed with derived attributes beyond the declared ones: the
  // registered database matches on the declared ones and replaces it.
  EXPECT_EQ(expand_database(compressed_copy(d, 3, 1)), d);
  // Not registered: read again from its files.
  G_db_list.clear();
  made_.push_back(d);
  database_DS fresh = expand_database(compressed_copy(d, 3));
  EXPECT_NE(fresh, d);
  EXPECT_EQ(fresh->n_data, 3);
  EXPECT_EQ(fresh->compressed_p, 0);
  EXPECT_EQ(vandrel_test::value_at(fresh, 2, 0), 4.0f);
}

TEST_F(RegistryDeathTest, ExpandDatabaseRefusesADifferentSource) {
  database_DS d = sample();
  G_db_list.clear();
  made_.push_back(d);
  database_DS changed = compressed_copy(d, 5);
  made_.push_back(changed);
  EXPECT_EXIT((void)expand_database(changed), ::testing::ExitedWithCode(1),
              exact_regex("ERROR: expand_database has db and comp_db from differing sources\n"
                          "       check: data_file_path, header_file_path, or n_data\n"));
  database_DS renamed = compressed_copy(d, 3);
  made_.push_back(renamed);
  std::strcpy(renamed->att_info[0]->dscrp, "b");
  EXPECT_EXIT((void)expand_database(renamed), ::testing::ExitedWithCode(1),
              exact_regex("ERROR: expand_database found unmatched common attributes in db and "
                          "comp_db"));
}
