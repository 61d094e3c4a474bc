// model/model_registry.h -- the run-wide list of models (G_model_list): finding
// a model by its source, comparing models, turning a model known only by its
// identity back into a full model, and releasing models.
#pragma once

#include "frame/vandrel.h"

namespace vandrel {

// A new empty model record with id "MODEL-%d" (G_m_id, then incremented).
[[nodiscard]] model_DS create_model_DS();

// Appends to G_model_list unless the same record is already there.
void register_model(model_DS m);

// The listed model with this file text and index whose database equals
// d_base by db_DS_equal_p; null if none.
[[nodiscard]] model_DS find_similar_model(const char* model_file, int file_index,
                                          database_DS d_base);

// As find_similar_model, but the database must be the very same record.
[[nodiscard]] model_DS find_model(const char* model_file_ptr, int file_index,
                                  database_DS d_base);

// 1 when the model files, file indices and the databases' sources are equal.
[[nodiscard]] int model_DS_equal_p(const model* m1, const model* m2);

// The full model for one in identity-only form; a full model comes back
// unchanged. May be null when the file has no definition with that index.
[[nodiscard]] model_DS expand_model(model_DS comp_model);

// Releases the model with its terms, parameter records, tables and priors.
// It stays in G_model_list; callers remove it when needed.
void free_model_DS(model_DS m, int i_model);

}  // namespace vandrel
