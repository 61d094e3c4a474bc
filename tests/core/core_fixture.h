// tests/core/core_fixture.h -- a hand-built database and models for the
// classification core tests: attributes with their global statistics, case
// rows, and models whose terms get their parameter records from the family
// builders. The fixture registers its models in G_model_list, and releases
// their spare classes and the spare classification records at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "terms/multi_normal_cn.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/globals.h"
#include "model/model_file.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "terms/single_multinomial.h"
#include "terms/single_normal_cm.h"
#include "terms/single_normal_cn.h"

namespace vandrel_test {

using namespace vandrel;

class CoreTest : public ::testing::Test {
 protected:
  static constexpr int MAX_ATTS = 16;

  CoreTest() {
    if (G_plist.empty()) init_properties();
    db_.data_file = "/tmp/core.db2";
    db_.header_file = "/tmp/core.hd2";
    db_.att_info.assign(MAX_ATTS, nullptr);
    db_.allo_n_atts = MAX_ATTS;
    saved_model_list_ = G_model_list;
    G_model_list.clear();
  }
  ~CoreTest() override {
    for (clsf_DS c = G_clsf_store; c != nullptr;) {
      const clsf_DS next = c->next;
      free_clsf_DS(c);
      c = next;
    }
    G_clsf_store = nullptr;
    for (const auto& m : models_) {
      while (m->class_store != nullptr) {
        const class_DS c = m->class_store;
        m->class_store = c->next;
        free_class_DS(c, "model", nullptr, 0);
      }
      for (const term_DS t : m->terms) free_tparm_DS(t->tparm);
      for (const priors_DS p : m->priors) free_priors_DS(p);
    }
    G_model_list = saved_model_list_;
  }

  // A real location attribute with measurement error; its statistics are
  // computed from the rows by set_rows.
  int add_real(const char* dscrp, float error) {
    const int n = add_att("real", "location", dscrp);
    atts_[idx(n)].r_statistics = &reals_[idx(n)];
    atts_[idx(n)].error = error;
    return n;
  }
  // A real attribute whose unknown values (UNKNOWN_REAL_FLOAT) a
  // single_normal_cm term models.
  int add_real_missing(const char* dscrp, float error) {
    const int n = add_real(dscrp, error);
    atts_[idx(n)].missing = 1;
    return n;
  }
  int add_discrete(const char* dscrp, int range) {
    const int n = add_att("discrete", "nominal", dscrp);
    discretes_[idx(n)].range = range;
    atts_[idx(n)].d_statistics = &discretes_[idx(n)];
    atts_[idx(n)].range = range;
    return n;
  }
  int add_dummy(const char* dscrp) { return add_att("dummy", "none", dscrp); }

  // The cases, one row of n_atts values each; real statistics follow.
  void set_rows(const std::vector<std::vector<float>>& rows) {
    db_.row_length = db_.n_atts;
    db_.n_data = static_cast<int>(rows.size());
    db_.data.clear();
    for (const auto& row : rows) db_.data.insert(db_.data.end(), row.begin(), row.end());
    for (int a = 0; a < db_.n_atts; ++a) {
      if (atts_[idx(a)].r_statistics == nullptr || rows.empty()) continue;
      real_stats& rs = reals_[idx(a)];
      double sum = 0.0;
      rs = real_stats{};
      for (const auto& row : rows) {
        const float v = row[idx(a)];
        if (v == UNKNOWN_REAL_FLOAT) continue;
        rs.mn = rs.count == 0 ? v : std::min(rs.mn, v);
        rs.mx = rs.count == 0 ? v : std::max(rs.mx, v);
        sum += double(v);
        ++rs.count;
      }
      rs.mean = rs.count > 0 ? static_cast<float>(sum / rs.count) : 0.0f;
    }
  }

  // A model over the database with one single term per attribute listed
  // (single_multinomial for a discrete attribute, single_normal_cm for a
  // real one with missing values, else single_normal_cn) and one
  // multi_normal_cn term per group of multi, built and marked expanded.
  model_DS add_model(const std::vector<int>& att_numbers,
                     const char* model_file = "/tmp/core.mod",
                     const std::vector<std::vector<int>>& multi = {}) {
    models_.push_back(std::make_unique<model>());
    const model_DS m = models_.back().get();
    m->model_file = model_file;
    m->file_index = static_cast<int>(models_.size()) - 1;
    m->database = &db_;
    for (const int a : att_numbers) {
      const bool discrete = std::strcmp(atts_[idx(a)].type, "discrete") == 0;
      const bool missing = atts_[idx(a)].missing == 1;
      terms_.push_back(std::make_unique<term>());
      const term_DS t = terms_.back().get();
      std::strncpy(t->type,
                   discrete  ? "single_multinomial"
                   : missing ? "single_normal_cm"
                             : "single_normal_cn",
                   SHORT_STR_LEN - 1);
      t->n_atts = 1;
      t->att_list = {static_cast<float>(a)};
      m->terms.push_back(t);
      m->priors.push_back(nullptr);
      const int n_term = static_cast<int>(m->terms.size()) - 1;
      if (discrete) {
        single_multinomial_model_term_builder(m, t, n_term);
      } else if (missing) {
        single_normal_cm_model_term_builder(m, t, n_term);
      } else {
        single_normal_cn_model_term_builder(m, t, n_term);
      }
    }
    for (const std::vector<int>& group : multi) {
      terms_.push_back(std::make_unique<term>());
      const term_DS t = terms_.back().get();
      std::strncpy(t->type, "multi_normal_cn", SHORT_STR_LEN - 1);
      t->n_atts = static_cast<int>(group.size());
      for (const int a : group) t->att_list.push_back(static_cast<float>(a));
      m->terms.push_back(t);
      m->priors.push_back(nullptr);
      multi_normal_cn_model_term_builder(m, t, static_cast<int>(m->terms.size()) - 1);
    }
    m->expanded_terms = 1;
    G_model_list.push_back(m);
    return m;
  }

  [[nodiscard]] database_DS db() { return &db_; }

 private:
  [[nodiscard]] static std::size_t idx(int n) { return static_cast<std::size_t>(n); }
  int add_att(const char* type, const char* sub_type, const char* dscrp) {
    const int n = db_.n_atts++;
    db_.input_n_atts = db_.n_atts;
    att& a = atts_[idx(n)];
    std::strncpy(a.type, type, SHORT_STR_LEN - 1);
    std::strncpy(a.sub_type, sub_type, SHORT_STR_LEN - 1);
    std::strncpy(a.dscrp, dscrp, SHORT_STR_LEN - 1);
    a.warnings_and_errors = &diags_[idx(n)];
    db_.att_info[idx(n)] = &a;
    return n;
  }

  database db_;
  std::array<att, MAX_ATTS> atts_{};
  std::array<real_stats, MAX_ATTS> reals_{};
  std::array<discrete_stats, MAX_ATTS> discretes_{};
  std::array<warn_err, MAX_ATTS> diags_{};
  std::vector<std::unique_ptr<term>> terms_;
  std::vector<std::unique_ptr<model>> models_;
  std::vector<model_DS> saved_model_list_;
};

}  // namespace vandrel_test
