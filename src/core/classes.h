// core/classes.h -- classes (mixture components) and their spare pools. A
// class that drops out of a classification goes back to a pool kept in its
// model, with its term records and weight array, so that a long search
// allocates little after its first trials; creation takes from the pool first.
#pragma once

#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// One mixture component. Owned by its classification's classes, or by its
// model's class_store while pooled.
struct class_record {
  float w_j = 0.0f;       // class weight: sum of the cases' membership probabilities
  float log_w_j = 0.0f;   // log w_j, set by the weight update
  float pi_j = 1.0f;      // mixing proportion
  float log_pi_j = 0.0f;  // log pi_j
  double log_a_w_s_h_pi_theta = 0.0;  // class share of the log joint of data and weights
  double log_a_w_s_h_j = 0.0;         // class approximate log marginal
  int known_parms_p = 0;              // 1: parameters fixed, never removed as empty
  std::vector<tparm_DS> tparms;       // one per model term, in term order; owned (num_tparms = size)
  std::vector<i_value_DS> i_values;   // per-attribute influence records, or empty; owned
  float i_sum = 0.0f;        // sum of the class's influence values
  float max_i_value = 0.0f;  // largest influence value
  int num_wts = 0;           // n_data when weights are present; kept when they are released
  std::vector<float> wts;    // membership probability of each case; owned
  model_DS model = nullptr;  // borrowed
  class_DS next = nullptr;   // link in the model's pool, meaningful only there
};

[[nodiscard]] inline int class_num_tparms(const class_record* c) {
  return static_cast<int>(c->tparms.size());
}

[[nodiscard]] class_DS get_class_DS(model_DS m, int want_wts_p, int check_model);
[[nodiscard]] class_DS pop_class_DS(model_DS m, int want_wts_p);
[[nodiscard]] class_DS build_class_DS(model_DS m, int want_wts_p);
[[nodiscard]] class_DS build_compressed_class_DS(model_DS comp_model);
void store_class_DS(class_DS c, int max_n_classes);
[[nodiscard]] class_DS copy_class_DS(class_DS from_class, int want_wts_p);
class_DS copy_to_class_DS(class_DS from_class, class_DS to_class, int want_wts_p);
[[nodiscard]] tparm_DS copy_tparm_DS(const new_term_params* old);
void free_tparm_DS(tparm_DS tparm);
[[nodiscard]] int class_DS_test(class_DS cl1, class_DS cl2, double rel_error);
void free_class_DS(class_DS c, const char* type, clsf_DS clsf, int n_class);
[[nodiscard]] double class_strength_measure(const class_record* c);
// 1 if that very class is on the chain that starts at first.
[[nodiscard]] int find_class(class_DS c, class_DS first);
// 1 if some class of clsf matches c by class_DS_test with rel_error.
[[nodiscard]] int find_class_test2(class_DS c, clsf_DS clsf, double rel_error);
// Every pooled class of every model of G_model_list.
[[nodiscard]] std::vector<class_DS> list_class_storage();

}  // namespace vandrel
