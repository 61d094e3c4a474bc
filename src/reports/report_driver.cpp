// reports/report_driver.cpp -- the report driver. It reads its seven
// parameters, refuses those that would report nothing or overrun a list,
// reads the chosen classifications from the results file (expanded, their
// weights recomputed by the weight update the search uses), checks each
// against the search file, and writes its reports and the exports asked
// for, releasing each classification after its turn. A report file is written whole beside its
// final name and put in place in one step, so a failed write never leaves a
// half report and "File written:" names only complete files.
#include "reports/report_driver.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/classification.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "frame/clock.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/file_names.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/param_file.h"
#include "reports/exports.h"
#include "reports/influence_report.h"
#include "reports/label_comparison.h"
#include "reports/prediction.h"
#include "reports/report_record.h"
#include "reports/xref_reports.h"
#include "results/results_io.h"
#include "search/search_file.h"
#include "search/trials.h"

namespace vandrel {

namespace {

// Room of the two list parameters, the -999 marker included.
constexpr int CLSF_N_LIST_LEN = 11;    // 10 classification numbers
constexpr int XREF_ATT_LIST_LEN = 21;  // 20 attribute numbers
constexpr int MAX_N_CLSFS = CLSF_N_LIST_LEN - 1;
constexpr int ALL_ATTS_TO_LIST = 999;  // num_atts_to_list: every attribute
constexpr int NO_COMPARISON = -1;      // compare_with_attribute: none

// The report parameters with their defaults.
struct report_params {
  int n_clsfs = 1;
  int clsf_n_list[CLSF_N_LIST_LEN] = {END_OF_INT_LIST};
  char report_type[SHORT_STR_LEN] = "all";
  int num_atts_to_list = ALL_ATTS_TO_LIST;
  int xref_class_report_att_list[XREF_ATT_LIST_LEN] = {END_OF_INT_LIST};
  int order_attributes_by_influence_p = 1;
  char export_formats[SHORT_STR_LEN] = "";  // "" writes no export
  int compare_with_attribute = NO_COMPARISON;  // the label attribute, or NO_COMPARISON
};

constexpr int CLSF_N_LIST_PARAM = 1;  // table index of clsf_n_list

void declare_report_params(PARAM* params, report_params* p) {
  int i = 0;
  defparam(params, i++, "n_clsfs", INT, &p->n_clsfs, 0);
  defparam(params, i++, "clsf_n_list", INT_LIST, p->clsf_n_list, CLSF_N_LIST_LEN);
  defparam(params, i++, "report_type", STRING, p->report_type, SHORT_STR_LEN);
  defparam(params, i++, "num_atts_to_list", INT, &p->num_atts_to_list, 0);
  defparam(params, i++, "xref_class_report_att_list", INT_LIST, p->xref_class_report_att_list,
           XREF_ATT_LIST_LEN);
  defparam(params, i++, "order_attributes_by_influence_p", BOOL,
           &p->order_attributes_by_influence_p, 0);
  defparam(params, i++, "export_formats", STRING, p->export_formats, SHORT_STR_LEN);
  defparam(params, i++, "compare_with_attribute", INT, &p->compare_with_attribute, 0);
}

int known_report_type_p(const char* report_type) {
  return eqstring(report_type, "all") || eqstring(report_type, "influence_values") ||
                 eqstring(report_type, "xref_case") || eqstring(report_type, "xref_class")
             ? 1
             : 0;
}

// The checks beyond those of the parameter file itself; each fault is
// printed on standard error. Returns the number of faults.
int check_report_params(const report_params& p, const PARAM* params, int prediction_p) {
  int n_errors = 0;
  // An unknown type would write nothing and end as a success.
  if (prediction_p == 0 && known_report_type_p(p.report_type) == 0) {
    safe_fprintf(stderr, __func__,
                 "ERROR: report_type = \"%s\" is not one of \"all\", \"influence_values\",\n"
                 "       \"xref_case\" or \"xref_class\"\n",
                 p.report_type);
    ++n_errors;
  }
  // More than 10 numbers would overrun the classification list.
  if (p.n_clsfs < 1 || p.n_clsfs > MAX_N_CLSFS) {
    safe_fprintf(stderr, __func__, "ERROR: n_clsfs = %d is not in 1 .. %d\n", p.n_clsfs,
                 MAX_N_CLSFS);
    ++n_errors;
  }
  // An empty list would read as "expand every classification" and report none.
  if (params[CLSF_N_LIST_PARAM].overridden_p == 1 && int_list_length(p.clsf_n_list) == 0) {
    safe_fprintf(stderr, __func__,
                 "ERROR: clsf_n_list is empty: give the numbers of the classifications to "
                 "report\n");
    ++n_errors;
  }
  // The upper bound of an attribute number is known once the
  // classifications are read.
  if (p.compare_with_attribute < NO_COMPARISON) {
    safe_fprintf(stderr, __func__,
                 "ERROR: compare_with_attribute = %d is neither an attribute number nor -1 for "
                 "none\n",
                 p.compare_with_attribute);
    ++n_errors;
  }
  // A report attribute indexes the attribute table and the case rows; the
  // upper bound is known once the classifications are read.
  for (int k = 0; p.xref_class_report_att_list[k] != END_OF_INT_LIST; ++k) {
    if (p.xref_class_report_att_list[k] < 0) {
      safe_fprintf(stderr, __func__,
                   "ERROR: xref_class_report_att_list holds %d, which is not an attribute "
                   "number\n",
                   p.xref_class_report_att_list[k]);
      ++n_errors;
    }
  }
  return n_errors;
}

// Reads export_formats into *formats; an unknown word is printed on
// standard error and counted. Returns the number of faults.
int check_export_formats(const char* text, export_formats* formats) {
  std::string bad_word;
  if (parse_export_formats(text, formats, &bad_word) == 1) return 0;
  safe_fprintf(stderr, __func__,
               "ERROR: export_formats = \"%s\" holds \"%s\", which is not one of \"csv\", "
               "\"json\" or \"html\"\n",
               text, bad_word.c_str());
  return 1;
}

// Ends the run with the frame's message for a name that is too long.
void check_report_name_length(const std::string& name) {
  if (name.size() > static_cast<std::size_t>(MAX_PATHNAME_LEN)) {
    user_error("ERROR: pathname %s is greater than %d chars -- see vandrel \n", name.c_str(),
               MAX_PATHNAME_LEN);
  }
}

// Writes one report file whole through write_fn, then announces it.
void write_report_file(const std::string& name, const std::function<void(std::FILE*)>& write_fn) {
  write_file_atomically(name, "report", write_fn);
  safe_fprintf(stdout, __func__, "\nFile written: %s%s\n", dir_prefix(name), name.c_str());
}

// The exports of one classification, each written whole and announced.
void export_streams(const export_formats& formats, const export_source& source,
                    const char* xref_case_file_ptr) {
  for (const export_file& f : export_files(formats, source, export_stem(xref_case_file_ptr))) {
    check_report_name_length(f.name);
    write_report_file(f.name, f.write_fn);
  }
}

void influence_values_report_streams(clsf_DS clsf, const search* s, int num_atts_to_list,
                                     const char* influ_vals_file_ptr, const char* results_file_ptr,
                                     int clsf_num, clsf_DS test_clsf,
                                     int order_attributes_by_influence_p) {
  const std::string name =
      influence_report_name(influ_vals_file_ptr, order_attributes_by_influence_p, clsf_num);
  write_report_file(name, [&](std::FILE* fp) {
    vandrel_influence_values_report(clsf, s, num_atts_to_list, results_file_ptr, 0, fp, test_clsf,
                                    order_attributes_by_influence_p);
  });
}

void case_report_streams(const classification* clsf, const char* xref_case_file_ptr,
                         const char* results_file_ptr, xref_table* xref, int clsf_num,
                         const classification* test_clsf) {
  write_report_file(xref_report_name(xref_case_file_ptr, clsf_num), [&](std::FILE* fp) {
    vandrel_xref_by_case_report(clsf, fp, xref, results_file_ptr, test_clsf);
  });
}

void class_report_streams(const classification* clsf, const char* xref_class_file_ptr,
                          const char* results_file_ptr, const int* report_attributes,
                          xref_table* xref, int clsf_num, const classification* test_clsf) {
  write_report_file(xref_report_name(xref_class_file_ptr, clsf_num), [&](std::FILE* fp) {
    vandrel_xref_by_class_report(clsf, fp, xref, report_attributes, results_file_ptr, test_clsf);
  });
}

// Both cross-reference reports from one table, built for the test
// classification when there is one: case order for the report by case,
// then class order for the report by class. The caller owns the table.
xref_table* case_class_data_sharing(const classification* clsf, const char* xref_class_file_ptr,
                                    const char* xref_case_file_ptr, const char* results_file_ptr,
                                    const int* report_attributes, int clsf_num,
                                    const classification* test_clsf) {
  xref_table* xref =
      xref_get_data(test_clsf != nullptr ? test_clsf : clsf, "case", report_attributes, nullptr);
  case_report_streams(clsf, xref_case_file_ptr, results_file_ptr, xref, clsf_num, test_clsf);
  (void)xref_get_data(xref->clsf, "class", report_attributes, xref);
  class_report_streams(clsf, xref_class_file_ptr, results_file_ptr, report_attributes, xref,
                       clsf_num, test_clsf);
  return xref;
}

// Report attributes index the attribute table and the case rows: each must
// be one of the classification's attributes.
void check_report_attributes(const int* report_attributes, const classification* clsf) {
  const int n_atts = clsf->database->n_atts;
  for (int k = 0; report_attributes[k] != END_OF_INT_LIST; ++k) {
    const int a = report_attributes[k];
    if (a < 0 || a >= n_atts) {
      user_error(
          "ERROR: xref_class_report_att_list holds %d, which is not an attribute number "
          "0 .. %d\n",
          a, n_atts - 1);
    }
  }
}

// The label attribute of the comparison must be a discrete attribute of the
// classification: its values are the groups the classes are judged by.
void check_compare_attribute(int n_att, const classification* clsf) {
  if (n_att == NO_COMPARISON) return;
  const int n_atts = clsf->database->n_atts;
  if (n_att >= n_atts) {
    user_error("ERROR: compare_with_attribute = %d is not an attribute number 0 .. %d\n", n_att,
               n_atts - 1);
  }
  const att* a = clsf->database->att_info[static_cast<std::size_t>(n_att)];
  if (!eqstring(a->type, "discrete")) {
    user_error(
        "ERROR: compare_with_attribute = %d names attribute \"%s\" of type %s; the classes are\n"
        "       compared with the values of a discrete attribute\n",
        n_att, a->dscrp, a->type);
  }
}

// The report of the classes against the label attribute, from the turn's
// cross-reference table (built here when the reports built none). The
// caller owns the returned comparison, which the exports read.
label_comparison label_comparison_streams(const classification* clsf, int n_att,
                                          const char* xref_case_file_ptr,
                                          const char* results_file_ptr, const xref_table* xref,
                                          int clsf_num, const classification* test_clsf) {
  xref_table* own = nullptr;
  if (xref == nullptr) {
    const int no_attributes[] = {END_OF_INT_LIST};
    own = xref_get_data(test_clsf != nullptr ? test_clsf : clsf, "case", no_attributes, nullptr);
    xref = own;
  }
  const label_comparison comparison = compare_classes_with_attribute(*xref, n_att);
  free_xref_table(own);
  const std::string name = label_comparison_report_name(xref_case_file_ptr, clsf_num);
  check_report_name_length(name);
  write_report_file(name, [&](std::FILE* fp) {
    write_label_comparison_report(comparison, clsf, results_file_ptr, test_clsf, fp);
  });
  return comparison;
}

}  // namespace

void declare_default_report_params(PARAM* params) {
  static report_params defaults;
  defaults = report_params{};
  declare_report_params(params, &defaults);
}

std::string influence_report_name(const char* influ_vals_file_ptr,
                                  int order_attributes_by_influence_p, int clsf_num) {
  std::string name = influ_vals_file_ptr;
  if (!name.empty()) name.pop_back();
  name += order_attributes_by_influence_p == 1 ? "o" : "n";
  name += std::to_string(clsf_num);
  check_report_name_length(name);
  return name;
}

std::string xref_report_name(const char* xref_file_ptr, int clsf_num) {
  std::string name = std::string(xref_file_ptr) + std::to_string(clsf_num);
  check_report_name_length(name);
  return name;
}

std::vector<clsf_DS> initialize_reports_from_results_pathname(const char* results_file_ptr,
                                                              const int* clsf_n_list,
                                                              std::vector<int>* numbers,
                                                              int prediction_p) {
  const int full_p = prediction_p == 0 ? 1 : 0;
  std::vector<clsf_DS> seq =
      get_clsf_seq(results_file_ptr, full_p, full_p, full_p, "results", clsf_n_list);
  const int n_read = static_cast<int>(seq.size());
  for (int i = 0; clsf_n_list[i] != END_OF_INT_LIST; ++i) {
    if (clsf_n_list[i] > n_read || clsf_n_list[i] < 1) {
      safe_fprintf(stdout, __func__,
                   "\nWARNING: requested clsf number %d not found -- max number is %d\n\n",
                   clsf_n_list[i], n_read);
    }
  }

  std::vector<clsf_DS> prepared;
  std::vector<clsf_DS> unlisted;
  numbers->clear();
  for (int i = 0; i < n_read; ++i) {
    const clsf_DS clsf = seq[static_cast<std::size_t>(i)];
    if (member_int_list(i + 1, clsf_n_list) == 1) {
      prepared.push_back(clsf);
      numbers->push_back(i + 1);
    } else {
      unlisted.push_back(clsf);
    }
  }
  // Released through the sequence, which frees the compressed records they
  // share once no classification of the file holds them (none was expanded).
  free_clsf_seq(&unlisted);
  if (prepared.empty()) {
    user_error("ERROR: none of the requested classifications is in %s%s\n",
               dir_prefix(results_file_ptr), results_file_ptr);
  }
  for (const clsf_DS clsf : prepared) {
    (void)init_clsf_for_reports(clsf, prediction_p);
    clsf->reports->current_results = results_file_ptr;
  }
  return prepared;
}

int vandrel_reports(const char* results_file_ptr, const char* search_file_ptr,
                    const char* reports_params_file_ptr, const char* influ_vals_file_ptr,
                    const char* xref_class_file_ptr, const char* xref_case_file_ptr,
                    const char* test_data_file) {
  G_stream = stdout;
  G_reports_mode_p = 1;
  const int prediction_p = test_data_file[0] != '\0' ? 1 : 0;
  report_params p;
  PARAM params[MAX_N_PARAMS + 1];
  declare_report_params(params, &p);

  safe_fprintf(stdout, __func__, "\n\n\n### Starting Check of %s%s\n",
               dir_prefix(reports_params_file_ptr), reports_params_file_ptr);
  int n_errors = 0;
  {
    std::FILE* params_fp = std::fopen(reports_params_file_ptr, "r");
    if (params_fp == nullptr) {
      user_error("ERROR: reports params file: %s%s not found! \n",
                 dir_prefix(reports_params_file_ptr), reports_params_file_ptr);
    }
    n_errors = getparams(params_fp, params);
    std::fclose(params_fp);
  }
  n_errors += check_report_params(p, params, prediction_p);
  export_formats formats;
  n_errors += check_export_formats(p.export_formats, &formats);
  safe_fprintf(stdout, __func__, "### Ending Check of   %s%s\n",
               dir_prefix(reports_params_file_ptr), reports_params_file_ptr);
  if (n_errors > 0) stop_run();

  safe_fprintf(stdout, __func__, "\n\nVANDREL C (version %.1f) STARTING at %s \n\n",
               double(VD_VERSION), format_universal_time(get_universal_time()));

  if (params[CLSF_N_LIST_PARAM].overridden_p == 0) {
    int n_list = 0;
    for (int n = p.n_clsfs; n >= 1; --n) push_int_list(p.clsf_n_list, &n_list, n, CLSF_N_LIST_LEN);
  }

  // The training classifications always get their full preparation, in
  // both modes.
  std::vector<int> numbers;
  std::vector<clsf_DS> clsfs =
      initialize_reports_from_results_pathname(results_file_ptr, p.clsf_n_list, &numbers, 0);

  search_DS search = nullptr;
  {
    std::FILE* search_fp = std::fopen(search_file_ptr, "r");
    if (search_fp == nullptr) {
      user_error("ERROR: search file: %s%s not found! \n", dir_prefix(search_file_ptr),
                 search_file_ptr);
    }
    search = get_search_from_file(search_fp, search_file_ptr);
    std::fclose(search_fp);
  }
  if (G_stream != nullptr) safe_fprintf(G_stream, __func__, "\n");

  for (const clsf_DS clsf : clsfs) {
    check_report_attributes(p.xref_class_report_att_list, clsf);
    check_compare_attribute(p.compare_with_attribute, clsf);
  }

  for (std::size_t k = 0; k < clsfs.size(); ++k) {
    const clsf_DS clsf = clsfs[k];
    const int clsf_num = numbers[k];
    if (clsf_search_validity_check(clsf, search) == -1) {
      user_error("ERROR: .results[-bin] file and .search file not from the same run\n");
    }
    xref_table* xref = nullptr;
    clsf_DS test_clsf = nullptr;
    if (prediction_p == 1) {
      test_clsf = vandrel_predict(test_data_file, clsf, k == 0 ? 1 : 0);
      xref =
          case_class_data_sharing(clsf, xref_class_file_ptr, xref_case_file_ptr, results_file_ptr,
                                  p.xref_class_report_att_list, clsf_num, test_clsf);
    } else if (eqstring(p.report_type, "xref_case")) {
      p.xref_class_report_att_list[0] = END_OF_INT_LIST;
      xref = xref_get_data(clsf, "case", p.xref_class_report_att_list, nullptr);
      case_report_streams(clsf, xref_case_file_ptr, results_file_ptr, xref, clsf_num, nullptr);
    } else if (eqstring(p.report_type, "xref_class")) {
      xref = xref_get_data(clsf, "class", p.xref_class_report_att_list, nullptr);
      class_report_streams(clsf, xref_class_file_ptr, results_file_ptr,
                           p.xref_class_report_att_list, xref, clsf_num, nullptr);
    } else {
      influence_values_report_streams(clsf, search, p.num_atts_to_list, influ_vals_file_ptr,
                                      results_file_ptr, clsf_num, nullptr,
                                      p.order_attributes_by_influence_p);
      if (eqstring(p.report_type, "all")) {
        xref =
            case_class_data_sharing(clsf, xref_class_file_ptr, xref_case_file_ptr, results_file_ptr,
                                    p.xref_class_report_att_list, clsf_num, nullptr);
      }
    }
    label_comparison comparison;
    if (p.compare_with_attribute != NO_COMPARISON) {
      comparison =
          label_comparison_streams(clsf, p.compare_with_attribute, xref_case_file_ptr,
                                   results_file_ptr, xref, clsf_num, test_clsf);
    }
    export_source source;
    source.comparison = p.compare_with_attribute != NO_COMPARISON ? &comparison : nullptr;
    source.clsf = clsf;
    source.test_clsf = test_clsf;
    source.search_record = search;
    source.results_file_ptr = results_file_ptr;
    source.search_file_ptr = search_file_ptr;
    source.clsf_num = clsf_num;
    source.xref = xref;
    export_streams(formats, source, xref_case_file_ptr);
    free_xref_table(xref);
    if (test_clsf != nullptr) free_clsf_DS(test_clsf);

    // With the last classification the run's other records go too: the
    // search, the models with their global classifications and spare
    // classes, and the databases.
    if (G_training_clsf == clsf) G_training_clsf = nullptr;
    const int last_p = k + 1 == clsfs.size() ? 1 : 0;
    free_clsf_class_search_storage(clsf, last_p == 1 ? search : nullptr, last_p);
    clsfs[k] = nullptr;
  }
  free_database_registry();

  safe_fprintf(stdout, __func__, "\n\nVANDREL C (version %.1f) STOPPING at %s \n",
               double(VD_VERSION), format_universal_time(get_universal_time()));
  return 0;
}

}  // namespace vandrel
