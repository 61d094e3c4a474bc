// model/term_expansion.h -- expanding a model once all input files are read:
// its terms are checked against the types of their attributes, attributes a
// term cannot model directly are replaced by derived ones, the attribute
// tables are brought in line, each term gets its parameter record and priors,
// and the model's one-class global classification is built.
#pragma once

#include <cstdio>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// Expands when force is 1 or the model was never expanded; returns the model,
// or null when nothing was done.
model_DS conditional_expand_model_terms(model_DS m, int force, std::FILE* log_file_fp,
                                        std::FILE* stream);
model_DS expand_model_terms(model_DS m, std::FILE* log_file_fp, std::FILE* stream);
void check_model_terms(model_DS m, std::FILE* log_file_fp, std::FILE* stream);
void check_term(term_DS t, model_DS m, int n_term, std::FILE* log_file_fp, std::FILE* stream);
void update_location_info(model_DS m, term_DS t, const std::vector<float>& old_att_list);
void expand_model_reset(model_DS m);

// Grows every registered model on d_base whose attribute tables are shorter
// than d_base->n_atts, new entries "ignore" / "transformed-attribute-ignored".
void extend_model_att_tables(database_DS d_base);

}  // namespace vandrel
