// reports/report_record.cpp -- making and reading the report record of a
// classification. The class ordering is made once per classification and
// every report numbers its classes through it; the sorts are stable, so
// classes of equal weight keep their index order whatever the library.
#include "reports/report_record.h"

#include <algorithm>
#include <cstddef>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/output.h"
#include "frame/record_ledger.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "reports/influence_values.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

// Builds the report record of a classification and answers lookups against it.
// init_clsf_for_reports gathers class strengths, the term type of each attribute in each class,
// and the class ordering, attaches the record, and then has the influence values computed. The
// lookups translate between two class numberings: the index in clsf->classes and the report
// number, a position in the ordering. Strengths and term types are filled only when prediction_p
// is 0, so relative_strength, report_att_type and rpt_att_model_term_type need a record made that
// way.
[[nodiscard]] inline float f32(double x) { return static_cast<float>(x); }

// The strength of a class: log_a_w_s_h_pi_theta / w_j, rounded to a float.
float class_strength_of(const class_record* c) {
  // The strength is a quotient by w_j, so a class of zero weight takes a fixed value instead of
  // being divided.
  if (c->w_j == 0.0f) return EMPTY_CLASS_STRENGTH;
  return f32(class_strength_measure(c));
}

[[nodiscard]] rpt_DS create_reports_DS() { return make_record<reports>(); }

}  // namespace

// Calling this again replaces the earlier record, which ends the life of any pointer into it.
clsf_DS init_clsf_for_reports(clsf_DS clsf, int prediction_p) {
  free_reports_DS(clsf->reports);
  clsf->reports = nullptr;
  const rpt_DS rpt = create_reports_DS();
  if (prediction_p == 0) {
    rpt->max_class_strength = EMPTY_CLASS_STRENGTH;
    // Strengths are pushed in class index order, so class_strength[j] belongs to clsf->classes[j].
    // The refresh must come before the strength is taken.
    for (const class_DS c : clsf->classes) {
      (void)update_l_approx_fn(c);  // refreshes log_a_w_s_h_pi_theta
      const float strength = class_strength_of(c);
      rpt->class_strength.push_back(strength);
      if (strength > rpt->max_class_strength) rpt->max_class_strength = strength;
    }
    rpt->att_model_term_types = get_attribute_model_term_types(clsf);
  }
  rpt->class_wt_ordering = get_class_weight_ordering(clsf);
  clsf->reports = rpt;
  // This call receives only the classification, so the record has to be attached before it.
  if (prediction_p == 0) compute_influence_values(clsf);
  return clsf;
}

void free_reports_DS(rpt_DS rpt) { delete_record(rpt); }

std::vector<int> get_class_weight_ordering(const classification* clsf) {
  std::vector<sort_cell> cells;
  cells.reserve(clsf->classes.size());
  for (std::size_t j = 0; j < clsf->classes.size(); ++j) {
    cells.push_back({clsf->classes[j]->w_j, static_cast<int>(j)});
  }
  // The three-way result is turned into a strict "comes before": equal weights yield false both
  // ways, as the sort requires.
  std::stable_sort(cells.begin(), cells.end(), [](const sort_cell& a, const sort_cell& b) {
    return float_sort_cell_compare_gtr(&a, &b) < 0;
  });
  std::vector<int> ordering;
  ordering.reserve(cells.size());
  for (const sort_cell& cell : cells) ordering.push_back(cell.int_value);
  return ordering;
}

// Rows follow class index and columns attribute number. With three terms, a location of "2" gives
// the type of terms[2]; "3", text that is not a number, or a missing location gives "ignore".
std::vector<std::vector<std::string>> get_attribute_model_term_types(const classification* clsf) {
  const int n_atts = clsf->database->n_atts;
  std::vector<std::vector<std::string>> table;
  table.reserve(clsf->classes.size());
  for (const class_DS c : clsf->classes) {
    const model* m = c->model;
    std::vector<std::string> row;
    row.reserve(static_cast<std::size_t>(n_atts));
    for (int a = 0; a < n_atts; ++a) {
      int number_p = 0;
      const int n_term = static_cast<std::size_t>(a) < m->att_locs.size()
                             ? atoi_p(m->att_locs[static_cast<std::size_t>(a)].c_str(), &number_p)
                             : 0;
      if (number_p == 1 && n_term >= 0 && n_term < model_n_terms(m)) {
        row.emplace_back(m->terms[static_cast<std::size_t>(n_term)]->type);
      } else {
        row.emplace_back("ignore");
      }
    }
    table.push_back(std::move(row));
  }
  return table;
}

// With the ordering {2, 0, 1}, report class 0 is class index 2. The report number must lie within
// the ordering.
int map_class_num_report_to_clsf(const classification* clsf, int report_n_class) {
  return clsf->reports->class_wt_ordering[static_cast<std::size_t>(report_n_class)];
}

// The inverse mapping, found by linear search: with {2, 0, 1}, class index 1 gives report number
// 2.
int map_class_num_clsf_to_report(const classification* clsf, int n_class) {
  const std::vector<int>& ordering = clsf->reports->class_wt_ordering;
  for (std::size_t r = 0; r < ordering.size(); ++r) {
    if (ordering[r] == n_class) return static_cast<int>(r);
  }
  return n_class_wt_ordering(clsf->reports);
}

// The answer depends on the class as well, since one class's model may ignore an attribute that
// another class's model uses.
const char* report_att_type(const classification* clsf, int n_class, int n_att) {
  if (eqstring(rpt_att_model_term_type(clsf, n_class, n_att), "ignore")) return "ignore";
  return clsf->database->att_info[static_cast<std::size_t>(n_att)]->type;
}

// The pointer refers to text held in the report record and is valid only as long as that record.
const char* rpt_att_model_term_type(const classification* clsf, int n_class, int n_att) {
  return clsf->reports
      ->att_model_term_types[static_cast<std::size_t>(n_class)][static_cast<std::size_t>(n_att)]
      .c_str();
}

// The strengths are logarithms, so their difference becomes a ratio to the strongest class, which
// itself gets 1. A strength of -3 against a maximum of -2 gives exp(-1), about 0.37.
double relative_strength(const classification* clsf, int n_class) {
  const rpt_DS rpt = clsf->reports;
  return safe_exp(double(rpt->class_strength[static_cast<std::size_t>(n_class)]) -
                  double(rpt->max_class_strength));
}

// A value without a translation is shown as its number: with three translations, 1 gives
// translations[1], while 3 gives "3".
std::string report_value_name(const att* a, int v) {
  if (v >= 0 && v < att_n_trans(a)) return a->translations[static_cast<std::size_t>(v)];
  return std::to_string(v);
}

void get_models_source_info(const std::vector<model_DS>& models, std::FILE* stream) {
  for (const model* m : models) {
    safe_fprintf(stream, __func__, "%8c%s%s - index = %d\n", ' ', dir_prefix(m->model_file),
                 m->model_file.c_str(), m->file_index);
  }
}

std::string get_class_model_source_info(const class_record* c) {
  const model* m = c->model;
  return format_text("  %s%s  -  index = %d", dir_prefix(m->model_file), m->model_file.c_str(),
                     m->file_index);
}

}  // namespace vandrel
