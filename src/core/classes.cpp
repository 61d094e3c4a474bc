// core/classes.cpp -- making, copying, comparing, pooling and releasing
// classes. A class owns its term records and its case weights; both survive
// a stay in the model's pool, so a class taken from the pool only needs its
// weights zeroed (its term records are overwritten by the next update).
#include "core/classes.h"

#include <cstddef>

#include "core/classification.h"
#include "data/data_file.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/record_ledger.h"
#include "model/model_file.h"
#include "model/model_registry.h"
#include "model/term_expansion.h"
#include "model/term_params.h"
#include "reports/influence_values.h"

namespace vandrel {

namespace {

// Cases of the model's database; -1 without one, so that no weight count matches.
[[nodiscard]] int model_n_data(const model* m) {
  return m->database != nullptr ? m->database->n_data : -1;
}

// Gives the class n_data zero weights, or none.
void set_class_weights(class_DS c, const model* m, int want_wts_p) {
  if (want_wts_p == 1) {
    const int n_data = model_n_data(m) > 0 ? model_n_data(m) : 0;
    c->wts.assign(static_cast<std::size_t>(n_data), 0.0f);
    c->num_wts = n_data;
  } else {
    c->wts.clear();
    c->wts.shrink_to_fit();
    c->num_wts = 0;
  }
}

void free_class_tparms(class_DS c) {
  for (tparm_DS tparm : c->tparms) free_tparm_DS(tparm);
  c->tparms.clear();
}

}  // namespace

class_DS get_class_DS(model_DS m, int want_wts_p, int check_model) {
  if (m == nullptr) internal_error("ERROR: get_class called with NULL model\n");
  if (check_model == 1) conditional_expand_model_terms(m, 0, G_log_file_fp, G_stream);
  const class_DS pooled = pop_class_DS(m, want_wts_p);
  return pooled != nullptr ? pooled : build_class_DS(m, want_wts_p);
}

class_DS pop_class_DS(model_DS m, int want_wts_p) {
  const class_DS c = m->class_store;
  if (c == nullptr) return nullptr;
  m->class_store = c->next;
  c->next = nullptr;
  --m->num_class_store;
  set_class_weights(c, m, want_wts_p);
  return c;
}

class_DS build_class_DS(model_DS m, int want_wts_p) {
  const class_DS c = make_record<class_record>();
  c->model = m;
  c->tparms.reserve(m->terms.size());
  for (const term_DS t : m->terms) c->tparms.push_back(copy_tparm_DS(t->tparm));
  set_class_weights(c, m, want_wts_p);
  return c;
}

class_DS build_compressed_class_DS(model_DS comp_model) {
  const class_DS c = make_record<class_record>();
  c->model = comp_model;
  return c;
}

void store_class_DS(class_DS c, int max_n_classes) {
  const model_DS m = c->model;
  // Membership is tested before fullness: freeing a class that is already in
  // the pool would leave the pool pointing at released memory.
  if (find_class(c, m->class_store) == 1) return;
  if (m->num_class_store >= max_n_classes) {
    free_class_DS(c, "clsf", nullptr, 0);
    return;
  }
  c->w_j = 0.0f;
  c->log_w_j = 0.0f;
  c->pi_j = 1.0f;
  c->log_pi_j = 0.0f;
  c->log_a_w_s_h_pi_theta = 0.0;
  c->log_a_w_s_h_j = 0.0;
  c->known_parms_p = 0;
  free_class_i_values(&c->i_values);
  c->i_sum = 0.0f;
  c->max_i_value = 0.0f;
  c->next = m->class_store;
  m->class_store = c;
  ++m->num_class_store;
}

class_DS copy_class_DS(class_DS from_class, int want_wts_p) {
  return copy_to_class_DS(from_class, get_class_DS(from_class->model, want_wts_p, 1), want_wts_p);
}

class_DS copy_to_class_DS(class_DS from_class, class_DS to_class, int want_wts_p) {
  if (!from_class->i_values.empty()) internal_error("ERROR: from_class->i_values is non NULL\n");
  to_class->w_j = from_class->w_j;
  to_class->log_w_j = from_class->log_w_j;
  to_class->pi_j = from_class->pi_j;
  to_class->log_pi_j = from_class->log_pi_j;
  to_class->log_a_w_s_h_pi_theta = from_class->log_a_w_s_h_pi_theta;
  to_class->log_a_w_s_h_j = from_class->log_a_w_s_h_j;
  to_class->known_parms_p = from_class->known_parms_p;
  to_class->model = from_class->model;
  free_class_tparms(to_class);
  to_class->tparms.reserve(from_class->tparms.size());
  for (const tparm_DS tparm : from_class->tparms) to_class->tparms.push_back(copy_tparm_DS(tparm));
  to_class->i_sum = from_class->i_sum;
  to_class->max_i_value = from_class->max_i_value;

  const int n_data = model_n_data(from_class->model);
  if (want_wts_p == 1 && from_class->num_wts == n_data) {
    if (from_class->wts.size() != static_cast<std::size_t>(n_data) || to_class->wts.empty()) {
      internal_error("ERROR: copy class wt allocation error 1");
    }
    to_class->wts = from_class->wts;
    to_class->num_wts = from_class->num_wts;
  } else if (!to_class->wts.empty() || to_class->num_wts > 0) {
    internal_error("ERROR: copy class wt allocation error 2");
  }
  return to_class;
}

tparm_DS copy_tparm_DS(const new_term_params* old) {
  if (old == nullptr) return nullptr;
  switch (old->tppt) {
    // The family records hold their arrays as vectors, so the plain copy
    // duplicates exactly what the record owns (SM: val_wts, val_probs,
    // val_log_probs; MN_CN: its vectors and matrices; the single normal
    // terms own none), while wts, datum, data and att_indices stay shared.
    case SM:
    case MN_CN:
    case SN_CM:
    case SN_CN:
      return make_record<new_term_params>(*old);
    case UNKNOWN:
    case IGNORE:
    case MM_D:
    case MM_S:
      break;
  }
  internal_error("ERROR: unknown type in copy_tparms=%d", static_cast<int>(old->tppt));
}

void free_tparm_DS(tparm_DS tparm) {
  if (tparm == nullptr) return;
  switch (tparm->tppt) {
    case SM:
    case MN_CN:
    case SN_CM:
    case SN_CN:
      delete_record(tparm);  // the owned arrays go with their vectors
      return;
    case UNKNOWN:
    case IGNORE:
    case MM_D:
    case MM_S:
      break;
  }
  internal_error("ERROR: unknown type in free_tparms_DS = %d", static_cast<int>(tparm->tppt));
}

int class_DS_test(class_DS cl1, class_DS cl2, double rel_error) {
  if (model_DS_equal_p(cl1->model, cl2->model) != 1) return 0;
  if (cl1->known_parms_p != cl2->known_parms_p) return 0;
  if (percent_equal(double(cl1->w_j), double(cl2->w_j), rel_error) != 1) return 0;
  if (percent_equal(cl1->log_a_w_s_h_pi_theta, cl2->log_a_w_s_h_pi_theta, rel_error) != 1) {
    return 0;
  }
  if (percent_equal(cl1->log_a_w_s_h_j, cl2->log_a_w_s_h_j, rel_error) != 1) return 0;
  return class_equivalence_fn(cl1, cl2, rel_error, rel_error) == 1 ? 1 : 0;
}

void free_class_DS(class_DS c, const char* type, clsf_DS clsf, int n_class) {
  // type, clsf and n_class name the caller's context and change nothing:
  // each influence record knows its own kind, so the class releases them
  // without asking the classification's report record, which an unreported
  // classification does not have.
  (void)type;
  (void)clsf;
  (void)n_class;
  free_class_tparms(c);
  free_class_i_values(&c->i_values);
  delete_record(c);
}

double class_strength_measure(const class_record* c) {
  return c->log_a_w_s_h_pi_theta / double(c->w_j);
}

int find_class(class_DS c, class_DS first) {
  for (class_DS p = first; p != nullptr; p = p->next)
    if (p == c) return 1;
  return 0;
}

int find_class_test2(class_DS c, clsf_DS clsf, double rel_error) {
  for (int i = 0; i < clsf->n_classes; ++i)
    if (class_DS_test(clsf->classes[static_cast<std::size_t>(i)], c, rel_error) == 1) return 1;
  return 0;
}

std::vector<class_DS> list_class_storage() {
  std::vector<class_DS> pooled;
  for (const model_DS m : G_model_list)
    for (class_DS p = m->class_store; p != nullptr; p = p->next) pooled.push_back(p);
  return pooled;
}

}  // namespace vandrel
