// core/classification.cpp -- making, copying, comparing, recycling and
// releasing classifications. A retired record goes on G_clsf_store and its
// classes go back to their models' pools, each pool holding at most as many
// spare classes as one classification of its database could use.
#include "core/classification.h"

#include <climits>
#include <cmath>
#include <cstddef>

#include "core/classes.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/record_ledger.h"
#include "model/model_file.h"
#include "model/model_registry.h"
#include "reports/report_record.h"
#include "search/trials.h"

namespace vandrel {

namespace {

// Compares addresses, not contents, and walks the whole chain, so its cost grows with the number
// of retired records.
[[nodiscard]] int on_clsf_store(const classification* clsf) {
  for (const classification* p = G_clsf_store; p != nullptr; p = p->next)
    if (p == clsf) return 1;
  return 0;
}

// Stores the classes from slot n_keep on and shortens the array to n_keep.
void store_surplus_classes(clsf_DS clsf, int n_keep) {
  // The limit is worked out from the classification's database and min_class_wt, so both must
  // still be set here. With a null database it is 0, and store_class_DS then frees each class not
  // already pooled instead of keeping it.
  const int max_n_classes = clsf_DS_max_n_classes(clsf);
  for (std::size_t j = static_cast<std::size_t>(n_keep); j < clsf->classes.size(); ++j) {
    if (clsf->classes[j] != nullptr) store_class_DS(clsf->classes[j], max_n_classes);
    // After the call the class belongs to its model's pool or is gone, so the slot must not go on
    // pointing at it.
    clsf->classes[j] = nullptr;
  }
  clsf->classes.resize(static_cast<std::size_t>(n_keep));
}

void append_once(std::vector<clsf_DS>* list, clsf_DS clsf) {
  for (const clsf_DS p : *list)
    if (p == clsf) return;
  list->push_back(clsf);
}

}  // namespace

clsf_DS create_clsf_DS() {
  const clsf_DS clsf = make_record<classification>();
  clsf->checkpoint = make_record<checkpoint>();
  return clsf;
}

// The record must not be on the store already: pushing the head again would link it to itself, and
// every walk of the chain would run forever.
void push_clsf(clsf_DS clsf) {
  clsf->next = G_clsf_store;
  G_clsf_store = clsf;
}

clsf_DS pop_clsf() {
  const clsf_DS clsf = G_clsf_store;
  if (clsf != nullptr) {
    G_clsf_store = clsf->next;
    clsf->next = nullptr;
  }
  return clsf;
}

// The slots added here are null and the caller fills them. A recycled record keeps the models and
// checkpoint contents it retired with, since store_clsf_DS leaves them alone, so the caller sets
// those too, as copy_clsf_DS does.
clsf_DS get_clsf_DS(int n_classes) {
  const int n = n_classes > 0 ? n_classes : 0;
  clsf_DS clsf = pop_clsf();
  if (clsf == nullptr) {
    clsf = create_clsf_DS();
  } else if (clsf->classes.size() > static_cast<std::size_t>(n)) {
    store_surplus_classes(clsf, n);
  }
  clsf->classes.resize(static_cast<std::size_t>(n), nullptr);
  clsf->n_classes = n;
  return clsf;
}

void adjust_clsf_DS_classes(clsf_DS clsf, int n_classes) {
  const int n = n_classes > 0 ? n_classes : 0;
  if (clsf->classes.size() > static_cast<std::size_t>(n)) store_surplus_classes(clsf, n);
  const std::size_t n_models = clsf->models.size();
  for (std::size_t j = clsf->classes.size(); j < static_cast<std::size_t>(n); ++j) {
    // New slots take the models in rotation by slot number: with 2 models, growing from 3 classes
    // to 6 gives slots 3, 4 and 5 models 1, 0 and 1. Growing needs at least one model, or the
    // remainder divides by zero. The classes arrive with zeroed weights.
    clsf->classes.push_back(get_class_DS(clsf->models[j % n_models], 1, 0));
  }
  clsf->n_classes = n;
}

clsf_DS copy_clsf_DS(clsf_DS cold, int want_wts_p) {
  const clsf_DS clsf = get_clsf_DS(cold->n_classes);
  clsf->log_p_x_h_pi_theta = cold->log_p_x_h_pi_theta;
  clsf->log_a_x_h = cold->log_a_x_h;
  clsf->database = cold->database;
  clsf->models = cold->models;
  // The copy has n_classes slots while the loop runs over the source's array, so the two sizes
  // must agree in the source.
  for (std::size_t i = 0; i < cold->classes.size(); ++i) {
    const class_DS copy = copy_class_DS(cold->classes[i], want_wts_p);
    copy->num_wts = cold->classes[i]->num_wts;  // kept also when no weights were copied
    clsf->classes[i] = copy;
  }
  clsf->min_class_wt = cold->min_class_wt;
  *clsf->checkpoint = *cold->checkpoint;
  return clsf;
}

int clsf_DS_test(clsf_DS clsf1, clsf_DS clsf2, double rel_error) {
  if (db_same_source_p(clsf1->database, clsf2->database) != 1) return 0;
  if (clsf1->n_classes != clsf2->n_classes) return 0;
  if (percent_equal(clsf1->log_a_x_h, clsf2->log_a_x_h, rel_error) != 1) return 0;
  // Classes are matched in any order, so a mere permutation of the slots still compares equal. The
  // cheaper whole-record tests come first.
  for (const class_DS c : clsf2->classes)
    if (find_class_test2(c, clsf1, rel_error) != 1) return 0;
  return 1;
}

void store_clsf_DS_classes(clsf_DS clsf) {
  store_surplus_classes(clsf, 0);
  clsf->classes.shrink_to_fit();
  clsf->n_classes = 0;
}

void store_clsf_DS(clsf_DS clsf) {
  clsf->log_p_x_h_pi_theta = 0.0;
  clsf->log_a_x_h = 0.0;
  // Must come before database and min_class_wt are cleared, because the pool limit is computed
  // from them.
  store_clsf_DS_classes(clsf);
  clsf->database = nullptr;
  clsf->min_class_wt = 0.0f;
  free_reports_DS(clsf->reports);
  clsf->reports = nullptr;
  if (on_clsf_store(clsf) == 0) push_clsf(clsf);
}

int clsf_DS_max_n_classes(const classification* clsf) {
  if (clsf->database == nullptr) return 0;
  // For example, 1000 cases and a min_class_wt of 5 give 1000 / 5.5 = 181.8, hence 181 classes.
  const double n = std::floor(double(clsf->database->n_data) / (double(clsf->min_class_wt) * 1.1));
  // A weight bound of 0 (a record not yet set up) bounds nothing.
  if (std::isnan(n)) return 0;
  // A zero weight bound with a positive case count divides to infinity and ends here; converting
  // such a value to int would be undefined.
  if (n >= double(INT_MAX)) return INT_MAX;
  return static_cast<int>(n);
}

std::vector<float> clsf_DS_w_j(const classification* clsf) {
  std::vector<float> w_j;
  w_j.reserve(clsf->classes.size());
  for (const class_DS c : clsf->classes) w_j.push_back(c->w_j);
  return w_j;
}

const char* clsf_att_type(const classification* clsf, int n_att) {
  return clsf->database->att_info[static_cast<std::size_t>(n_att)]->type;
}

std::vector<clsf_DS> list_clsf_storage(clsf_DS clsf, search_DS search, int list_global_clsf_p) {
  if (clsf == nullptr) internal_error("\n NULL clsf passed to list_clsf_storage\n");
  // Each record is listed once, so that releasing the list frees none twice.
  std::vector<clsf_DS> list{clsf};
  if (list_global_clsf_p == 1) {
    for (const model_DS m : G_model_list)
      if (m->global_clsf != nullptr) append_once(&list, m->global_clsf);
  }
  if (search != nullptr) {
    for (const search_try_DS t : search->tries)
      if (t->clsf != nullptr) append_once(&list, t->clsf);
  }
  // Comes last but still needs the duplicate check, as clsf or a trial's record may itself be on
  // the store.
  for (clsf_DS p = G_clsf_store; p != nullptr; p = p->next) append_once(&list, p);
  return list;
}

// Does not unlink the record from G_clsf_store or from other holders; the caller has to drop those
// pointers.
void free_clsf_DS(clsf_DS clsf) {
  for (std::size_t i = 0; i < clsf->classes.size(); ++i) {
    if (clsf->classes[i] != nullptr) {
      free_class_DS(clsf->classes[i], "clsf", clsf, static_cast<int>(i));
    }
  }
  free_reports_DS(clsf->reports);  // null unless the classification was reported
  delete_record(clsf->checkpoint);
  delete_record(clsf);
}

void free_clsf_class_search_storage(clsf_DS clsf, search_DS search, int list_global_clsf_p) {
  // The list is complete before the first release, so no chain link is read from a freed record.
  for (const clsf_DS p : list_clsf_storage(clsf, search, list_global_clsf_p)) free_clsf_DS(p);
  G_clsf_store = nullptr;
  if (list_global_clsf_p == 1 && !G_model_list.empty()) {
    for (std::size_t i = 0; i < G_model_list.size(); ++i) {
      const model_DS m = G_model_list[i];
      m->global_clsf = nullptr;  // released with the list above
      while (m->class_store != nullptr) {
        const class_DS c = m->class_store;
        // The link is read before the class that holds it is released.
        m->class_store = c->next;
        free_class_DS(c, "model", nullptr, 0);
      }
      m->num_class_store = 0;
      free_model_DS(m, static_cast<int>(i));
    }
    G_model_list.clear();
  }
  if (search != nullptr) {
    // The trials' classifications went with the list above.
    for (const search_try_DS t : search->tries) t->clsf = nullptr;
    free_search_DS(search);
  }
}

}  // namespace vandrel
