// tests/reports/reports_fixture.h -- classifications for the report tests,
// made the way a search makes them: header, data and model files written to
// a temporary directory, a block start of J classes and a few update cycles,
// then the report record. The flowers files of tests/golden hold a search
// result made from such files; report_golden_dir() names them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/classification.h"
#include "core/initial_clsf.h"
#include "core/update_cycle.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "frame/command_line.h"
#include "frame/globals.h"
#include "reports/report_record.h"
#include "search/trials.h"
#include "test_support.h"

namespace vandrel_test {

using namespace vandrel;

// The inputs of the influence report golden case: flowers.db2, .hd2, .mod,
// .res (two classifications: 2 classes, then 1) and .sch.
inline std::string report_golden_dir() {
  return std::string(VANDREL_SOURCE_DIR) + "/tests/golden/influence_report";
}

// Two groups of plants. depth has unknown values (a single_normal_cm term),
// tag is ignored, and length_again repeats length, so its influence equals
// that of length.
inline const char* const HEADER =
    "num_db2_format_defs 1\n"
    "number_of_attributes 5\n"
    "0 discrete nominal colour range 3\n"
    "1 real location length error 0.01\n"
    "2 real location depth error 0.05\n"
    "3 discrete nominal tag range 2\n"
    "4 real location length_again error 0.01\n";

inline const char* const DATA =
    "red 1.2 3.4 a 1.2\nred 1.5 3.1 b 1.5\ngreen 0.9 ? a 0.9\nred 1.1 3.6 b 1.1\n"
    "red 1.7 2.9 a 1.7\nblue 1.3 3.3 b 1.3\nblue 5.2 8.1 a 5.2\nblue 5.6 7.7 b 5.6\n"
    "green 4.9 ? a 4.9\nblue 5.1 8.4 b 5.1\nred 5.8 8.0 a 5.8\nblue 5.4 7.9 b 5.4\n";

inline const char* const MODEL =
    "model_index 0 4\n"
    "single_multinomial 0\n"
    "single_normal_cn 1 4\n"
    "single_normal_cm 2\n"
    "ignore 3\n";

class ReportsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    init();
    G_stream = nullptr;
    G_log_file_fp = nullptr;
    G_prediction_p = 0;
    G_data_file_format = "ascii";
  }
  void TearDown() override {
    if (clsf_ != nullptr) free_clsf_class_search_storage(clsf_, nullptr, 1);
    clsf_ = nullptr;
    if (search_ != nullptr) free_search_DS(search_);
    search_ = nullptr;
    for (database_DS d : G_db_list) free_database_DS(d);
    G_db_list.clear();
    G_data_file_format = "ascii";
    TempDirTest::TearDown();
  }

  // A classification of n_classes classes (a block start, then n_cycles
  // update cycles and a weight update) over the files, with its report
  // record; the fixture releases it. data_name ends in ".db2", or in ".dbb"
  // for binary data.
  clsf_DS reported_clsf(const std::string& header, const std::string& data,
                        const std::string& models, int n_classes, int n_cycles = 6,
                        const std::string& data_name = "t.db2") {
    write_file("t.hd2", header);
    write_file(data_name, data);
    write_file("t.mod", models);
    if (data_name.size() > 4 && data_name.substr(data_name.size() - 4) == ".dbb") {
      G_data_file_format = "binary";
    }
    std::FILE* header_fp = std::fopen(path("t.hd2").c_str(), "r");
    std::FILE* model_fp = std::fopen(path("t.mod").c_str(), "r");
    clsf_ = generate_clsf(n_classes, header_fp, model_fp, nullptr, nullptr, 0, 0,
                          path(data_name).c_str(), path("t.hd2").c_str(), path("t.mod").c_str(),
                          path("t.log").c_str(), 0, "block", 1, 0);
    std::fclose(header_fp);
    std::fclose(model_fp);
    for (int cycle = 0; cycle < n_cycles; ++cycle) (void)base_cycle(clsf_, nullptr, 0);
    update_wts(clsf_, clsf_);
    return init_clsf_for_reports(clsf_, 0);
  }

  // The flowers inputs and search results into the test's directory.
  void copy_flowers() const {
    for (const char* ext : {".db2", ".hd2", ".mod", ".res", ".sch"}) {
      std::filesystem::copy_file(report_golden_dir() + "/flowers" + ext,
                                 path(std::string("flowers") + ext));
    }
  }

  // A search record of one trial that found clsf, saved as result 1.
  search_DS one_trial_search(const classification* clsf) {
    if (search_ != nullptr) free_search_DS(search_);
    search_ = get_search_DS();
    search_->n = 1;
    search_->n_final_summary = 10;
    search_->n_save = 1;
    search_try_DS t = get_search_try_DS();
    t->n = 1;
    t->j_in = clsf->n_classes;
    t->j_out = clsf->n_classes;
    t->ln_p = clsf->log_a_x_h;
    search_->tries.push_back(t);
    return search_;
  }

  clsf_DS clsf_ = nullptr;
  search_DS search_ = nullptr;

 private:
  SavedGlobals saved_;
};

// (case, class, probability as printed) of every case of a report by case,
// sorted: the lines below each page's rule of dashes, three cases to a line.
using case_line = std::tuple<int, int, std::string>;
inline std::vector<case_line> case_lines(const std::string& report) {
  std::vector<case_line> cases;
  std::istringstream in(report);
  std::string line;
  bool on_page = false;
  while (std::getline(in, line)) {
    if (line.rfind("------", 0) == 0) {
      on_page = true;
      continue;
    }
    if (!on_page) continue;
    if (line.empty() || line[0] == '\f') {
      on_page = false;
      continue;
    }
    for (std::size_t at = 0; at + 20 <= line.size(); at += 24) {
      cases.emplace_back(std::stoi(line.substr(at, 7)), std::stoi(line.substr(at + 7, 5)),
                         line.substr(at + 16, 4));
    }
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

}  // namespace vandrel_test
