// reports/export_json.cpp -- the JSON document of a classification, built
// as a tree of the JSON library and written in one piece. Keys keep the
// order they are added in, so the document reads like the reports: sources,
// score, attributes, classes, the global class, influence. A stored float
// goes in as the double nearest its shortest decimal text, so the writer
// prints "0.1" for the float 0.1 and a reader gets the float back exactly;
// sums and scores kept in double go in as they are.
#include "reports/export_json.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/failure.h"
#include "frame/output.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "reports/exports.h"
#include "reports/influence_report.h"
#include "reports/influence_values.h"
#include "reports/label_comparison.h"
#include "reports/report_record.h"

namespace vandrel {

namespace {

using json = nlohmann::ordered_json;

// Version of the document's layout; a change that a reader must know of
// raises it.
constexpr int DOCUMENT_VERSION = 1;

json number(float x) { return std::strtod(export_number(x).c_str(), nullptr); }

json numbers(const float* x, int n) {
  json list = json::array();
  for (int i = 0; i < n; ++i) list.push_back(number(x[i]));
  return list;
}

json numbers(const std::vector<float>& x) { return numbers(x.data(), static_cast<int>(x.size())); }

json attribute_of(const att* a, int n_att) {
  json j;
  j["number"] = n_att;
  j["type"] = a->type;
  j["sub_type"] = a->sub_type;
  j["description"] = a->dscrp;
  if (std::string(a->type) == "discrete") {
    json names = json::array();
    for (int v = 0; v < a->range; ++v) names.push_back(report_value_name(a, v));
    j["value_names"] = names;
  } else if (std::string(a->type) == "real") {
    j["error"] = number(a->error);
  }
  return j;
}

// The parameters of one term in one class, by the term's family.
json term_of(const new_term_params* tparm, const term* t, int n_term) {
  json j;
  j["term"] = n_term;
  j["type"] = t->type;
  json atts = json::array();
  for (const float a : t->att_list) atts.push_back(static_cast<int>(a));
  j["attributes"] = atts;
  const MODEL_TYPES type = tparm->tppt;
  switch (type) {
    case SM:
      j["value_probabilities"] = numbers(tparm->sm.val_probs);
      return j;
    case SN_CN:
      j["mean"] = number(tparm->sn_cn.mean);
      j["sigma"] = number(tparm->sn_cn.sigma);
      return j;
    case SN_CM:
      j["mean"] = number(tparm->sn_cm.mean);
      j["sigma"] = number(tparm->sn_cm.sigma);
      j["known_probability"] = number(tparm->sn_cm.known_prob);
      return j;
    case MN_CN: {
      const mn_cn_param& p = tparm->mn_cn;
      const int k = tparm->n_atts;
      json sigmas = json::array();
      json covariance = json::array();
      for (int r = 0; r < k; ++r) {
        const std::vector<float>& row = p.covariance[static_cast<std::size_t>(r)];
        // sigma = sqrt(covariance[r][r]), rounded to a float as the report's
        sigmas.push_back(
            number(static_cast<float>(std::sqrt(double(row[static_cast<std::size_t>(r)])))));
        covariance.push_back(numbers(row.data(), k));
      }
      j["means"] = numbers(p.means.data(), k);
      j["sigmas"] = sigmas;
      j["covariance"] = covariance;
      return j;
    }
    case UNKNOWN:
    case IGNORE:
    case MM_D:
    case MM_S:
      break;
  }
  internal_error("ERROR: term type %d has no parameters to export\n", static_cast<int>(type));
}

json terms_of(const std::vector<tparm_DS>& tparms, const model* m) {
  json list = json::array();
  for (std::size_t t = 0; t < tparms.size(); ++t) {
    list.push_back(term_of(tparms[t], m->terms[t], static_cast<int>(t)));
  }
  return list;
}

json class_of(const classification* clsf, int r) {
  const int j = map_class_num_report_to_clsf(clsf, r);
  const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
  json k;
  k["class"] = r;
  k["index"] = j;
  k["weight"] = number(c->w_j);
  k["share"] = number(static_cast<float>(double(c->w_j) / double(clsf->database->n_data)));
  k["log_strength"] = number(clsf->reports->class_strength[static_cast<std::size_t>(j)]);
  k["relative_strength"] = number(static_cast<float>(relative_strength(clsf, j)));
  k["terms"] = terms_of(c->tparms, c->model);
  if (c->i_values.empty()) {
    k["cross_entropy"] = nullptr;
    k["influence"] = nullptr;  // below the minimum class weight: not evaluated
    return k;
  }
  k["cross_entropy"] = number(c->i_sum);
  json influence = json::array();
  for (int a = 0; a < clsf->database->n_atts; ++a) {
    const influence_values* rec = c->i_values[static_cast<std::size_t>(a)];
    if (rec == nullptr) continue;  // ignored
    influence.push_back({{"attribute", a}, {"value", number(rec->influence_value)}});
  }
  k["influence"] = influence;
  return k;
}

json ranking_of(const classification* clsf) {
  json list = json::array();
  for (const ordered_influence_values& v : ordered_normalized_influence_values(clsf)) {
    list.push_back({{"attribute", v.n_att},
                    {"term_type", rpt_att_model_term_type(clsf, 0, v.n_att)},
                    {"summed", number(v.att_i_sum)},
                    {"normalized", number(v.norm_att_i_sum)}});
  }
  return list;
}

std::string full_name(const std::string& name) { return dir_prefix(name) + name; }

// An index, or null when it is undefined (fewer than 2 cases).
json index_value(double x) { return std::isnan(x) ? json(nullptr) : json(x); }

json comparison_of(const label_comparison& c) {
  json counts = json::array();
  for (const std::vector<int>& row : c.counts) counts.push_back(row);
  return {{"attribute", c.n_att},
          {"description", c.description},
          {"values", c.labels},
          {"counts", counts},
          {"n_cases", c.n_cases},
          {"n_unknown", c.n_unknown},
          {"adjusted_rand_index", index_value(c.ari)},
          {"normalized_mutual_information", index_value(c.nmi)},
          {"nmi_normalization", "arithmetic"}};
}

}  // namespace

void write_classification_json(const export_source& source, std::FILE* stream) {
  const classification* clsf = source.clsf;
  const database* db = clsf->database;
  json doc;
  doc["format"] = "vandrel classification";
  doc["version"] = DOCUMENT_VERSION;
  doc["program_version"] = format_text("%.1f", double(VD_VERSION));
  doc["classification_number"] = source.clsf_num;

  json sources;
  sources["data_file"] = full_name(db->data_file);
  sources["header_file"] = full_name(db->header_file);
  sources["results_file"] = full_name(source.results_file_ptr);
  sources["search_file"] = full_name(source.search_file_ptr);
  json models = json::array();
  for (const model* m : clsf->models) {
    models.push_back({{"model_file", full_name(m->model_file)}, {"file_index", m->file_index}});
  }
  sources["models"] = models;
  if (source.test_clsf != nullptr) {
    sources["test_data_file"] = full_name(source.test_clsf->database->data_file);
  }
  doc["sources"] = sources;

  doc["score"] = {{"log_a_x_h", clsf->log_a_x_h}, {"log_p_x_h_pi_theta", clsf->log_p_x_h_pi_theta}};
  doc["n_data"] = db->n_data;
  doc["n_classes"] = clsf->n_classes;

  json attributes = json::array();
  for (int a = 0; a < db->n_atts; ++a) {
    attributes.push_back(attribute_of(db->att_info[static_cast<std::size_t>(a)], a));
  }
  doc["attributes"] = attributes;

  json classes = json::array();
  for (int r = 0; r < clsf->n_classes; ++r) classes.push_back(class_of(clsf, r));
  doc["classes"] = classes;

  json globals = json::array();
  for (const model_DS m : clsf->models) {
    globals.push_back({{"model_file", full_name(m->model_file)},
                       {"file_index", m->file_index},
                       {"terms", terms_of(model_global_tparms(m), m)}});
  }
  doc["global_classes"] = globals;

  doc["influence"] = {{"max_value", number(clsf->reports->max_i_value)},
                      {"ranking", ranking_of(clsf)}};
  if (source.comparison != nullptr) doc["comparison"] = comparison_of(*source.comparison);

  // A description or value name that is not UTF-8 (a header written in
  // another code page) is written with U+FFFD in place of its bad bytes.
  const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  safe_fprintf(stream, __func__, "%s", text.c_str());
}

}  // namespace vandrel
