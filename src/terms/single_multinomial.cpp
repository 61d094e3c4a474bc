// terms/single_multinomial.cpp -- the single multinomial term: builder,
// approximations, re-estimation, equivalence and influence. Probabilities
// and counts are stored as floats; sums, logs and marginals are doubles, and
// a value is rounded to a float only where it is stored.
#include "terms/single_multinomial.h"

#include <cmath>
#include <cstddef>

#include "core/classes.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/output.h"
#include "frame/record_ledger.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "terms/numeric.h"

namespace vandrel {

// The text goes to every attribute of the term, so each one's report shows it.
void add_term_expander_error(model_DS m, const term* t, const char* text) {
  for (const float a : t->att_list) {
    const att_DS attribute = m->database->att_info[static_cast<std::size_t>(a)];
    attribute->warnings_and_errors->model_expander_errors.emplace_back(text);
  }
}

int first_term_att(const term* t, const char* keyword, int n_term) {
  if (t->att_list.empty()) internal_error("ERROR: %s term %d has no attribute\n", keyword, n_term);
  return static_cast<int>(t->att_list[0]);
}

// The term's earlier record is freed first, so tparm must be a different record and pointers to
// the old one become invalid.
void store_term_tparm(term_DS t, tparm_DS tparm) {
  if (t->tparm != nullptr) free_tparm_DS(t->tparm);
  t->tparm = tparm;
}

// Sets the sizes and constants that depend only on the number of values K. Counts and
// probabilities stay 0 until single_multinomial_update_params fills them, so the approximations
// mean nothing before that.
void single_multinomial_model_term_builder(model_DS m, term_DS t, int n_term) {
  const int a = first_term_att(t, "single_multinomial", n_term);
  const att* attribute = m->database->att_info[static_cast<std::size_t>(a)];
  if (attribute->d_statistics == nullptr) {
    internal_error("ERROR: single_multinomial term %d: attribute %d has no discrete statistics\n",
                   n_term, a);
  }
  // Only the first attribute would be modelled, the others silently not.
  if (t->n_atts > 1) {
    add_term_expander_error(m, t,
                            "          using single_multinomial model in non-singleton set\n");
  }
  const int k = attribute->d_statistics->range;
  const tparm_DS tparm = make_record<new_term_params>();
  tparm->n_atts = k;
  tparm->tppt = SM;
  tparm->n_term = n_term;
  tparm->n_att = a;
  sm_param& sm = tparm->sm;
  sm.val_wts.assign(static_cast<std::size_t>(k), 0.0f);
  sm.val_probs.assign(static_cast<std::size_t>(k), 0.0f);
  sm.val_log_probs.assign(static_cast<std::size_t>(k), 0.0f);
  sm.range = k;
  // For K = 4 these are inv_range 0.25, range_m1 3 and range_factor 0.75. The first is the prior
  // count in the probability estimates, the last the one in the marginal.
  sm.inv_range = static_cast<float>(1.0 / k);
  sm.range_m1 = static_cast<float>(k - 1);
  sm.range_factor = static_cast<float>(double(sm.range_m1) / k);
  // gamma_term = log Gamma(K - 1) - K log Gamma((K - 1) / K), each log Gamma as stored
  sm.gamma_term =
      static_cast<float>(double(static_cast<float>(log_gamma(double(sm.range_m1), 0))) -
                         k * double(static_cast<float>(log_gamma(double(sm.range_factor), 0))));
  store_term_tparm(t, tparm);
}

// Cases with the same value share one log probability, so weighted counts replace a pass over the
// data. Counts and logs must come from the current update.
double single_multinomial_update_l_approx(const new_term_params* tparm) {
  const sm_param& sm = tparm->sm;
  double sum = 0.0;
  for (int v = 0; v < sm.range; ++v) {
    const auto i = static_cast<std::size_t>(v);
    sum += double(sm.val_wts[i]) * double(sm.val_log_probs[i]);
  }
  return sum;
}

// The log marginal of the counts with the probabilities integrated out under a Dirichlet prior of
// (K - 1) / K per value, K - 1 in total. gamma_term holds the part that does not depend on the
// data. With no weight and no counts the terms cancel to 0, apart from rounding. w_j has to agree
// with the sum of val_wts.
double single_multinomial_update_m_approx(const new_term_params* tparm) {
  const sm_param& sm = tparm->sm;
  double sum = 0.0;
  for (int v = 0; v < sm.range; ++v) {
    sum += log_gamma(double(sm.range_factor) + double(sm.val_wts[static_cast<std::size_t>(v)]), 0);
  }
  return (double(sm.gamma_term) - log_gamma(double(tparm->w_j) + double(sm.range_m1), 0)) + sum;
}

void single_multinomial_update_params(new_term_params* tparm, int known_parms_p) {
  sm_param& sm = tparm->sm;
  const int k = tparm->n_atts;
  // Without collection the counts of the last call stay and the probabilities are re-estimated
  // from them. With it they are cleared even for a class without weight, so no old counts survive.
  if (tparm->collect == 1) {
    for (int v = 0; v < k; ++v) sm.val_wts[static_cast<std::size_t>(v)] = 0.0f;
    if (tparm->class_wt > 0.0f) {
      for (int i = 0; i < tparm->n_data; ++i) {
        const float w = tparm->wts[i];
        if (!(w > 0.0f)) continue;
        const float x =
            tparm->data[static_cast<std::size_t>(i) * static_cast<std::size_t>(tparm->data_stride) +
                        static_cast<std::size_t>(tparm->n_att)];
        // The stored value is itself the index, so for every case of positive weight it must lie
        // in 0 to K - 1; nothing here checks it.
        sm.val_wts[static_cast<std::size_t>(static_cast<int>(x))] += w;
      }
    }
  }
  // Known parameters keep their probabilities; only the counts were refreshed.
  if (known_parms_p == 1) return;
  for (int v = 0; v < k; ++v) {
    // disc_scale must already hold 1 / (1 + class_wt) for the current weight, or the probabilities
    // do not sum to 1. With K = 4, class weight 3 and all of it on one value, that value gets
    // (0.25 + 3) * 0.25 = 0.8125 and the other three 0.0625 each.
    const auto i = static_cast<std::size_t>(v);
    // p = (1 / K + count) / (1 + class weight); a class without weight has no
    // counts that belong to it, whatever the record last held: p = 1 / K.
    const double p = tparm->class_wt > 0.0f ? (double(sm.inv_range) + double(sm.val_wts[i])) *
                                                  double(tparm->disc_scale)
                                            : double(sm.inv_range);
    sm.val_probs[i] = static_cast<float>(p);
    // The 1 / K share keeps p above 0 even for a value never seen, so the log is finite.
    sm.val_log_probs[i] = static_cast<float>(std::log(p));
  }
}

int single_multinomial_class_equivalence(const new_term_params* tparm1,
                                         const new_term_params* tparm2, double percent_ratio) {
  // n_atts is the number of values here, not of attributes, and both records must have the same.
  // The first pair that differs too much decides.
  for (int v = 0; v < tparm1->n_atts; ++v) {
    const auto i = static_cast<std::size_t>(v);
    if (!percent_equal(double(tparm1->sm.val_probs[i]), double(tparm2->sm.val_probs[i]),
                       percent_ratio)) {
      return 0;
    }
  }
  return 1;
}

void sm_params_influence_fn(model_DS m, const new_term_params* term_params, int term_index,
                            int /*n_att*/, float* influence_value, std::vector<float>* list,
                            int* length) {
  // The global class's record is found by position, so term_index must name the same term in both
  // classes.
  const new_term_params* global = model_global_tparms(m)[static_cast<std::size_t>(term_index)];
  *length = 0;
  *influence_value = 0.0f;
  list->clear();
  // The list gets three floats per value: the value, its class probability and its global one.
  // *length counts these triples, so the list is three times as long. Probabilities 0.75 and 0.25
  // against a global 0.5 and 0.5 give 0.3041 - 0.1733 = 0.1308.
  for (int v = 0; v < term_params->sm.range; ++v) {
    const auto i = static_cast<std::size_t>(v);
    const float c = term_params->sm.val_probs[i];
    const float g = global->sm.val_probs[i];
    list->push_back(static_cast<float>(v));
    list->push_back(c);
    list->push_back(g);
    ++*length;
    // influence += c log(c / g), skipping values the global class hardly has
    if (double(g) > FLOAT_MIN) {
      const double r = double(c) / double(g);
      // A ratio too large for a float adds nothing to the influence, though its triple is already
      // in the list.
      if (r < FLOAT_MAX) {
        *influence_value = static_cast<float>(double(*influence_value) +
                                              double(c) * double(static_cast<float>(std::log(r))));
      }
    }
  }
}

}  // namespace vandrel
