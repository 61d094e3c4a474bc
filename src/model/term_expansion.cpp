// model/term_expansion.cpp -- expands a model once its input files are read.
// The term check asks the term-type registry which attribute types and
// subtypes a term accepts and which need a transform first; a transformed
// attribute is replaced in the term by the derived one, and the model's
// tables then say where the source went. Expanding twice gives the same
// terms: a derived attribute leads back to its source and the same transform.
#include "model/term_expansion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "core/initial_clsf.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/clock.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "model/model_file.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "model/transforms.h"
#include "terms/single_normal_cn.h"

namespace vandrel {

namespace {

[[nodiscard]] const local_plist* plist_of(const prop_value* value) {
  return (value != nullptr && value->kind == prop_value::PLIST) ? value->plist.get() : nullptr;
}

[[nodiscard]] int int_of(const prop_value* value) {
  return (value != nullptr && value->kind == prop_value::INT) ? value->number : 0;
}

// The attribute numbers a derived attribute was made from (its "source"
// property); an attribute without one is its own source. *n_source is its
// "n_source" property, or 1 when it has none.
std::vector<int> get_source_list(int att_index, const database* d_base, int* n_source) {
  const att* a = d_base->att_info[static_cast<std::size_t>(att_index)];
  const att_property* source = find_att_property(a, "source");
  const att_property* count = find_att_property(a, "n_source");
  *n_source = (count != nullptr && !count->int_values.empty()) ? count->int_values[0] : 1;
  if (source == nullptr || source->int_values.empty()) {
    *n_source = 1;
    return {att_index};
  }
  return source->int_values;
}

}  // namespace

model_DS conditional_expand_model_terms(model_DS m, int force, std::FILE* log_file_fp,
                                        std::FILE* stream) {
  if (force == 1 || m->expanded_terms == 0) return expand_model_terms(m, log_file_fp, stream);
  return nullptr;
}

model_DS expand_model_terms(model_DS m, std::FILE* log_file_fp, std::FILE* stream) {
  expand_model_reset(m);
  check_model_terms(m, log_file_fp, stream);
  // A model not yet registered is not reached when a transform extends the
  // tables of the database's models; its own tables follow here.
  const std::size_t n_atts = static_cast<std::size_t>(m->database->n_atts);
  if (m->att_locs.size() < n_atts) m->att_locs.resize(n_atts);
  if (m->att_ignore_ids.size() < n_atts) m->att_ignore_ids.resize(n_atts);
  set_ignore_att_info(m, m->database);
  const int n_terms = model_n_terms(m);
  for (int i = 0; i < n_terms; ++i) {
    model_term_builder_fn(m, m->terms[static_cast<std::size_t>(i)], i);
  }
  arrange_model_function_terms(m);
  m->expanded_terms = static_cast<int>(get_universal_time());
  if (G_prediction_p != 1) {
    // One class holding every case with weight 1: the reference parameters
    // against which the influence of each class's terms is measured.
    model_DS model_set[1] = {m};
    const clsf_DS global = set_up_clsf(1, m->database, model_set, 1);
    (void)block_set_clsf(global, 1, 0, 0, log_file_fp, stream);
    m->global_clsf = global;
  }
  return m;
}

void check_model_terms(model_DS m, std::FILE* log_file_fp, std::FILE* stream) {
  const int n_terms = model_n_terms(m);
  for (int i = 0; i < n_terms; ++i) {
    check_term(m->terms[static_cast<std::size_t>(i)], m, i, log_file_fp, stream);
  }
  // The derived attributes are all made: the rows lose the room kept for more.
  fit_rows(m->database);
}

void check_term(term_DS t, model_DS m, int /*n_term*/, std::FILE* log_file_fp,
                std::FILE* stream) {
  const database_DS d_base = m->database;
  const local_plist* type_table = plist_of(get(t->type, "att_trans_data"));
  const int n_types = int_of(get(t->type, "n_att_trans_data"));
  const std::vector<float> old_att_list = t->att_list;
  std::vector<float> new_att_list;
  new_att_list.reserve(old_att_list.size());
  for (const float att_number : old_att_list) {
    int a = static_cast<int>(att_number);
    const att* attribute = d_base->att_info[static_cast<std::size_t>(a)];
    const std::string type = attribute->type;
    std::string sub_type = attribute->sub_type;
    const local_plist* sub_types = plist_of(getf(type_table, type.c_str(), n_types));
    if (sub_types == nullptr) {
      stop_with_message(format_text("ERROR[3]: model term type %s cannot handle\n"
                                    "          type = %s, attribute #%d: \"%s\"\n",
                                    t->type, type.c_str(), a, attribute->dscrp),
                        log_file_fp, stream);
    }
    const int n_sub_types = int_of(getf(type_table, ("n_" + type).c_str(), n_types));
    if (find_str_in_table(sub_type.c_str(), G_transforms, N_TRANSFORMS) >= 0) {
      // A derived attribute: the term models its source, transformed anew
      // (which finds the derived attribute made before).
      int n_source = 1;
      const std::vector<int> sources = get_source_list(a, d_base, &n_source);
      if (n_source != 1 || sources.size() != 1) {
        safe_fprintf(stderr, __func__, "Multiple sources for attribute\n");
      }
      a = sources[0];
      sub_type = d_base->att_info[static_cast<std::size_t>(a)]->sub_type;
    }
    const local_plist* conditions = plist_of(getf(sub_types, sub_type.c_str(), n_sub_types));
    const int n_conditions = int_of(getf(sub_types, ("n_" + sub_type).c_str(), n_sub_types));
    if (conditions == nullptr || n_conditions == 0) {
      new_att_list.push_back(static_cast<float>(a));
      continue;
    }
    const prop_value* transform = getf(conditions, "transform", n_conditions);
    if (transform == nullptr || transform->kind != prop_value::TEXT) {
      stop_with_message(format_text("ERROR[3]: %s model terms cannot handle subtype %s of "
                                    "type %s attributes\n",
                                    t->type, sub_type.c_str(), type.c_str()),
                        log_file_fp, stream);
    }
    const int derived =
        find_transform(d_base, transform->text.c_str(), &a, 1, log_file_fp, stream);
    new_att_list.push_back(static_cast<float>(derived));
  }
  t->n_atts = static_cast<int>(new_att_list.size());
  t->att_list = new_att_list;
  update_location_info(m, t, old_att_list);
}

void update_location_info(model_DS m, term_DS t, const std::vector<float>& old_att_list) {
  const int k = find_term(t, m->terms.data(), model_n_terms(m));
  int largest = -1;
  for (const float a : t->att_list) largest = std::max(largest, static_cast<int>(a));
  if (largest >= static_cast<int>(m->att_locs.size())) {
    m->att_locs.resize(static_cast<std::size_t>(largest) + 1);
    m->att_ignore_ids.resize(static_cast<std::size_t>(largest) + 1);
  }
  const std::size_t n_common = std::min(old_att_list.size(), t->att_list.size());
  for (std::size_t i = 0; i < n_common; ++i) {
    const int o = static_cast<int>(old_att_list[i]);
    const int n = static_cast<int>(t->att_list[i]);
    if (o == n) continue;
    char loc[SHORT_STR_LEN];
    safe_sprintf(loc, sizeof loc, __func__, "TRANSFORMED->%d", n);
    m->att_locs[static_cast<std::size_t>(o)] = loc;
    m->att_locs[static_cast<std::size_t>(n)] = std::to_string(k);
    m->att_ignore_ids[static_cast<std::size_t>(n)] =
        m->att_ignore_ids[static_cast<std::size_t>(o)];
  }
}

void expand_model_reset(model_DS m) {
  for (class_DS c = m->class_store; c != nullptr;) {
    const class_DS next = c->next;
    free_class_DS(c, "model", nullptr, 0);
    c = next;
  }
  m->class_store = nullptr;
  m->num_class_store = 0;
  m->expanded_terms = 0;
  for (const priors_DS p : m->priors) {
    if (p != nullptr) free_priors_DS(p);
  }
  // Every builder makes its term's record anew; one from an earlier
  // expansion would otherwise be lost.
  for (const term_DS t : m->terms) {
    if (t->tparm != nullptr) {
      free_tparm_DS(t->tparm);
      t->tparm = nullptr;
    }
  }
  m->priors.assign(static_cast<std::size_t>(model_n_terms(m)), nullptr);
  if (m->global_clsf != nullptr) {
    store_clsf_DS(m->global_clsf);
    m->global_clsf = nullptr;
  }
}

void extend_model_att_tables(database_DS d_base) {
  const std::size_t n_atts = static_cast<std::size_t>(d_base->n_atts);
  for (const model_DS m : G_model_list) {
    if (m->database != d_base) continue;
    while (m->att_locs.size() < n_atts) m->att_locs.emplace_back("ignore");
    while (m->att_ignore_ids.size() < n_atts) {
      m->att_ignore_ids.emplace_back("transformed-attribute-ignored");
    }
  }
}

}  // namespace vandrel
