// terms/single_multinomial.h -- the "single_multinomial" term: one discrete
// attribute modelled in a class by a probability per value, under a
// symmetric Dirichlet prior of total weight K - 1 (K values).
#pragma once

#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// The sm member of a term-parameter record.
struct sm_param {
  float gamma_term = 0.0f;    // log Gamma(K - 1) - K log Gamma((K - 1) / K)
  int range = 0;              // K
  float range_m1 = 0.0f;      // K - 1, the prior's total weight
  float inv_range = 0.0f;     // 1 / K, prior weight added to each count
  float range_factor = 0.0f;  // (K - 1) / K, prior weight per value
  std::vector<float> val_wts;        // K weighted counts
  std::vector<float> val_probs;      // K probabilities
  std::vector<float> val_log_probs;  // K logs of val_probs
};

void single_multinomial_model_term_builder(model_DS m, term_DS t, int n_term);
[[nodiscard]] double single_multinomial_log_likelihood(const new_term_params* tparm);
[[nodiscard]] double single_multinomial_update_l_approx(const new_term_params* tparm);
[[nodiscard]] double single_multinomial_update_m_approx(const new_term_params* tparm);
void single_multinomial_update_params(new_term_params* tparm, int known_parms_p);
[[nodiscard]] int single_multinomial_class_equivalence(const new_term_params* tparm1,
                                                       const new_term_params* tparm2,
                                                       double percent_ratio);

// The class's divergence from the model's global class for this term, and the
// triples (value, class probability, global probability) appended to *list
// (*length counts the triples).
void sm_params_influence_fn(model_DS m, const new_term_params* term_params, int term_index,
                            int n_att, float* influence_value, std::vector<float>* list,
                            int* length);

}  // namespace vandrel
