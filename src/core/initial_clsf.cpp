// core/initial_clsf.cpp -- the first classification of a run, read from the
// input files, and the two starts that seed J classes before a trial
// converges them. Both starts set case weights and class weights by hand and
// end in the same parameter estimate and score.
//
// The random start draws from the program's one random stream and never
// reseeds it: the search driver seeds it once at start-up (from the clock,
// or not at all for a reproducible run). Reseeding at every start from the
// clock in whole seconds would give every trial started within the same
// second the same seeds, and so the same classification.
#include "core/initial_clsf.h"

#include <cstddef>
#include <cstdio>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "core/update_cycle.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "data/input_check.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/random.h"
#include "model/model_file.h"
#include "model/term_expansion.h"
#include "search/trials.h"

namespace vandrel {

namespace {

// J limited to what the data can hold; 1 when that leaves none.
[[nodiscard]] int limited_n_classes(const classification* clsf, int n_classes) {
  const int max_n_classes = clsf_DS_max_n_classes(clsf);
  const int n = n_classes < max_n_classes ? n_classes : max_n_classes;
  return n > 0 ? n : 1;
}

}  // namespace

clsf_DS generate_clsf(int n_classes, std::FILE* header_file_fp, std::FILE* model_file_fp,
                      std::FILE* log_file_fp, std::FILE* stream, int reread_p, int regenerate_p,
                      const char* data_file_ptr, const char* header_file_ptr,
                      const char* model_file_ptr, const char* log_file_ptr, int restart_p,
                      const char* start_fn_type, int initial_cycles_p, int max_data) {
  log_header(log_file_fp, stream, data_file_ptr, header_file_ptr, model_file_ptr, log_file_ptr);
  const database_DS d_base = read_database(header_file_fp, log_file_fp, data_file_ptr,
                                           header_file_ptr, max_data, reread_p, stream);
  std::vector<model_DS> models =
      read_model_file(model_file_fp, log_file_fp, d_base, regenerate_p, 0, stream, model_file_ptr);
  int total_error_cnt = 0;
  int total_warning_cnt = 0;
  process_data_header_model_files(log_file_fp, regenerate_p, stream, d_base, models.data(),
                                  static_cast<int>(models.size()), &total_error_cnt,
                                  &total_warning_cnt);
  check_stop_processing(total_error_cnt, total_warning_cnt, log_file_fp, stream);
  if (G_prediction_p == 1 && G_training_clsf != nullptr) models = G_training_clsf->models;
  const clsf_DS clsf =
      set_up_clsf(n_classes, d_base, models.data(), static_cast<int>(models.size()));
  if (restart_p == 0 && G_prediction_p == 0) {
    apply_search_start_fn(clsf, start_fn_type, initial_cycles_p, n_classes, log_file_fp, stream);
  }
  return clsf;
}

clsf_DS set_up_clsf(int n_classes, database_DS d_base, model_DS* model_set, int n_models) {
  for (int i = 0; i < n_models; ++i)
    conditional_expand_model_terms(model_set[i], 0, G_log_file_fp, G_stream);
  const clsf_DS clsf = get_clsf_DS(n_classes);
  if (every_db_DS_same_source_p(d_base, model_set, n_models) != 1) {
    internal_error("ERROR: Model has database other than the current database.\n");
  }
  // Class i has model i mod n_models: a class of its own model while models
  // last, then a copy (with weights) of the class of that model.
  for (int i = 0; i < clsf->n_classes; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    clsf->classes[slot] =
        i < n_models ? get_class_DS(model_set[i], 1, 1)
                     : copy_class_DS(clsf->classes[static_cast<std::size_t>(i % n_models)], 1);
  }
  clsf->database = d_base;
  clsf->models.assign(model_set, model_set + n_models);
  clsf->min_class_wt = min_class_wt_for(d_base->n_data, n_classes);
  return clsf;
}

int random_set_clsf(clsf_DS clsf, int n_classes, int initial_cycles_p, std::FILE* log_file_fp,
                    std::FILE* stream) {
  const int n_j = limited_n_classes(clsf, n_classes);
  adjust_clsf_DS_classes(clsf, n_j);
  const database* d_base = clsf->database;
  const int n_data = d_base->n_data;
  int n_others = 0;
  for (int a = 0; a < d_base->n_atts; ++a)
    if (eqstring(d_base->att_info[static_cast<std::size_t>(a)]->type, "dummy") == 0) ++n_others;
  if (n_others > n_data / 2) n_others = n_data / 2;

  // proto_wt = N / J; the seed takes 95 % of it, n_others other cases share 5 %
  const float proto_wt = static_cast<float>(double(n_data) / double(n_j));
  const float wt_0 = static_cast<float>(0.95 * double(proto_wt));
  const float wt_1 = n_others > 0 ? static_cast<float>(0.05 * double(proto_wt) / n_others) : 0.0f;

  std::vector<int> used_seeds(static_cast<std::size_t>(n_j));
  std::vector<int> class_data(static_cast<std::size_t>(n_others) + 1);
  for (int k = 0; k < n_j; ++k) {
    const class_DS c = clsf->classes[static_cast<std::size_t>(k)];
    const int seed = new_random(n_data, used_seeds.data(), k);
    used_seeds[static_cast<std::size_t>(k)] = seed;
    fill(c->wts.data(), 0.0, n_data, static_cast<int>(c->wts.size()));
    if (seed < n_data) c->wts[static_cast<std::size_t>(seed)] = wt_0;  // none without cases
    class_data[0] = seed;
    for (int n = 1; n <= n_others; ++n) {
      const int other = new_random(n_data, class_data.data(), n);
      class_data[static_cast<std::size_t>(n)] = other;
      c->wts[static_cast<std::size_t>(other)] = wt_1;
    }
    c->w_j = proto_wt > clsf->min_class_wt ? proto_wt : clsf->min_class_wt;
  }
  return initialize_parameters(clsf, initial_cycles_p, log_file_fp, stream);
}

int block_set_clsf(clsf_DS clsf, int n_classes, int block_size, int initial_cycles_p,
                   std::FILE* log_file_fp, std::FILE* stream) {
  const int n_data = clsf->database->n_data;
  int n_j = 0;
  if (block_size != 0) {
    if (block_size > n_data) block_size = n_data;
    if (block_size < 1) block_size = 1;
    n_j = n_data / block_size;
  } else {
    // Without a block size the blocks split the cases evenly among J
    // classes, J given or the classification's own (at least 1 either way).
    n_j = n_classes != 0 ? limited_n_classes(clsf, n_classes)
                         : (clsf->n_classes > 0 ? clsf->n_classes : 1);
    block_size = n_data / n_j;
  }
  adjust_clsf_DS_classes(clsf, n_j);
  // Class k holds the cases base .. limit - 1 with weight 1; cases beyond
  // J x block_size belong to no class.
  int base = 0;
  for (int k = 0; k < n_j; ++k) {
    const class_DS c = clsf->classes[static_cast<std::size_t>(k)];
    const int limit = (k + 1) * block_size < n_data ? (k + 1) * block_size : n_data;
    fill(c->wts.data(), 0.0, n_data, static_cast<int>(c->wts.size()));
    for (int i = base; i < limit; ++i) c->wts[static_cast<std::size_t>(i)] = 1.0f;
    const auto n_members = static_cast<float>(limit - base);
    c->w_j = n_members > clsf->min_class_wt ? n_members : clsf->min_class_wt;
    base = limit;
  }
  return initialize_parameters(clsf, initial_cycles_p, log_file_fp, stream);
}

int initialize_parameters(clsf_DS clsf, int initial_cycles_p, std::FILE* log_file_fp,
                          std::FILE* stream) {
  if (clsf->n_classes > clsf_DS_max_n_classes(clsf)) {
    stop_with_message("ERROR: too many classes for available data!!!\n", log_file_fp, stream);
  }
  clsf->log_p_x_h_pi_theta = 0.0;
  update_parameters(clsf);
  update_ln_p_x_pi_theta(clsf, 0);
  update_approximations(clsf);
  if (initial_cycles_p != 0) (void)base_cycle(clsf, stream, 0);
  return clsf->n_classes;
}

}  // namespace vandrel
