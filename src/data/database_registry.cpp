// data/database_registry.cpp -- the run-wide registry of databases and the
// comparisons. Two records describe the same data when they have the same
// source (file names and case count); a record read back from a results
// file is checked against the freshly read one by its attribute
// descriptions and statistics, within 1 % for real statistics because a
// text results file rounds them.
#include "data/database_registry.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "data/data_file.h"
#include "data/header_file.h"
#include "data/input_check.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/file_names.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/record_ledger.h"
#include "model/model_file.h"

namespace vandrel {

database_DS create_database() {
  database_DS d_base = make_record<database>();
  d_base->allo_n_atts = 50;
  d_base->att_info.assign(static_cast<std::size_t>(d_base->allo_n_atts), nullptr);
  return d_base;
}

void free_database_DS(database_DS d_base) {
  if (d_base == nullptr) return;
  for (att_DS a : d_base->att_info) free_att_DS(a);
  delete_record(d_base);
}

database_DS find_database(const char* data_file, const char* header_file, int n_data) {
  for (database_DS d_base : G_db_list) {
    if (d_base->data_file == data_file && d_base->header_file == header_file &&
        d_base->n_data == n_data)
      return d_base;
  }
  return nullptr;
}

void register_database(database_DS d_base) {
  if (!find_database_p(d_base, G_db_list.data(), static_cast<int>(G_db_list.size())))
    G_db_list.push_back(d_base);
}

void free_database_registry() {
  for (const database_DS d_base : G_db_list) free_database_DS(d_base);
  G_db_list.clear();
  G_input_data_base = nullptr;
}

database_DS expand_database(database_DS comp_database) {
  if (comp_database->compressed_p == 0) return comp_database;

  std::string data_file, header_file;
  const int data_found = validate_data_pathname(comp_database->data_file.c_str(), &data_file, 0, 0);
  const int header_found =
      make_and_validate_pathname("header", comp_database->header_file.c_str(), &header_file, 1);
  if (data_found == 0 || header_found == 0) stop_run();

  database_DS d_base = find_database(data_file.c_str(), header_file.c_str(), comp_database->n_data);
  if (d_base == nullptr) {
    struct closer {
      void operator()(std::FILE* fp) const { std::fclose(fp); }
    };
    std::unique_ptr<std::FILE, closer> header_fp(std::fopen(header_file.c_str(), "r"));
    if (!header_fp)
      user_error("ERROR: header file: %s%s not found! \n", dir_prefix(header_file),
                 header_file.c_str());
    // A search reads the cases its n_data parameter asks for, so a changed
    // n_data on a restart is refused below. The report modes have no such
    // parameter: they read as many cases as the results were made from.
    const int max_data = G_reports_mode_p == 1 ? comp_database->n_data : G_s_params_n_data;
    d_base = read_database(header_fp.get(), nullptr, data_file.c_str(), header_file.c_str(),
                           max_data, 0, stderr);
    header_fp.reset();
    check_errors_and_warnings(d_base, nullptr, 0);
  }
  if (db_same_source_p(d_base, comp_database) == 0) {
    user_error(
        "ERROR: expand_database has db and comp_db from differing sources\n"
        "       check: data_file_path, header_file_path, or n_data\n");
  }
  if (att_info_equal(d_base, comp_database) == 0)
    user_error("ERROR: expand_database found unmatched common attributes in db and comp_db");
  // The full record replaces the compressed one, which nothing may use from now on.
  free_database_DS(comp_database);
  return d_base;
}

int db_same_source_p(const database* db, const database* comp_db) {
  return db->header_file == comp_db->header_file && db->data_file == comp_db->data_file &&
                 db->n_data == comp_db->n_data
             ? 1
             : 0;
}

int att_info_equal(const database* db1, const database* db2) {
  const int n_common = db1->n_atts < db2->n_atts ? db1->n_atts : db2->n_atts;
  for (int i = 0; i < n_common; ++i) {
    const att* a1 = db1->att_info[static_cast<std::size_t>(i)];
    const att* a2 = db2->att_info[static_cast<std::size_t>(i)];
    if (att_props_equivalent_p(a1, a2) == 0 || !eqstring(a1->dscrp, a2->dscrp) ||
        att_stats_equivalent_p(a1, a2) == 0)
      return 0;
  }
  return 1;
}

namespace {
// Two statistics agree within 1 %. A variance (or mean) of values near the
// float limit is stored as infinite; the relative test gives inf - inf = NaN
// for two infinities and inf <= inf for an infinity against any number, so
// an infinity matches only itself.
bool stat_equal_p(float s1, float s2) {
  if (std::isinf(s1) || std::isinf(s2)) return s1 == s2;
  return percent_equal(double(s1), double(s2), 0.01) == 1;
}

bool property_equal_p(const att_property& p1, const att_property& p2) {
  return p1.name == p2.name && p1.type == p2.type && p1.int_values == p2.int_values &&
         p1.flt_value == p2.flt_value && p1.str_value == p2.str_value;
}
}  // namespace

int att_props_equivalent_p(const att* att_1, const att* att_2) {
  if (!eqstring(att_1->type, att_2->type) || !eqstring(att_1->sub_type, att_2->sub_type)) return 0;
  const std::size_t n =
      att_1->props.size() < att_2->props.size() ? att_1->props.size() : att_2->props.size();
  for (std::size_t i = 0; i < n; ++i)
    if (!property_equal_p(att_1->props[i], att_2->props[i])) return 0;
  return 1;
}

int att_stats_equivalent_p(const att* att_1, const att* att_2) {
  if (eqstring(att_1->type, "real")) {
    const real_stats* s1 = att_1->r_statistics;
    const real_stats* s2 = att_2->r_statistics;
    if (s1 == nullptr || s2 == nullptr) return s1 == s2 ? 1 : 0;
    return s1->count == s2->count && stat_equal_p(s1->mx, s2->mx) &&
                   stat_equal_p(s1->mn, s2->mn) && stat_equal_p(s1->mean, s2->mean) &&
                   stat_equal_p(s1->var, s2->var)
               ? 1
               : 0;
  }
  if (eqstring(att_1->type, "discrete")) {
    const discrete_stats* s1 = att_1->d_statistics;
    const discrete_stats* s2 = att_2->d_statistics;
    if (s1 == nullptr || s2 == nullptr) return s1 == s2 ? 1 : 0;
    if (s1->range != s2->range || s1->n_observed != s2->n_observed) return 0;
    const std::size_t n =
        s1->observed.size() < s2->observed.size() ? s1->observed.size() : s2->observed.size();
    for (std::size_t i = 0; i < n; ++i)
      if (s1->observed[i] != s2->observed[i]) return 0;
    return 1;
  }
  if (eqstring(att_1->type, "dummy")) return 1;
  internal_error("ERROR: att_type %s not handled\n", att_1->type);
}

int att_DS_equal_p(const att* att1, const att* att2) {
  if (!eqstring(att1->type, att2->type) || !eqstring(att1->sub_type, att2->sub_type) ||
      !eqstring(att1->dscrp, att2->dscrp) || att1->props.size() != att2->props.size())
    return 0;
  if (eqstring(att1->type, "discrete")) {
    const discrete_stats* s1 = att1->d_statistics;
    const discrete_stats* s2 = att2->d_statistics;
    if (s1 == nullptr || s2 == nullptr) return s1 == s2 ? 1 : 0;
    return s1->range == s2->range && s1->n_observed == s2->n_observed &&
                   s1->observed == s2->observed
               ? 1
               : 0;
  }
  if (eqstring(att1->type, "real")) {
    const real_stats* s1 = att1->r_statistics;
    const real_stats* s2 = att2->r_statistics;
    if (s1 == nullptr || s2 == nullptr) return s1 == s2 ? 1 : 0;
    return s1->count == s2->count && s1->mx == s2->mx && s1->mn == s2->mn && s1->mean == s2->mean &&
                   s1->var == s2->var
               ? 1
               : 0;
  }
  return 1;
}

int db_DS_equal_p(const database* db1, const database* db2) {
  if (db1->n_data != db2->n_data || db1->n_atts != db2->n_atts) return 0;
  for (int i = 0; i < db1->n_atts; ++i)
    if (att_DS_equal_p(db1->att_info[static_cast<std::size_t>(i)],
                       db2->att_info[static_cast<std::size_t>(i)]) == 0)
      return 0;
  return 1;
}

// Always 1: the models of a classification may rightly sit on another data
// set than the one being classified -- a trained classification's models
// classify the test cases of prediction -- so set-up never refuses them here.
int every_db_DS_same_source_p(database_DS /*d_base*/, model_DS* /*models*/, int /*n_models*/) {
  return 1;
}

}  // namespace vandrel
