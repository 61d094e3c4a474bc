// core/classification.h -- classifications (J classes over one database and
// its models) and the run-wide spare list G_clsf_store. A retired
// classification record is pushed on the spare list and taken again before
// a new one is made.
#pragma once

#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// Progress of the trial being converged. Owned by its classification.
struct checkpoint {
  int accumulated_try_time = 0;  // seconds spent on the trial before the last checkpoint
  int current_try_j_in = 0;      // classes the trial started with
  int current_cycle = 0;         // update cycles run so far in the trial
};

// A mixture of J classes. Owned by whoever made it (the search's working
// classification, a trial, a model's global classification) or by
// G_clsf_store while spare. Database and models are borrowed.
struct classification {
  double log_p_x_h_pi_theta = 0.0;  // log probability of all data under the parameters
  double log_a_x_h = 0.0;           // approximate log marginal: the trial's score
  database_DS database = nullptr;
  std::vector<model_DS> models;     // num_models = size
  int n_classes = 0;                // J; classes holds exactly n_classes entries
  std::vector<class_DS> classes;    // owned
  float min_class_wt = 0.0f;        // weight at or below which a class is empty
  rpt_DS reports = nullptr;         // report data, owned
  clsf_DS next = nullptr;           // link in G_clsf_store
  chkpt_DS checkpoint = nullptr;    // owned, always present
};

[[nodiscard]] inline int clsf_num_models(const classification* c) {
  return static_cast<int>(c->models.size());
}

[[nodiscard]] clsf_DS create_clsf_DS();
void push_clsf(clsf_DS clsf);
[[nodiscard]] clsf_DS pop_clsf();
[[nodiscard]] clsf_DS get_clsf_DS(int n_classes);
void adjust_clsf_DS_classes(clsf_DS clsf, int n_classes);
[[nodiscard]] clsf_DS copy_clsf_DS(clsf_DS cold, int want_wts_p);
[[nodiscard]] int clsf_DS_test(clsf_DS clsf1, clsf_DS clsf2, double rel_error);
void store_clsf_DS_classes(clsf_DS clsf);
void store_clsf_DS(clsf_DS clsf);
// floor(n_data / (min_class_wt * 1.1))
[[nodiscard]] int clsf_DS_max_n_classes(const classification* clsf);
[[nodiscard]] std::vector<float> clsf_DS_w_j(const classification* clsf);
[[nodiscard]] const char* clsf_att_type(const classification* clsf, int n_att);
// Every classification reachable at the end of a run.
[[nodiscard]] std::vector<clsf_DS> list_clsf_storage(clsf_DS clsf, search_DS search,
                                                     int list_global_clsf_p);
void free_clsf_DS(clsf_DS clsf);
void free_clsf_class_search_storage(clsf_DS clsf, search_DS search, int list_global_clsf_p);

}  // namespace vandrel
