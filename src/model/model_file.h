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
  // The class store and the global classification belong to the model, but
  // free_model_DS does not release them: the end of the run frees them with
  // every other class and classification first (free_clsf_class_search_storage),
  // and a new expansion recycles them (expand_model_reset).
  int num_class_store = 0;           // classes in class_store
  class_DS class_store = nullptr;    // spare classes of this model, linked by next
  clsf_DS global_clsf = nullptr;     // the one-class classification built at expansion
};

[[nodiscard]] inline int model_n_terms(const model* m) { return static_cast<int>(m->terms.size()); }

// A new term of the given type over the given attribute numbers, without
// parameter record. The type is cut to 40 characters.
[[nodiscard]] term_DS create_term_DS(const char* type, const std::vector<int>& atts);

// Releases the term with its parameter record.
void free_term_DS(term_DS t);

// One model definition as read: each line is its keyword followed by its
// items (the number after the keyword is the line's size).
using model_definition = std::vector<std::vector<std::string>>;

// Reads every definition of the open file against d_base, creates or reuses
// their models, prints the advisory and returns them in file order. Errors
// end the run with status 1. expand_p 1 expands each model right away.
[[nodiscard]] std::vector<model_DS> read_model_file(std::FILE* model_file_fp,
                                                    std::FILE* log_file_fp, database_DS d_base,
                                                    int regenerate_p, int expand_p,
                                                    std::FILE* stream,
                                                    const char* model_file_ptr);

// Reads the definition whose index must be model_index into *lines: 1, or 0
// at the end of the file. A faulty header line or a file that ends inside
// the definition ends the run with status 1.
[[nodiscard]] int read_model_doit(std::FILE* model_file_fp, model_definition* lines,
                                  int model_index, int first_read, std::FILE* log_file_fp,
                                  std::FILE* stream);

// The models of the definitions (definition i has file index i): a listed
// model of the same source is reused, else a new one is made and filled.
// expand_p 1 expands each (forced when regenerate_p is 1). No definition
// ends the run with status 1.
[[nodiscard]] std::vector<model_DS> define_models(const std::vector<model_definition>& model_groups,
                                                  database_DS d_base, const char* source,
                                                  std::FILE* stream, int expand_p,
                                                  int regenerate_p, std::FILE* log_file_fp);

// Fills a new model's terms and attribute tables from its definition lines.
void generate_attribute_info(model_DS m, const model_definition& model_group, int i_model,
                             database_DS d_base, std::FILE* log_file_fp, std::FILE* stream);

// One single line (one term per attribute or per parenthesised group) and
// one multi line (one term over all items). list[0] is the keyword.
void extend_terms_single(const char* set_type, const std::vector<std::string>& list, model_DS m,
                         int model_index, std::FILE* log_file_fp, database_DS d_base,
                         std::FILE* stream);
void extend_terms_multi(const char* set_type, const std::vector<std::string>& list, model_DS m,
                        int model_index, std::FILE* log_file_fp, database_DS d_base,
                        std::FILE* stream);

// Gives every unassigned non-dummy attribute a one-attribute term of the
// default type and lists them in an advisory.
void extend_default_terms(const char* set_type, int i_model, model_DS m, database_DS d_base,
                          std::FILE* log_file_fp, std::FILE* stream);

// Marks every unassigned attribute as ignored and records why.
void set_ignore_att_info(model_DS m, database_DS d_base);

}  // namespace vandrel
