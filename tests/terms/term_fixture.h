// tests/terms/term_fixture.h -- a hand-built database and model for the term
// tests: attributes with their statistics and diagnostics, case rows, terms,
// and a one-class global classification whose term records a test supplies.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "model/model_file.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "terms/single_normal_cn.h"

namespace vandrel_test {

using namespace vandrel;

class TermWorld {
 public:
  static constexpr int MAX_ATTS = 6;

  TermWorld() {
    if (G_plist.empty()) init_properties();
    m_.database = &db_;
    m_.global_clsf = &global_clsf_;
    global_clsf_.classes = {&global_class_};
    global_clsf_.n_classes = 1;
    db_.att_info.assign(MAX_ATTS, nullptr);
    db_.allo_n_atts = MAX_ATTS;
  }
  TermWorld(const TermWorld&) = delete;
  TermWorld& operator=(const TermWorld&) = delete;
  ~TermWorld() {
    for (term_DS t : m_.terms) std::unique_ptr<new_term_params> owned(t->tparm);
    for (priors_DS p : m_.priors) free_priors_DS(p);
  }

  // A real attribute with the given error and statistics; returns its number.
  int add_real(const char* dscrp, float error, float mn, float mx, float mean, int missing) {
    const int n = add_att("real", "location", dscrp);
    reals_[static_cast<std::size_t>(n)] = real_stats{1, mx, mn, mean, 0.0f};
    atts_[static_cast<std::size_t>(n)].r_statistics = &reals_[static_cast<std::size_t>(n)];
    atts_[static_cast<std::size_t>(n)].error = error;
    atts_[static_cast<std::size_t>(n)].missing = missing;
    return n;
  }

  // A discrete attribute of the given range; returns its number.
  int add_discrete(const char* dscrp, int range) {
    const int n = add_att("discrete", "nominal", dscrp);
    discretes_[static_cast<std::size_t>(n)].range = range;
    atts_[static_cast<std::size_t>(n)].d_statistics = &discretes_[static_cast<std::size_t>(n)];
    atts_[static_cast<std::size_t>(n)].range = range;
    return n;
  }

  // The cases: one row per case of db.n_atts values.
  void set_rows(const std::vector<std::vector<float>>& rows) {
    db_.row_length = db_.n_atts;
    db_.n_data = static_cast<int>(rows.size());
    db_.data.clear();
    for (const auto& row : rows) db_.data.insert(db_.data.end(), row.begin(), row.end());
  }

  // A term of the model over the attributes; the model gets its priors slot.
  term_DS add_term(const char* type, const std::vector<float>& att_list) {
    terms_.push_back(std::make_unique<term>());
    const term_DS t = terms_.back().get();
    std::strncpy(t->type, type, SHORT_STR_LEN - 1);
    t->n_atts = static_cast<int>(att_list.size());
    t->att_list = att_list;
    m_.terms.push_back(t);
    m_.priors.push_back(nullptr);
    return t;
  }

  // Runs a family builder on the term (index n_term) and returns what it
  // wrote on standard error.
  std::string build_noting_stderr(void (*builder)(model_DS, term_DS, int), int n_term) {
    testing::internal::CaptureStderr();
    builder(&m_, m_.terms[static_cast<std::size_t>(n_term)], n_term);
    return testing::internal::GetCapturedStderr();
  }

  // Sets what update_params_fn sets before a family update: the cases, the
  // class's weights and weight, and 1 / (1 + class weight).
  void prepare_update(new_term_params* tparm, const std::vector<float>& wts, float class_wt) const {
    tparm->collect = 1;
    tparm->data = db_.data.data();
    tparm->data_stride = db_.row_length;
    tparm->n_data = db_.n_data;
    tparm->wts = wts.data();
    tparm->class_wt = class_wt;
    tparm->disc_scale = static_cast<float>(1.0 / (1.0 + double(class_wt)));
  }

  // The global class's term records, in term order (borrowed).
  void set_global_tparms(const std::vector<tparm_DS>& tparms) { global_class_.tparms = tparms; }

  [[nodiscard]] model_DS model_ptr() { return &m_; }
  [[nodiscard]] database_DS db() { return &db_; }
  [[nodiscard]] att_DS attribute(int n) { return &atts_[static_cast<std::size_t>(n)]; }
  [[nodiscard]] real_stats& stats(int n) { return reals_[static_cast<std::size_t>(n)]; }
  [[nodiscard]] warn_err& diagnostics(int n) { return diags_[static_cast<std::size_t>(n)]; }

 private:
  int add_att(const char* type, const char* sub_type, const char* dscrp) {
    const int n = db_.n_atts++;
    db_.input_n_atts = db_.n_atts;
    att& a = atts_[static_cast<std::size_t>(n)];
    std::strncpy(a.type, type, SHORT_STR_LEN - 1);
    std::strncpy(a.sub_type, sub_type, SHORT_STR_LEN - 1);
    std::strncpy(a.dscrp, dscrp, SHORT_STR_LEN - 1);
    a.warnings_and_errors = &diags_[static_cast<std::size_t>(n)];
    db_.att_info[static_cast<std::size_t>(n)] = &a;
    return n;
  }

  database db_;
  std::array<att, MAX_ATTS> atts_{};
  std::array<real_stats, MAX_ATTS> reals_{};
  std::array<discrete_stats, MAX_ATTS> discretes_{};
  std::array<warn_err, MAX_ATTS> diags_{};
  std::vector<std::unique_ptr<term>> terms_;
  model m_;
  classification global_clsf_;
  class_record global_class_;
};

}  // namespace vandrel_test
