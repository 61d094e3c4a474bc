// model/term_params.h -- the term types and the term-parameter record that
// every term of every class owns, and the dispatchers that call a whole
// class's terms. Each dispatcher switches on the record's term type and calls
// that family's operation; there are no stored operation pointers.
#pragma once

#include <vector>

#include "frame/vandrel.h"
#include "terms/multi_normal_cn.h"
#include "terms/single_multinomial.h"
#include "terms/single_normal_cm.h"
#include "terms/single_normal_cn.h"

namespace vandrel {

enum MODEL_TYPES { UNKNOWN = 0, IGNORE = 1, MM_D = 2, MM_S = 3, MN_CN = 4, SM = 5, SN_CM = 6, SN_CN = 7 };

// The parameters of one term in one class (a "tparm"). The model's own record
// is owned by its term; each class owns a copy per term. Only the family
// member selected by tppt is used; the other members stay empty.
struct new_term_params {
  int n_atts = 0;             // attributes of the term; for SM the attribute's range
  MODEL_TYPES tppt = UNKNOWN; // term type, selects the family operations
  mn_cn_param mn_cn;          // MN_CN
  sm_param sm;                // SM
  sn_cm_param sn_cm;          // SN_CM
  sn_cn_param sn_cn;          // SN_CN
  int collect = 0;            // 1: gather weighted statistics before re-estimating
  int n_term = 0;             // index of the term in its model
  int n_att = 0;              // attribute number (single terms)
  int n_att_indices = 0;      // number of attributes (multi normal terms)
  int n_datum = 0;            // kept at 0
  int n_data = 0;             // number of cases (set by update_params_fn)
  float w_j = 0.0f;           // the class weight (set before approximations and tests)
  float ranges = 0.0f;        // kept at 0
  float class_wt = 0.0f;      // the class weight (set by update_params_fn)
  float disc_scale = 0.0f;    // 1 / (1 + class weight)
  float log_pi = 0.0f;        // -log(pi) (single normal terms)
  float log_att_delta = 0.0f; // log of the measurement error; summed over a multi term
  float log_delta = 0.0f;     // log_att_delta - 0.9189385 per attribute
  const float* wts = nullptr;          // borrowed: the class's case weights
  const float* datum = nullptr;        // borrowed: the case being scored
  const float* att_indices = nullptr;  // borrowed: the term's att_list (multi normal)
  const float* data = nullptr;         // borrowed: the database's first row
  int data_stride = 0;                 // floats between rows of data
  float wt_m = 0.0f;                   // kept at 0
  float log_marginal = 0.0f;           // kept at 0
};

// The term type of a keyword; UNKNOWN for anything not a term type.
[[nodiscard]] MODEL_TYPES model_type(const char* str);

// Runs the family builder of the term's type; other types end the run.
void model_term_builder_fn(model_DS m, term_DS t, int n_term);

// pi_j and log_pi_j of the class, then every term re-estimates its
// parameters from the class's weights.
void update_params_fn(class_DS c, int n_classes, database_DS data_base, int collect);

// Sum of the class's term log likelihoods of the case (each rounded to a
// float before it is added), plus log_pi_j. After each term but the last the
// sum stops early once it is below limit (as a float).
[[nodiscard]] double log_likelihood_fn(const float* datum, class_DS c, double limit);

// Expected complete-data log likelihood of the class; stored in
// log_a_w_s_h_pi_theta and returned.
double update_l_approx_fn(class_DS c);

// Log marginal of the class's weighted cases; stored in log_a_w_s_h_j
// (unless w_j <= 1) and returned.
double update_m_approx_fn(class_DS c);

// 1 when the two classes' models are equal and every term passes its
// family's test (SM with percent_ratio, the normal terms with sigma_ratio).
[[nodiscard]] int class_equivalence_fn(class_DS class_1, class_DS class_2,
                                       double percent_ratio, double sigma_ratio);

// The tparms of the single class of the model's global classification.
[[nodiscard]] const std::vector<tparm_DS>& model_global_tparms(model_DS m);

// Called at the end of expansion; has no effect.
void arrange_model_function_terms(model_DS m);

}  // namespace vandrel
