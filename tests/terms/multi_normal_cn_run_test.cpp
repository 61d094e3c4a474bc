// tests/terms/multi_normal_cn_run_test.cpp -- the multi normal term in whole
// runs: the results of the search of tests/golden/multi_normal (three
// generated classes, a term over two correlated attributes and one over
// three) read back by a run that holds nothing else. The classes found are
// those the data were drawn from, the parameters score the data as the
// search did, the text form reads back and writes out byte for byte, also
// after a pass through the binary form, and predicting the training data
// gives every case the class and probability of the report by case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reports/reports_fixture.h"
#include "results/clsf_fixture.h"
#include "core/classes.h"
#include "core/classification.h"
#include "core/update_cycle.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "frame/globals.h"
#include "model/model_file.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "results/results_io.h"
#include "results/text_results.h"
#include "test_support.h"

using namespace vandrel;

namespace {

const int ALL[] = {END_OF_INT_LIST};
const std::string GOLDEN = std::string(VANDREL_SOURCE_DIR) + "/tests/golden/multi_normal";

// The golden search's inputs and its results file in a fresh directory,
// which is the working directory while the test runs: the results name
// their data, header and model files relative to it.
class MnCnRunTest : public vandrel_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (const char* name : {"mn.db2", "mn.hd2", "mn.mod"}) {
      std::filesystem::copy_file(GOLDEN + "/" + name, path(name));
    }
    for (const char* name : {"mn.res", "mn.sch"}) {
      std::filesystem::copy_file(GOLDEN + "/expected/" + name, path(name));
    }
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir());
    vandrel_test::set_up_reading_run();
  }
  void TearDown() override {
    for (database_DS d : G_db_list) free_database_DS(d);
    G_db_list.clear();
    std::filesystem::current_path(old_dir_);
    TempDirTest::TearDown();
  }

 private:
  vandrel_test::SavedGlobals saved_;
  vandrel_test::QuietStreams quiet_;
  std::filesystem::path old_dir_;
};

// Weighted moments of the cases of one generated class (attribute 5 holds
// its letter, coded in order of first appearance) over a term's attributes.
struct sample {
  double w = 0.0;
  std::vector<double> means;
  std::vector<std::vector<double>> covar;
};
sample sample_of(const database* db, const class_record* c, const std::vector<float>& atts) {
  const std::size_t k = atts.size();
  sample s;
  s.means.assign(k, 0.0);
  s.covar.assign(k, std::vector<double>(k, 0.0));
  const auto x = [&](int i, std::size_t a) {
    return double(datum_row(db, i)[static_cast<int>(atts[a])]);
  };
  for (int i = 0; i < db->n_data; ++i) {
    const double w = double(c->wts[static_cast<std::size_t>(i)]);
    s.w += w;
    for (std::size_t a = 0; a < k; ++a) s.means[a] += w * x(i, a);
  }
  for (double& m : s.means) m /= s.w;
  for (int i = 0; i < db->n_data; ++i) {
    const double w = double(c->wts[static_cast<std::size_t>(i)]);
    for (std::size_t a = 0; a < k; ++a)
      for (std::size_t b = 0; b < k; ++b)
        s.covar[a][b] += w * (x(i, a) - s.means[a]) * (x(i, b) - s.means[b]) / s.w;
  }
  return s;
}

}  // namespace

TEST_F(MnCnRunTest, SearchFoundTheGeneratedClasses) {
  std::vector<clsf_DS> stored = get_clsf_seq("mn.res", 0, 0, 0, "results", ALL);
  const double stored_log_p = stored[0]->log_p_x_h_pi_theta;
  vandrel_test::release_read_seq(&stored);

  std::vector<clsf_DS> back = get_clsf_seq("mn.res", 1, 1, 1, "results", ALL);
  ASSERT_EQ(2u, back.size());
  const clsf_DS best = back[0];
  ASSERT_EQ(3, best->n_classes);
  const database* db = best->database;
  ASSERT_EQ(180, db->n_data);
  // The parameters come back with 8 significant digits; the log probability
  // of the cases under them agrees with the search's inside 1e-6 relative.
  EXPECT_NEAR(stored_log_p, best->log_p_x_h_pi_theta, 1e-6 * std::fabs(stored_log_p));

  // Each case belongs to the class of its letter with probability above
  // 0.999, and each class holds the 60 cases of one letter.
  std::vector<int> class_of_letter(3, -1);
  for (int i = 0; i < db->n_data; ++i) {
    const int letter = static_cast<int>(datum_row(db, i)[5]);
    int j_max = 0;
    for (int j = 1; j < 3; ++j) {
      if (best->classes[static_cast<std::size_t>(j)]->wts[static_cast<std::size_t>(i)] >
          best->classes[static_cast<std::size_t>(j_max)]->wts[static_cast<std::size_t>(i)]) {
        j_max = j;
      }
    }
    EXPECT_GT(best->classes[static_cast<std::size_t>(j_max)]->wts[static_cast<std::size_t>(i)],
              0.999f);
    int& j_of = class_of_letter[static_cast<std::size_t>(letter)];
    if (j_of == -1) j_of = j_max;
    EXPECT_EQ(j_of, j_max) << "case " << i;
  }
  // The estimates are the class's weighted moments: means = the sample
  // means, covariance = (w C + diag C) / (w - 2) of the sample covariance
  // C; the floors (1e-4) lie far below these variances. Tolerances: the
  // float storage and the 8 digits of the file.
  for (const class_record* c : best->classes) {
    EXPECT_NEAR(60.0, double(c->w_j), 0.01);
    for (int t = 0; t < 2; ++t) {
      SCOPED_TRACE(t);
      const new_term_params* tparm = c->tparms[static_cast<std::size_t>(t)];
      ASSERT_EQ(MN_CN, tparm->tppt);
      const std::vector<float>& atts = c->model->terms[static_cast<std::size_t>(t)]->att_list;
      const sample s = sample_of(db, c, atts);
      const double w = double(c->w_j);
      for (std::size_t a = 0; a < atts.size(); ++a) {
        EXPECT_NEAR(s.means[a], double(tparm->mn_cn.means[a]), 1e-3);
        for (std::size_t b = 0; b < atts.size(); ++b) {
          const double want = (w * s.covar[a][b] + (a == b ? s.covar[a][a] : 0.0)) / (w - 2.0);
          EXPECT_NEAR(want, double(tparm->mn_cn.covariance[a][b]), 1e-3 * std::fabs(want) + 1e-4);
        }
      }
    }
  }
  // Records read back (without the moment work space) converge on: one more
  // cycle keeps the converged score to 1e-6 relative.
  const double log_a_x_h = best->log_a_x_h;
  (void)base_cycle(best, nullptr, 0);
  EXPECT_EQ(3, best->n_classes);
  EXPECT_NEAR(log_a_x_h, best->log_a_x_h, 1e-6 * std::fabs(log_a_x_h));
  vandrel_test::release_read_seq(&back);
}

TEST_F(MnCnRunTest, TextFormReadsBackAndWritesOutTheSameBytes) {
  std::vector<clsf_DS> back = get_clsf_seq("mn.res", 0, 0, 0, "results", ALL);
  ASSERT_EQ(2u, back.size());
  vandrel_test::CapturedStream out;
  write_clsf_seq(back.data(), static_cast<int>(back.size()), out.fp());
  EXPECT_EQ(vandrel_test::read_file("mn.res"), out.text());
  vandrel_test::release_read_seq(&back);
}

TEST_F(MnCnRunTest, BinaryFormKeepsEveryValue) {
  const std::string text = vandrel_test::read_file("mn.res");
  std::vector<clsf_DS> back = get_clsf_seq("mn.res", 0, 0, 0, "results", ALL);
  save_clsf_seq(back.data(), static_cast<int>(back.size()), "mn.s-p", 1, "results");
  vandrel_test::release_read_seq(&back);
  ASSERT_TRUE(std::filesystem::exists("mn.reb"));

  std::vector<clsf_DS> binary = get_clsf_seq("mn.reb", 0, 0, 0, "results", ALL);
  ASSERT_EQ(2u, binary.size());
  vandrel_test::CapturedStream out;
  write_clsf_seq(binary.data(), static_cast<int>(binary.size()), out.fp());
  EXPECT_EQ(text, out.text());
  vandrel_test::release_read_seq(&binary);

  // Expanded from either form, the classification scores the data alike.
  {
    std::ofstream res("mn.res");  // the binary save removed the text file
    res << text;
  }
  std::vector<clsf_DS> from_text = get_clsf_seq("mn.res", 1, 1, 1, "results", ALL);
  const double log_p_text = from_text[0]->log_p_x_h_pi_theta;
  vandrel_test::release_read_seq(&from_text);
  for (database_DS d : G_db_list) free_database_DS(d);
  G_db_list.clear();
  std::vector<clsf_DS> from_binary = get_clsf_seq("mn.reb", 1, 1, 1, "results", ALL);
  EXPECT_EQ(log_p_text, from_binary[0]->log_p_x_h_pi_theta);
  vandrel_test::release_read_seq(&from_binary);
}

TEST_F(MnCnRunTest, PredictingTheTrainingDataRepeatsTheReportByCase) {
  const auto vandrel = [this](const std::string& args) {
    return vandrel_test::run_command(std::string(VANDREL_BINARY) + " " + args, dir(), "");
  };
  write_file("mn.r-p", "report_type = \"xref_case\"\n");
  const vandrel_test::RunResult reports = vandrel("-reports mn.res mn.sch mn.r-p");
  ASSERT_EQ(0, reports.status) << reports.err;
  std::filesystem::copy_file(path("mn.db2"), path("again.db2"));
  const vandrel_test::RunResult predict = vandrel("-predict again.db2 mn.res mn.sch mn.r-p");
  ASSERT_EQ(0, predict.status) << predict.err;
  const std::vector<vandrel_test::case_line> trained = vandrel_test::case_lines(vandrel_test::read_file("mn.cs1"));
  ASSERT_EQ(180u, trained.size());
  const std::string predicted = vandrel_test::read_file("again.cs1");
  EXPECT_NE(std::string::npos, predicted.find("Vandrel PREDICTION for the 180 \"TEST\" cases"));
  EXPECT_EQ(trained, vandrel_test::case_lines(predicted));
}
