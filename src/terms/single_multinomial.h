// terms/single_multinomial.h -- the "single_multinomial" term: one discrete
// attribute modelled in a class by a probability per value, under a
// symmetric Dirichlet prior of total weight K - 1 (K values).
// The log likelihood is called for every case and class in every cycle, so
// it is defined here, inline, for the dispatcher; it only reads one table.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// The sm member of a term-parameter record.
struct sm_param {
  float gamma_term = 0.0f;           // log Gamma(K - 1) - K log Gamma((K - 1) / K)
  int range = 0;                     // K
  float range_m1 = 0.0f;             // K - 1, the prior's total weight
  float inv_range = 0.0f;            // 1 / K, prior weight added to each count
  float range_factor = 0.0f;         // (K - 1) / K, prior weight per value
  std::vector<float> val_wts;        // K weighted counts
  std::vector<float> val_probs;      // K probabilities
  std::vector<float> val_log_probs;  // K logs of val_probs
};

// Builds the term's own parameter record (owned by the term) for the first
// attribute of the term: K = its discrete range, all counts 0. A term over
// more than one attribute is recorded as a model-expander error of each of
// its attributes, since only the first would be modelled.
void single_multinomial_model_term_builder(model_DS m, term_DS t, int n_term);

// sum over v of val_wts[v] x val_log_probs[v]: the class's expected log
// likelihood at the current probabilities.
[[nodiscard]] double single_multinomial_update_l_approx(const new_term_params* tparm);

// Log marginal of the class's weighted counts under the Dirichlet prior:
// gamma_term - log Gamma(w_j + K - 1) + sum over v of log Gamma((K - 1) / K + val_wts[v]).
[[nodiscard]] double single_multinomial_update_m_approx(const new_term_params* tparm);

// With collect 1 recounts val_wts from the cases of positive weight (none for
// a class of weight 0); then, unless known_parms_p is 1, the probabilities
// (1 / K + val_wts[v]) x disc_scale. A class of weight 0 or less gets 1 / K
// for every value.
void single_multinomial_update_params(new_term_params* tparm, int known_parms_p);

// 1 when every value's probability agrees within percent_ratio (percent_equal).
[[nodiscard]] int single_multinomial_class_equivalence(const new_term_params* tparm1,
                                                       const new_term_params* tparm2,
                                                       double percent_ratio);

// The class's divergence from the model's global class for this term, sum
// over v of c_v log(c_v / g_v) skipping values of vanishing global
// probability, and in *list the triples (value, class probability, global
// probability) of every value (*length counts the triples). *list is
// emptied first; the caller owns it.
void sm_params_influence_fn(model_DS m, const new_term_params* term_params, int term_index,
                            int n_att, float* influence_value, std::vector<float>* list,
                            int* length);

// The term's first attribute number (truncated). A term without attributes
// cannot be built: internal error naming the keyword and n_term.
[[nodiscard]] int first_term_att(const term* t, const char* keyword, int n_term);

// Stores tparm as the term's own record, releasing the one an earlier
// expansion of the model left there.
void store_term_tparm(term_DS t, tparm_DS tparm);

// Appends text to the model-expander errors of every attribute of the term
// (the input check counts each as an error). Used by the single terms for a
// term over more than one attribute.
void add_term_expander_error(model_DS m, const term* t, const char* text);

// log p(x) = val_log_probs[x], x the case's value index (truncated).
// A template over the record only because model/term_params.h includes this
// header before it defines new_term_params; every call passes one.
template <class tparm_record>
[[nodiscard]] inline double single_multinomial_log_likelihood(const tparm_record* tparm) {
  static_assert(std::is_same_v<tparm_record, new_term_params>);
  const int v = static_cast<int>(tparm->datum[tparm->n_att]);
  return double(tparm->sm.val_log_probs[static_cast<std::size_t>(v)]);
}

}  // namespace vandrel
