// tests/reports/influence_values_test.cpp -- influence values of a
// classification of two classes over every single-term family: the records
// and sums, a class equal to the global class, an ignored attribute, classes
// below the minimum weight, a negative divergence, equal values, and the
// strength of an empty class.
#include "reports/influence_values.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/classes.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "reports/influence_report.h"
#include "reports_fixture.h"

namespace {

using namespace vandrel;

using vandrel_test::DATA;
using vandrel_test::HEADER;
using vandrel_test::MODEL;

constexpr int N_ATTS = 5;
constexpr int IGNORED = 3;

class InfluenceValuesTest : public vandrel_test::ReportsTest {
 protected:
  clsf_DS two_classes() { return reported_clsf(HEADER, DATA, MODEL, 2); }

  static const influence_values* record(const classification* clsf, int j, int a) {
    return clsf->classes[static_cast<std::size_t>(j)]->i_values[static_cast<std::size_t>(a)];
  }
};

TEST_F(InfluenceValuesTest, RecordsSumsAndMaxima) {
  const clsf_DS clsf = two_classes();
  ASSERT_EQ(2, clsf->n_classes);
  ASSERT_EQ(N_ATTS, clsf->database->n_atts);
  const rpt_DS rpt = clsf->reports;
  float overall_max = 0.0f;
  for (int j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
    ASSERT_EQ(static_cast<std::size_t>(N_ATTS), c->i_values.size());
    float sum = 0.0f;
    float max = 0.0f;
    for (int a = 0; a < N_ATTS; ++a) {
      if (a == IGNORED) continue;
      const influence_values* r = record(clsf, j, a);
      ASSERT_NE(nullptr, r);
      EXPECT_GT(r->influence_value, 0.0f);
      sum += r->influence_value;
      max = std::max(max, r->influence_value);
    }
    EXPECT_EQ(sum, c->i_sum);
    EXPECT_EQ(max, c->max_i_value);
    overall_max = std::max(overall_max, max);

    // What each family hands the report: the value triples of the
    // multinomial, means and sigmas of the normals, and for the term with
    // missing values also both probabilities that a value is known.
    const influence_values* colour = record(clsf, j, 0);
    EXPECT_EQ(I_DISCRETE, colour->kind);
    ASSERT_EQ(9u, colour->p_p_star_list.size());
    const tparm_DS sm = c->tparms[0];
    const tparm_DS global_sm = model_global_tparms(c->model)[0];
    for (int v = 0; v < 3; ++v) {
      const auto k = static_cast<std::size_t>(3 * v);
      EXPECT_EQ(float(v), colour->p_p_star_list[k]);
      EXPECT_EQ(sm->sm.val_probs[static_cast<std::size_t>(v)], colour->p_p_star_list[k + 1]);
      EXPECT_EQ(global_sm->sm.val_probs[static_cast<std::size_t>(v)], colour->p_p_star_list[k + 2]);
    }
    const influence_values* length = record(clsf, j, 1);
    EXPECT_EQ(I_REAL, length->kind);
    const tparm_DS sn = c->tparms[1];
    const tparm_DS global_sn = model_global_tparms(c->model)[1];
    EXPECT_EQ((std::vector<float>{sn->sn_cn.mean, sn->sn_cn.sigma, global_sn->sn_cn.mean,
                                  global_sn->sn_cn.sigma}),
              length->mean_sigma_list);
    EXPECT_EQ(0, length->n_term_att_list);
    EXPECT_EQ(nullptr, length->class_covar);
    const influence_values* depth = record(clsf, j, 2);
    const tparm_DS cm = c->tparms[3];
    const tparm_DS global_cm = model_global_tparms(c->model)[3];
    ASSERT_EQ(6u, depth->mean_sigma_list.size());
    EXPECT_EQ(cm->sn_cm.known_prob, depth->mean_sigma_list[4]);
    EXPECT_EQ(global_cm->sn_cm.known_prob, depth->mean_sigma_list[5]);
  }
  EXPECT_EQ(overall_max, rpt->max_i_value);
  float max_sum = 0.0f;
  for (int a = 0; a < N_ATTS; ++a) {
    SCOPED_TRACE(a);
    const float v0 = a == IGNORED ? 0.0f : record(clsf, 0, a)->influence_value;
    const float v1 = a == IGNORED ? 0.0f : record(clsf, 1, a)->influence_value;
    EXPECT_EQ(v0 + v1, rpt->att_i_sums[static_cast<std::size_t>(a)]);
    EXPECT_EQ(std::max(v0, v1), rpt->att_max_i_values[static_cast<std::size_t>(a)]);
    max_sum = std::max(max_sum, v0 + v1);
  }
  EXPECT_EQ(max_sum, rpt->att_max_i_sum);
}

TEST_F(InfluenceValuesTest, IgnoredAttributeGivesZeroAndNoRecord) {
  const clsf_DS clsf = two_classes();
  for (int j = 0; j < 2; ++j) EXPECT_EQ(nullptr, record(clsf, j, IGNORED));
  EXPECT_EQ(0.0f, clsf->reports->att_i_sums[IGNORED]);
  EXPECT_EQ(0.0f, clsf->reports->att_max_i_values[IGNORED]);
  EXPECT_STREQ("ignore", report_att_type(clsf, 0, IGNORED));
  EXPECT_STREQ("discrete", report_att_type(clsf, 0, 0));
}

// Class 1 given the global class's own parameters: every value is 0, and
// the sums hold class 0's values alone.
TEST_F(InfluenceValuesTest, ClassEqualToTheGlobalClassGivesZero) {
  const clsf_DS clsf = two_classes();
  const class_DS c = clsf->classes[1];
  const std::vector<tparm_DS>& global = model_global_tparms(c->model);
  for (std::size_t k = 0; k < c->tparms.size(); ++k) {
    free_tparm_DS(c->tparms[k]);
    c->tparms[k] = copy_tparm_DS(global[k]);
  }
  compute_influence_values(clsf);
  for (int a = 0; a < N_ATTS; ++a) {
    if (a == IGNORED) continue;
    SCOPED_TRACE(a);
    EXPECT_EQ(0.0f, record(clsf, 1, a)->influence_value);
    EXPECT_EQ(record(clsf, 0, a)->influence_value,
              clsf->reports->att_i_sums[static_cast<std::size_t>(a)]);
  }
  EXPECT_EQ(0.0f, c->i_sum);
  EXPECT_EQ(0.0f, c->max_i_value);
}

TEST_F(InfluenceValuesTest, EveryClassBelowTheMinimumLeavesNoTables) {
  const clsf_DS clsf = two_classes();
  clsf->min_class_wt = 1000.0f;  // above both weights
  compute_influence_values(clsf);
  for (const class_record* c : clsf->classes) {
    EXPECT_TRUE(c->i_values.empty());
    EXPECT_EQ(0.0f, c->i_sum);
    EXPECT_EQ(0.0f, c->max_i_value);
  }
  const rpt_DS rpt = clsf->reports;
  EXPECT_EQ(std::vector<float>(N_ATTS, 0.0f), rpt->att_i_sums);
  EXPECT_EQ(std::vector<float>(N_ATTS, 0.0f), rpt->att_max_i_values);
  EXPECT_EQ(0.0f, rpt->att_max_i_sum);
  EXPECT_EQ(0.0f, rpt->max_i_value);
}

// The multinomial skips values of vanishing global probability, so a class
// that puts its weight on such a value has a negative divergence:
// 0.1 log(0.1 / 0.5) twice, -0.2 ln 5 = -0.321887582.
TEST_F(InfluenceValuesTest, NegativeDivergenceIsReportedAsItsAbsoluteValue) {
  const clsf_DS clsf = two_classes();
  const class_DS c = clsf->classes[0];
  c->tparms[0]->sm.val_probs = {0.1f, 0.1f, 0.8f};
  model_global_tparms(c->model)[0]->sm.val_probs = {0.5f, 0.5f, 0.0f};
  i_value_DS rec = nullptr;
  const float v = influence_value(0, 0, clsf, "discrete", &rec);
  EXPECT_FLOAT_EQ(0.321887582f, v);
  ASSERT_NE(nullptr, rec);
  EXPECT_EQ(v, rec->influence_value);
  EXPECT_EQ((std::vector<float>{0.0f, 0.1f, 0.5f, 1.0f, 0.1f, 0.5f, 2.0f, 0.8f, 0.0f}),
            rec->p_p_star_list);
  free_i_value_DS(rec);
}

// length and length_again hold the same values: their influence values are
// equal in every class, and the ranking keeps the first of them first.
TEST_F(InfluenceValuesTest, EqualValuesKeepTheFirstAttributeFirst) {
  const clsf_DS clsf = two_classes();
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(record(clsf, j, 1)->influence_value, record(clsf, j, 4)->influence_value);
  }
  const rpt_DS rpt = clsf->reports;
  EXPECT_EQ(rpt->att_i_sums[1], rpt->att_i_sums[4]);
  EXPECT_EQ(rpt->att_max_i_values[1], rpt->att_max_i_values[4]);
  const std::vector<ordered_influence_values> ranking = ordered_normalized_influence_values(clsf);
  ASSERT_EQ(static_cast<std::size_t>(N_ATTS), ranking.size());
  std::vector<int> order;
  for (const ordered_influence_values& v : ranking) order.push_back(v.n_att);
  const auto at = [&order](int a) {
    return std::find(order.begin(), order.end(), a) - order.begin();
  };
  EXPECT_EQ(at(1) + 1, at(4));
  EXPECT_EQ(IGNORED, order.back());
  EXPECT_EQ(nullptr, ranking.back().model_term_type_ptr);
}

TEST_F(InfluenceValuesTest, EmptyClassHasTheLowestStrengthAndNoTable) {
  const clsf_DS clsf = two_classes();
  clsf->classes[1]->w_j = 0.0f;
  (void)init_clsf_for_reports(clsf, 0);
  EXPECT_EQ(EMPTY_CLASS_STRENGTH, clsf->reports->class_strength[1]);
  EXPECT_EQ(clsf->reports->class_strength[0], clsf->reports->max_class_strength);
  EXPECT_TRUE(clsf->classes[1]->i_values.empty());
  EXPECT_FALSE(clsf->classes[0]->i_values.empty());
  // The ordering puts the empty class last.
  EXPECT_EQ((std::vector<int>{0, 1}), clsf->reports->class_wt_ordering);
}

// A multi normal term hands each of its attributes its share of the term's
// divergence, its means and deviations, and borrows the term's attribute
// list and the class's covariance.
TEST_F(InfluenceValuesTest, MultiNormalTermBorrowsItsListAndCovariance) {
  const char* const header =
      "num_db2_format_defs 1\n"
      "number_of_attributes 2\n"
      "0 real location x error 0.01\n"
      "1 real location y error 0.01\n";
  std::string data;
  for (int i = 0; i < 12; ++i) {
    const double x = (i < 6 ? 1.0 : 6.0) + 0.1 * i;
    data += std::to_string(x) + " " + std::to_string(2.0 * x + 0.05 * (i % 3)) + "\n";
  }
  const clsf_DS clsf = reported_clsf(header, data, "model_index 0 1\nmulti_normal_cn 0 1\n", 2);
  for (int j = 0; j < clsf->n_classes; ++j) {
    const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
    for (int a = 0; a < 2; ++a) {
      SCOPED_TRACE(testing::Message() << j << " " << a);
      const influence_values* r = record(clsf, j, a);
      ASSERT_NE(nullptr, r);
      EXPECT_EQ(I_REAL, r->kind);
      EXPECT_EQ(4u, r->mean_sigma_list.size());
      EXPECT_EQ(c->tparms[0]->mn_cn.means[static_cast<std::size_t>(a)], r->mean_sigma_list[0]);
      EXPECT_EQ(2, r->n_term_att_list);
      EXPECT_EQ(c->model->terms[0]->att_list.data(), r->term_att_list);
      EXPECT_EQ(&c->tparms[0]->mn_cn.covariance, r->class_covar);
    }
  }
}

}  // namespace
