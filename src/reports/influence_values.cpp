// reports/influence_values.cpp -- influence values of the classes of one
// classification. Each term family measures its own divergence from the
// global class; this module picks the term that models an attribute in a
// class, calls the family through a switch on the term type, keeps the
// absolute value rounded to a float and packages the figures the report
// prints. Sums and maxima are floats; a maximum is raised only by a strictly
// larger value, so the first of equal values keeps it.
#include "reports/influence_values.h"

#include <cmath>
#include <cstddef>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/record_ledger.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "reports/report_record.h"
#include "terms/multi_normal_cn.h"
#include "terms/numeric.h"
#include "terms/single_multinomial.h"
#include "terms/single_normal_cm.h"
#include "terms/single_normal_cn.h"

namespace vandrel {

namespace {

// What a family's influence operation hands back.
struct family_influence {
  float value = 0.0f;                  // signed, as the family computed it
  std::vector<float> p_p_star_list;    // SM: triples
  std::vector<float> mean_sigma_list;  // normal terms: 4 or 6 entries
  int n_term_att_list = 0;
  const float_matrix* class_covar = nullptr;
  const float* term_att_list = nullptr;
};

// Calls the influence operation of the record's family. A term type without
// one ends the run abnormally.
family_influence term_influence(model_DS m, const new_term_params* tparm, int n_term, int n_att) {
  family_influence r;
  switch (tparm->tppt) {
    case SM: {
      int n_triples = 0;
      sm_params_influence_fn(m, tparm, n_term, n_att, &r.value, &r.p_p_star_list, &n_triples);
      r.p_p_star_list.resize(static_cast<std::size_t>(3 * n_triples));
      return r;
    }
    case SN_CN: {
      float cm = 0.0f, cs = 0.0f, gm = 0.0f, gs = 0.0f;
      sn_cn_params_influence_fn(m, tparm, n_term, n_att, &r.value, &cm, &cs, &gm, &gs);
      r.mean_sigma_list = {cm, cs, gm, gs};
      return r;
    }
    case SN_CM: {
      float cm = 0.0f, cs = 0.0f, ckp = 0.0f, gm = 0.0f, gs = 0.0f, gkp = 0.0f;
      sn_cm_params_influence_fn(m, tparm, n_term, n_att, &r.value, &cm, &cs, &ckp, &gm, &gs, &gkp);
      r.mean_sigma_list = {cm, cs, gm, gs, ckp, gkp};
      return r;
    }
    case MN_CN: {
      float cm = 0.0f, cs = 0.0f, gm = 0.0f, gs = 0.0f;
      mn_cn_params_influence_fn(m, tparm, n_term, n_att, &r.value, &cm, &cs, &gm, &gs,
                                &r.term_att_list, &r.n_term_att_list, &r.class_covar);
      r.mean_sigma_list = {cm, cs, gm, gs};
      return r;
    }
    case UNKNOWN:
    case IGNORE:
    case MM_D:
    case MM_S:
      break;
  }
  internal_error("ERROR: unknown type of ENUM MODEL_TYPES in influence_value: %d\n",
                 static_cast<int>(tparm->tppt));
}

}  // namespace

int find_attribute_modeling_class(const classification* clsf, int n_class, int n_att,
                                  class_DS* class_ptr) {
  const class_DS c = clsf->classes[static_cast<std::size_t>(n_class)];
  *class_ptr = c;
  const std::vector<std::string>& locs = c->model->att_locs;
  int number_p = 0;
  const int n_term = static_cast<std::size_t>(n_att) < locs.size()
                         ? atoi_p(locs[static_cast<std::size_t>(n_att)].c_str(), &number_p)
                         : 0;
  if (number_p == 0 || n_term < 0 || n_term >= class_num_tparms(c)) {
    internal_error("ERROR: attribute %d has no term in the model of class %d\n", n_att, n_class);
  }
  return n_term;
}

float influence_value(int n_class, int n_att, clsf_DS clsf, const char* att_type,
                      i_value_DS* record) {
  class_DS c = nullptr;
  const int n_term = find_attribute_modeling_class(clsf, n_class, n_att, &c);
  const new_term_params* tparm = c->tparms[static_cast<std::size_t>(n_term)];
  family_influence r = term_influence(c->model, tparm, n_term, n_att);
  const float value = std::fabs(r.value);

  I_VALUE_KIND kind = I_DISCRETE;
  if (eqstring(att_type, "discrete") && tparm->tppt == SM) {
    kind = I_DISCRETE;
  } else if (eqstring(att_type, "real") && tparm->tppt != SM) {
    kind = I_REAL;
  } else {
    internal_error("influence_value called with unknown attribute_type: %s\n", att_type);
  }
  const i_value_DS rec = create_i_value_DS(kind);
  rec->influence_value = value;
  switch (kind) {
    case I_DISCRETE:
      rec->p_p_star_list = std::move(r.p_p_star_list);
      break;
    case I_REAL:
      rec->mean_sigma_list = std::move(r.mean_sigma_list);
      rec->n_term_att_list = r.n_term_att_list;
      rec->class_covar = r.class_covar;
      rec->term_att_list = r.term_att_list;
      break;
  }
  *record = rec;
  return value;
}

void compute_influence_values(clsf_DS clsf) {
  const int n_atts = clsf->database->n_atts;
  const auto n = static_cast<std::size_t>(n_atts);
  rpt_DS rpt = clsf->reports;
  rpt->att_i_sums.assign(n, 0.0f);
  rpt->att_max_i_values.assign(n, 0.0f);
  float max_i_value = 0.0f;

  for (int j = 0; j < clsf->n_classes; ++j) {
    const class_DS c = clsf->classes[static_cast<std::size_t>(j)];
    free_class_i_values(&c->i_values);
    c->i_sum = 0.0f;
    c->max_i_value = 0.0f;
    if (c->w_j < clsf->min_class_wt) continue;
    std::vector<i_value_DS> table(n, nullptr);
    float class_sum = 0.0f;
    float class_max = 0.0f;
    for (int a = 0; a < n_atts; ++a) {
      const char* att_type = report_att_type(clsf, j, a);
      float value = 0.0f;
      if (eqstring(att_type, "discrete") || eqstring(att_type, "real")) {
        value = influence_value(j, a, clsf, att_type, &table[static_cast<std::size_t>(a)]);
      } else if (!eqstring(att_type, "ignore")) {
        internal_error("ERROR: attribute type %s not handled\n", att_type);
      }
      class_sum += value;
      rpt->att_i_sums[static_cast<std::size_t>(a)] += value;
      float& att_max = rpt->att_max_i_values[static_cast<std::size_t>(a)];
      if (value > att_max) att_max = value;
      if (value > class_max) class_max = value;
      if (value > max_i_value) max_i_value = value;
    }
    c->i_values = std::move(table);
    c->i_sum = class_sum;
    c->max_i_value = class_max;
  }

  rpt->max_i_value = max_i_value;
  rpt->att_max_i_sum = 0.0f;
  for (const float sum : rpt->att_i_sums) {
    if (sum > rpt->att_max_i_sum) rpt->att_max_i_sum = sum;
  }
}

i_value_DS create_i_value_DS(I_VALUE_KIND kind) {
  const i_value_DS record = make_record<influence_values>();
  record->kind = kind;
  return record;
}

void free_i_value_DS(i_value_DS record) {
  if (record == nullptr) return;
  switch (record->kind) {
    // Each kind owns only its vectors; what a multi normal record borrows
    // stays with the term parameters.
    case I_DISCRETE:
    case I_REAL:
      delete_record(record);
      return;
  }
  internal_error("ERROR: unknown kind %d of influence record\n", static_cast<int>(record->kind));
}

void free_class_i_values(std::vector<i_value_DS>* i_values) {
  for (const i_value_DS record : *i_values) free_i_value_DS(record);
  i_values->clear();
}

}  // namespace vandrel
