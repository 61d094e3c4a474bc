// tests/model/model_world.h -- a small world for the model tests: a
// hand-built database (attributes made by create_att_DS, statistics computed
// from the rows), model files written to a temporary directory and read,
// and the release of every model, classification and database afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "data/statistics.h"
#include "frame/globals.h"
#include "model/model_file.h"
#include "model/model_registry.h"
#include "model/properties.h"
#include "test_support.h"

namespace vandrel_test {

using namespace vandrel;

// One attribute of a hand-built database.
struct att_spec {
  const char* type;
  const char* sub_type;
  const char* dscrp;
  int range = 0;             // discrete
  float error = 0.0f;        // real location
  float zero_point = 0.0f;   // real scalar
  float rel_error = 0.0f;    // real scalar
  int unspecified_p = 0;     // a dummy the header did not define
};

// A regular expression that matches standard error holding exactly text.
inline std::string exact(const std::string& text) {
  std::string pattern = "^";
  for (const char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

class ModelWorld : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The tables init() sets at start.
    if (G_plist.empty()) init_properties();
    std::snprintf(G_transforms[0], SHORT_STR_LEN, "%s", "log_transform");
    std::snprintf(G_transforms[1], SHORT_STR_LEN, "%s", "log_odds_transform");
    const char* att_types[N_ATT_TYPES] = {"dummy", "none", "discrete", "real", "real_and_error"};
    for (int i = 0; i < N_ATT_TYPES; ++i) {
      std::snprintf(G_att_type_data[i], SHORT_STR_LEN, "%s", att_types[i]);
    }
    G_prediction_p = 0;
  }

  void TearDown() override {
    release_models();
    for (const database_DS d : databases_) free_database_DS(d);
    databases_.clear();
    for (const database_DS d : G_db_list) free_database_DS(d);
    G_db_list.clear();
    G_prediction_p = 0;
    G_training_clsf = nullptr;
    TempDirTest::TearDown();
  }

  // Frees every listed model with its global classification and spare
  // classes, and every spare classification record.
  static void release_models() {
    for (std::size_t i = 0; i < G_model_list.size(); ++i) {
      const model_DS m = G_model_list[i];
      if (m->global_clsf != nullptr) free_clsf_DS(m->global_clsf);
      for (class_DS c = m->class_store; c != nullptr;) {
        const class_DS next = c->next;
        free_class_DS(c, "model", nullptr, 0);
        c = next;
      }
      free_model_DS(m, static_cast<int>(i));
    }
    G_model_list.clear();
    for (clsf_DS c = pop_clsf(); c != nullptr; c = pop_clsf()) free_clsf_DS(c);
  }

  // A database of these attributes and rows (one float per attribute), with
  // the statistics of every real and discrete attribute unless predicting.
  // Released at the end.
  database_DS make_database(const std::vector<att_spec>& defs,
                            const std::vector<std::vector<float>>& rows) {
    const database_DS d = create_database();
    databases_.push_back(d);
    d->data_file = path("test.db2");
    d->header_file = path("test.hd2");
    const int n_atts = static_cast<int>(defs.size());
    d->n_atts = n_atts;
    d->input_n_atts = n_atts;
    if (d->allo_n_atts < n_atts) d->allo_n_atts = n_atts;
    d->att_info.assign(static_cast<std::size_t>(d->allo_n_atts), nullptr);
    for (int i = 0; i < n_atts; ++i) {
      const att_spec& s = defs[static_cast<std::size_t>(i)];
      int input_error = 0;
      const att_DS a = create_att_DS(i, &input_error, s.range, s.rel_error, s.error,
                                     s.zero_point, s.type, s.sub_type, s.dscrp, nullptr,
                                     nullptr);
      if (s.unspecified_p == 1) a->warnings_and_errors->unspecified_dummy_warning = "true";
      d->att_info[static_cast<std::size_t>(i)] = a;
    }
    d->row_length = n_atts;
    d->n_data = static_cast<int>(rows.size());
    for (const auto& row : rows) {
      d->data.insert(d->data.end(), row.begin(), row.end());
      d->datum_length.push_back(n_atts);
    }
    // Test data read for prediction keep the trained statistics.
    for (int i = 0; i < n_atts && G_prediction_p == 0; ++i) {
      const char* type = defs[static_cast<std::size_t>(i)].type;
      if (std::strcmp(type, "real") == 0) find_real_stats(d, i, nullptr, nullptr);
      if (std::strcmp(type, "discrete") == 0) find_discrete_stats(d, i);
    }
    return d;
  }

  // Writes the header and data files and reads them with the data reader;
  // the database is registered (and released at the end).
  database_DS read_files(const std::string& header_text, const std::string& data_text) {
    const std::string header = write_file("files.hd2", header_text);
    const std::string data = write_file("files.db2", data_text);
    G_data_file_format = "ascii";
    std::FILE* fp = std::fopen(header.c_str(), "r");
    EXPECT_NE(fp, nullptr);
    const database_DS d = read_database(fp, nullptr, data.c_str(), header.c_str(), 0, 0, nullptr);
    std::fclose(fp);
    return d;
  }

  // Writes the model file and reads it against d_base.
  std::vector<model_DS> read_models(const std::string& text, database_DS d_base,
                                    std::FILE* log_file_fp = nullptr,
                                    std::FILE* stream = nullptr, int expand_p = 0,
                                    const std::string& name = "test.mod") {
    const std::string file = write_file(name, text);
    std::FILE* fp = std::fopen(file.c_str(), "r");
    EXPECT_NE(fp, nullptr);
    std::vector<model_DS> models =
        read_model_file(fp, log_file_fp, d_base, 0, expand_p, stream, file.c_str());
    std::fclose(fp);
    return models;
  }

 private:
  std::vector<database_DS> databases_;
};

}  // namespace vandrel_test
