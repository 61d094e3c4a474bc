// reports/prediction.cpp -- classifying test data with a trained
// classification. The test database takes the training attributes' scale
// (statistics, value codes, the missing flag, transforms) from the trained
// classification while it is read; the test classification borrows the
// trained models and gets one class per trained class, whose weights the
// weight update fills from the trained parameters. A test value that the
// trained terms cannot score is an input error of the test file: a value
// code past the trained value probabilities, or an unknown value under a
// term that models none (its log likelihood would be -infinity everywhere).
#include "reports/prediction.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/classes.h"
#include "core/classification.h"
#include "core/initial_clsf.h"
#include "core/update_cycle.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "data/input_check.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "model/model_file.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "reports/report_record.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

struct file_closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Opens a training input for reading; a name that cannot be opened ends
// the run with status 1 naming it. An empty name gives no stream.
file_ptr open_training_file(const std::string& name, const char* kind) {
  if (name.empty()) return nullptr;
  file_ptr fp(std::fopen(name.c_str(), "r"));
  if (fp == nullptr) {
    user_error("ERROR: %s file: %s%s not found! \n", kind, dir_prefix(name), name.c_str());
  }
  return fp;
}

// The term of the trained model that models attribute n_att, or null.
const new_term_params* trained_term(const classification* training, int n_att) {
  const class_record* c = training->classes[0];
  const model* m = c->model;
  if (static_cast<std::size_t>(n_att) >= m->att_locs.size()) return nullptr;
  int number_p = 0;
  const int n_term = atoi_p(m->att_locs[static_cast<std::size_t>(n_att)].c_str(), &number_p);
  if (number_p == 0 || n_term < 0 || n_term >= class_num_tparms(c)) return nullptr;
  return c->tparms[static_cast<std::size_t>(n_term)];
}

// 1 when the term type's "missing" property says it models no unknown value.
int no_missing_p(const char* term_type) {
  const prop_value* v = get(term_type, "missing");
  return v != nullptr && v->kind == prop_value::TEXT && v->text == "no" ? 1 : 0;
}

// Lists every test value the trained terms cannot score; with any, the run
// stops as the input check stops on errors.
void check_scorable_values(const classification* test, const classification* training) {
  const database* db = test->database;
  const model* m = training->classes[0]->model;
  int n_errors = 0;
  for (int a = 0; a < db->n_atts; ++a) {
    const new_term_params* tparm = trained_term(training, a);
    if (tparm == nullptr) continue;
    const att* attribute = db->att_info[static_cast<std::size_t>(a)];
    const char* term_type = m->terms[static_cast<std::size_t>(tparm->n_term)]->type;
    const int range = tparm->tppt == SM ? tparm->sm.range : 0;
    const int check_missing_p = no_missing_p(term_type);
    if (tparm->tppt != SM && check_missing_p == 0) continue;
    for (int i = 0; i < db->n_data; ++i) {
      const float value = datum_row(db, i)[a];
      std::string msg;
      if (tparm->tppt == SM) {
        const int code = static_cast<int>(value);
        if (code >= 0 && code < range) continue;
        const std::string text = code >= 0 && code < att_n_trans(attribute)
                                     ? attribute->translations[static_cast<std::size_t>(code)]
                                     : format_text("%g", double(value));
        msg = format_text(
            "ERROR[1]: in datum #%d, type = discrete attribute[%2d] %s has\n"
            "           value %s, which the training data do not have\n",
            i, a, attribute->dscrp, text.c_str());
      } else {
        if (unknown_value_p(double(value)) == 0) continue;
        msg = format_text(
            "ERROR[1]: in datum #%d, type = real attribute[%2d] %s has\n"
            "           an unknown value, which its %s term cannot score\n",
            i, a, attribute->dscrp, term_type);
      }
      to_screen_and_log_file(msg, nullptr, stdout, 1);
      ++n_errors;
    }
  }
  if (n_errors > 0) {
    to_screen_and_log_file(
        format_text("\n%d ERROR message(s) occured: test values the training classification "
                    "cannot score\n",
                    n_errors),
        nullptr, stdout, 1);
    check_stop_processing(n_errors, 0, nullptr, stdout);
  }
}

}  // namespace

clsf_DS vandrel_predict(const char* data_file_ptr, clsf_DS training_clsf, int first_turn_p) {
  G_training_clsf = training_clsf;
  G_prediction_p = 1;
  std::FILE* stream = stdout;
  if (first_turn_p == 0) {
    stream = nullptr;
    G_stream = nullptr;
  }
  const std::string header_file = training_clsf->database->header_file;
  const std::string model_file = training_clsf->models[0]->model_file;
  const file_ptr header_fp = open_training_file(header_file, "header");
  const file_ptr model_fp = open_training_file(model_file, "model");
  const clsf_DS test =
      generate_clsf(1, header_fp.get(), model_fp.get(), nullptr, stream, 0, 0, data_file_ptr,
                    header_file.c_str(), model_file.c_str(), "", 0, "block", 0, 0);
  (void)init_clsf_for_reports(test, 1);
  G_stream = stdout;

  // The test record numbers the classes as the trained one does; it holds
  // its own copy of the ordering, released with it.
  test->reports->class_wt_ordering = training_clsf->reports->class_wt_ordering;

  // One class per trained class, each with a weight per test case (the
  // copies come from the trained model, sized to the training data).
  while (test->n_classes < training_clsf->n_classes) {
    test->classes.push_back(copy_class_DS(test->classes[0], 1));
    ++test->n_classes;
  }
  const auto n_test = static_cast<std::size_t>(test->database->n_data);
  for (const class_DS c : test->classes) {
    c->wts.assign(n_test, 0.0f);
    c->num_wts = test->database->n_data;
  }

  if (same_model_and_attributes(test, training_clsf) == 0) {
    safe_fprintf(stdout, __func__,
                 "ERROR: training classification & test data have different models and/or "
                 "different attributes \n");
    stop_run();
  }
  check_scorable_values(test, training_clsf);
  update_wts(training_clsf, test);
  return test;
}

int same_model_and_attributes(const classification* clsf1, const classification* clsf2) {
  if (clsf_num_models(clsf1) != 1 || clsf_num_models(clsf2) != 1) {
    user_error("ERROR: -predict assumes only one model\n");
  }
  const model* m1 = clsf1->models[0];
  const model* m2 = clsf2->models[0];
  if (m1->model_file != m2->model_file || m1->file_index != m2->file_index) return 0;
  const database* db1 = clsf1->database;
  const database* db2 = clsf2->database;
  if (db1->n_atts != db2->n_atts) return 0;
  for (int a = 0; a < db1->n_atts; ++a) {
    const att* a1 = db1->att_info[static_cast<std::size_t>(a)];
    const att* a2 = db2->att_info[static_cast<std::size_t>(a)];
    if (!eqstring(a1->type, a2->type) || !eqstring(a1->sub_type, a2->sub_type) ||
        !eqstring(a1->dscrp, a2->dscrp) || att_n_props(a1) != att_n_props(a2)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace vandrel
