// model/model_file.h -- model files (".mod"): numbered model definitions,
// each a list of lines that give a term type and the attributes it covers.
// Reading fills a model's terms and its two per-attribute tables; turning the
// terms into parameter records is the expansion (model/term_expansion.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// One likelihood term. Owned by its model.
struct term {
  char type[SHORT_STR_LEN] = {};  // term-type keyword ("single_normal_cn", ...)
  int n_atts = 0;                 // attributes covered
  std::vector<float> att_list;    // attribute numbers as floats (read back by truncation)
  tparm_DS tparm = nullptr;       // the model's own parameter record, built at expansion; owned
};

// One model definition. Owned by G_model_list for the whole run; shared by
// every classification built on it.
struct model {
  char id[SHORT_STR_LEN] = {};  // "MODEL-%d" with G_m_id
  int expanded_terms = 0;       // 0, or the universal time of the last expansion
  std::string model_file;       // path of the model file, as passed to the reader
  int file_index = 0;           // index within its file
  database_DS database = nullptr;  // borrowed: the database whose attribute numbers it uses
  std::string data_file;        // results files only: the data file of the database
  std::string header_file;      // results files only
  int n_data = 0;               // results files only
  int compressed_p = 0;         // 1 for a model known only by its identity (results files)
  std::vector<term_DS> terms;   // in creation order; n_terms = size; owned
  // Per attribute (n_att_locs = n_att_ignore_ids = size, grown when
  // transforms add attributes): "", the term index, "ignore", or
  // "TRANSFORMED->%d" with the derived attribute's number.
  std::vector<std::string> att_locs;
  // Per attribute: "" or why it is ignored: "ignore_model",
  // "transformed-attribute-ignored", "att_type_not_specified",
  // "att_type_is_dummy", "model_term_not_specified".
  std::vector<std::string> att_ignore_ids;
  std::vector<priors_DS> priors;  // one slot per term (single normal terms fill theirs); owned
  int num_class_store = 0;           // classes in class_store
  class_DS class_store = nullptr;    // spare classes of this model, linked by next; owned
  clsf_DS global_clsf = nullptr;     // the one-class classification built at expansion; owned
};

[[nodiscard]] inline int model_n_terms(const model* m) { return static_cast<int>(m->terms.size()); }

// Reads every definition of the open file against d_base, creates or reuses
// their models, prints the advisory and returns them in file order. Errors
// end the run with status 1. expand_p 1 expands each model right away.
[[nodiscard]] std::vector<model_DS> read_model_file(std::FILE* model_file_fp,
                                                    std::FILE* log_file_fp, database_DS d_base,
                                                    int regenerate_p, int expand_p,
                                                    std::FILE* stream,
                                                    const char* model_file_ptr);

// Marks every unassigned attribute as ignored and records why.
void set_ignore_att_info(model_DS m, database_DS d_base);

}  // namespace vandrel
