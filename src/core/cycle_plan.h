// core/cycle_plan.h -- the tables the update cycle's case loops read. Before
// the loops, each class's terms are laid out in one contiguous table of the
// few values their log likelihoods read (the weight update), and each
// class's terms are sorted into the statistics the parameter update gathers
// over its cases. The loops then neither allocate nor follow pointers into
// the term records. A family is taken into the tables by one switch on its
// term type (the per-family hook); a class with a term of a family that has
// no such form is marked general and goes through the term dispatchers.
#pragma once

#include <cstddef>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// The term kinds the weight loop evaluates from its table.
enum STEP_KIND { STEP_SN_CN, STEP_SN_CM, STEP_SM, STEP_MN_CN };

// One term of one class, as the weight loop reads it. The float parameters
// are held widened to double (exactly), so the loop does not convert them.
struct term_step {
  STEP_KIND kind = STEP_SN_CN;
  int n_att = 0;                     // attribute read from the case
  double log_delta = 0.0;            // SN_CN
  double mean = 0.0;                 // normal terms
  double inv_variance = 0.0;         // normal terms
  double log_variance = 0.0;         // normal terms
  double known_log_delta = 0.0;      // SN_CM: log_delta + known_log_prob, the family's first sum
  double unknown_log_prob = 0.0;     // SN_CM
  double ll_min_diff = 0.0;          // SN_CM
  int cm_slot = 0;                   // SN_CM: its attribute's place in the plan's cm_atts
  const float* log_probs = nullptr;  // SM: val_log_probs of the class's record (borrowed)
  int k = 0;                         // MN_CN: attributes of the term
  std::size_t mn_first = 0;          // MN_CN: its means (k), then its LU factor (k x k, by rows), in mn_doubles
  std::size_t mn_atts_first = 0;     // MN_CN: its attributes (k), in mn_atts
  double ld_root = 0.0;              // MN_CN: log_delta + ln_root, the family's first sum
  tparm_DS tparm = nullptr;          // MN_CN: the class's record (borrowed), for the plain loop
};

// Consecutive steps of one kind of one class, which the vector loop takes
// without asking each step its kind.
struct step_run {
  STEP_KIND kind = STEP_SN_CN;
  std::size_t first = 0;  // index of its first step
  int n_steps = 0;
};

// One class of the weight loop: its steps in the table, or the general path.
struct class_steps {
  class_DS c = nullptr;    // borrowed
  std::size_t first = 0;   // index of its first step
  int n_steps = 0;
  std::size_t first_run = 0;  // index of its first run of steps
  int n_runs = 0;
  double log_pi = 0.0;     // log_pi_j, widened
  int general_p = 0;       // 1: a term outside the table, evaluated by log_likelihood_fn
};

// The weight loop's table of every class of a classification. Owned by the
// cycle's workspace and rebuilt in place for each call; general_p is 1 when
// some class is general.
struct likelihood_plan {
  std::vector<term_step> steps;
  std::vector<step_run> runs;
  std::vector<double> mn_doubles;  // the multi normal steps' means and factors, widened
  std::vector<int> mn_atts;      // the multi normal steps' attributes
  std::vector<int> cm_atts;      // the attributes SN_CM steps read, each once
  int max_k = 0;                 // the most attributes of a multi normal step
  std::vector<class_steps> classes;
  int general_p = 0;
};

// Lays out the classes of clsf in plan, reusing its storage.
void build_likelihood_plan(const classification* clsf, likelihood_plan* plan);

// The weighted moments one normal term gathers over its class's cases: the
// attribute it reads and the centre the sums are taken about (the float of
// the term's current mean, or of its prior mean while the mean is unset).
struct moment_lane {
  int tparm = 0;      // index of the term in the class's tparms
  int n_att = 0;
  float centre = 0.0f;
};

// What the parameter update gathers for one class: the moments of its
// normal terms, the value counts of its multinomial terms, and the terms
// that gather their own statistics (the multi normal family's covariance).
// general_p 1: a term of a family the table does not cover; the class
// collects through update_params_fn.
struct class_statistics_plan {
  class_DS c = nullptr;               // borrowed
  std::vector<moment_lane> moments;   // normal terms, in term order
  std::vector<int> counts;            // tparm indices of the multinomial terms
  std::vector<int> own;               // tparm indices of the terms that gather their own
  int general_p = 0;
};

// Sorts the terms of class c into stats, reusing its storage.
void build_statistics_plan(class_DS c, class_statistics_plan* stats);

}  // namespace vandrel
