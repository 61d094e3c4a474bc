// core/cycle_plan.cpp -- lays out a classification's term parameters for the
// case loops of the update cycle. Each switch names every term type: a
// family without a table form makes its class general, and the loops then
// run that class's terms through the dispatchers of model/term_params.
#include "core/cycle_plan.h"

#include <algorithm>

#include "core/classes.h"
#include "core/classification.h"
#include "model/term_params.h"

namespace vandrel {

namespace {

// The normal part that both normal families' records name alike.
template <class normal_param>
void take_normal_parameters(term_step* s, const normal_param& p) {
  s->mean = double(p.mean);
  s->inv_variance = double(p.inv_variance);
  s->log_variance = double(p.log_variance);
}

// The place of attribute n_att in the plan's cm_atts, added at the end
// when it is not there yet (a model has few such attributes).
int cm_slot_of(likelihood_plan* plan, int n_att) {
  const auto at = std::find(plan->cm_atts.begin(), plan->cm_atts.end(), n_att);
  if (at != plan->cm_atts.end()) return static_cast<int>(at - plan->cm_atts.begin());
  plan->cm_atts.push_back(n_att);
  return static_cast<int>(plan->cm_atts.size()) - 1;
}

}  // namespace

void build_likelihood_plan(const classification* clsf, likelihood_plan* plan) {
  plan->steps.clear();
  plan->runs.clear();
  plan->mn_doubles.clear();
  plan->mn_atts.clear();
  plan->cm_atts.clear();
  plan->max_k = 0;
  plan->classes.resize(static_cast<std::size_t>(clsf->n_classes));
  plan->general_p = 0;
  for (int j = 0; j < clsf->n_classes; ++j) {
    class_steps& cs = plan->classes[static_cast<std::size_t>(j)];
    cs.c = clsf->classes[static_cast<std::size_t>(j)];
    cs.first = plan->steps.size();
    cs.log_pi = double(cs.c->log_pi_j);
    cs.general_p = 0;
    for (const tparm_DS tparm : cs.c->tparms) {
      term_step s;
      s.n_att = tparm->n_att;
      s.log_delta = double(tparm->log_delta);
      switch (tparm->tppt) {
        case SN_CN:
          s.kind = STEP_SN_CN;
          take_normal_parameters(&s, tparm->sn_cn);
          break;
        case SN_CM:
          s.kind = STEP_SN_CM;
          take_normal_parameters(&s, tparm->sn_cm);
          // The family adds log_delta and known_log_prob first.
          s.known_log_delta = double(tparm->log_delta) + double(tparm->sn_cm.known_log_prob);
          s.unknown_log_prob = double(tparm->sn_cm.unknown_log_prob);
          s.ll_min_diff = double(tparm->sn_cm.ll_min_diff);
          s.cm_slot = cm_slot_of(plan, tparm->n_att);
          break;
        case SM:
          s.kind = STEP_SM;
          s.log_probs = tparm->sm.val_log_probs.data();
          break;
        case MN_CN: {
          const mn_cn_param& p = tparm->mn_cn;
          s.kind = STEP_MN_CN;
          s.k = tparm->n_atts;
          s.tparm = tparm;
          // The family adds log_delta and ln_root first.
          s.ld_root = double(tparm->log_delta) + double(p.ln_root);
          s.mn_first = plan->mn_doubles.size();
          s.mn_atts_first = plan->mn_atts.size();
          for (int i = 0; i < s.k; ++i) {
            plan->mn_doubles.push_back(double(p.means[static_cast<std::size_t>(i)]));
            plan->mn_atts.push_back(static_cast<int>(tparm->att_indices[i]));
          }
          for (int i = 0; i < s.k; ++i) {
            for (int m = 0; m < s.k; ++m) {
              plan->mn_doubles.push_back(
                  double(p.factor[static_cast<std::size_t>(i)][static_cast<std::size_t>(m)]));
            }
          }
          plan->max_k = std::max(plan->max_k, s.k);
          break;
        }
        case UNKNOWN:
        case IGNORE:
        case MM_D:
        case MM_S:
          cs.general_p = 1;
          break;
      }
      plan->steps.push_back(s);
    }
    cs.n_steps = static_cast<int>(plan->steps.size() - cs.first);
    cs.first_run = plan->runs.size();
    for (std::size_t t = cs.first; t < plan->steps.size(); ++t) {
      if (t == cs.first || plan->steps[t].kind != plan->steps[t - 1].kind) {
        plan->runs.push_back({plan->steps[t].kind, t, 0});
      }
      ++plan->runs.back().n_steps;
    }
    cs.n_runs = static_cast<int>(plan->runs.size() - cs.first_run);
    if (cs.general_p == 1) plan->general_p = 1;
  }
}

void build_statistics_plan(class_DS c, class_statistics_plan* stats) {
  stats->c = c;
  stats->moments.clear();
  stats->counts.clear();
  stats->own.clear();
  stats->general_p = 0;
  for (std::size_t t = 0; t < c->tparms.size(); ++t) {
    const new_term_params* tparm = c->tparms[t];
    const int index = static_cast<int>(t);
    switch (tparm->tppt) {
      case SN_CN:
        stats->moments.push_back(
            {index, tparm->n_att, moments_centre(tparm->sn_cn.mean, tparm->sn_cn.prior_mean_mean)});
        break;
      case SN_CM:
        stats->moments.push_back(
            {index, tparm->n_att, moments_centre(tparm->sn_cm.mean, tparm->sn_cm.prior_mean_mean)});
        break;
      case SM:
        stats->counts.push_back(index);
        break;
      case MN_CN:
        stats->own.push_back(index);
        break;
      case UNKNOWN:
      case IGNORE:
      case MM_D:
      case MM_S:
        stats->general_p = 1;
        break;
    }
  }
}

}  // namespace vandrel
