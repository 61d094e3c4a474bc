// model/model_registry.cpp -- the run-wide model list. A model is identified
// by its file, its index in that file and its database; reading the same
// definition again against an equal database gives back the listed record,
// so classifications built at different times share one model.
#include "model/model_registry.h"

#include <cstdio>
#include <memory>
#include <string>

#include "data/database_registry.h"
#include "frame/failure.h"
#include "frame/file_names.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/record_ledger.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "terms/single_normal_cn.h"

namespace vandrel {

namespace {
struct file_closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
}  // namespace

model_DS create_model_DS() {
  const model_DS m = make_record<model>();
  safe_sprintf(m->id, sizeof m->id, __func__, "MODEL-%d", G_m_id);
  ++G_m_id;
  return m;
}

void register_model(model_DS m) {
  for (const model_DS listed : G_model_list) {
    if (listed == m) return;
  }
  G_model_list.push_back(m);
}

model_DS find_similar_model(const char* model_file, int file_index, database_DS d_base) {
  for (const model_DS m : G_model_list) {
    if (m->file_index != file_index || m->model_file != model_file) continue;
    if (m->database == d_base ||
        (m->database != nullptr && d_base != nullptr && db_DS_equal_p(m->database, d_base))) {
      return m;
    }
  }
  return nullptr;
}

model_DS find_model(const char* model_file_ptr, int file_index, database_DS d_base) {
  for (const model_DS m : G_model_list) {
    if (m->file_index == file_index && m->database == d_base &&
        m->model_file == model_file_ptr) {
      return m;
    }
  }
  return nullptr;
}

int model_DS_equal_p(const model* m1, const model* m2) {
  if (m1 == m2) return 1;
  if (m1 == nullptr || m2 == nullptr) return 0;
  if (m1->model_file != m2->model_file || m1->file_index != m2->file_index) return 0;
  if (m1->database == m2->database) return 1;
  if (m1->database == nullptr || m2->database == nullptr) return 0;
  return db_same_source_p(m1->database, m2->database);
}

model_DS expand_model(model_DS comp_model) {
  if (comp_model->compressed_p == 0) return comp_model;
  std::string path;
  if (make_and_validate_pathname("model", comp_model->model_file.c_str(), &path, 1) == 0) {
    stop_run();
  }
  const database_DS d_base = expand_database(comp_model->database);
  const model_DS found = find_model(path.c_str(), comp_model->file_index, d_base);
  if (found != nullptr) return found;
  std::unique_ptr<std::FILE, file_closer> model_file_fp(std::fopen(path.c_str(), "r"));
  if (model_file_fp == nullptr) {
    user_error("ERROR: %s file: %s%s not found! \n", "model", dir_prefix(path), path.c_str());
  }
  const std::vector<model_DS> models =
      read_model_file(model_file_fp.get(), nullptr, d_base, 0, 1, nullptr, path.c_str());
  if (models.empty()) return nullptr;
  return find_model(path.c_str(), comp_model->file_index, d_base);
}

void free_model_DS(model_DS m, int /*i_model*/) {
  // The class store and the global classification are released with the
  // run's other classes and classifications, before the models.
  for (const term_DS t : m->terms) free_term_DS(t);
  m->terms.clear();
  for (priors_DS p : m->priors) {
    if (p != nullptr) free_priors_DS(p);
  }
  m->priors.clear();
  delete_record(m);
}

}  // namespace vandrel
