// data/database_registry.h -- one database record per data set for the whole
// run (G_db_list), and the comparisons that decide whether two records
// describe the same data: by source (file names and case count) and by
// attribute descriptions and statistics.
#pragma once

#include "frame/vandrel.h"

namespace vandrel {

[[nodiscard]] database_DS create_database();

// Releases a database that is not (or no longer) registered, with its attributes.
void free_database_DS(database_DS d_base);

// The first registered database with both names equal whose n_data equals
// the one asked for; null otherwise.
[[nodiscard]] database_DS find_database(const char* data_file, const char* header_file,
                                        int n_data);

// Appends to the registry unless already there.
void register_database(database_DS d_base);

// Releases every registered database and empties the registry, at the end
// of a run mode; the database being read (G_input_data_base), one of them
// or none, is forgotten with them, so that no run-wide pointer is left to a
// released record.
void free_database_registry();

// The full database for a compressed one (read back from a results file);
// a database that is not compressed comes back unchanged.
[[nodiscard]] database_DS expand_database(database_DS comp_database);

[[nodiscard]] int db_same_source_p(const database* db, const database* comp_db);
[[nodiscard]] int att_info_equal(const database* db1, const database* db2);
[[nodiscard]] int att_props_equivalent_p(const att* att_1, const att* att_2);
[[nodiscard]] int att_stats_equivalent_p(const att* att_1, const att* att_2);
[[nodiscard]] int db_DS_equal_p(const database* db1, const database* db2);
[[nodiscard]] int att_DS_equal_p(const att* att1, const att* att2);
[[nodiscard]] int every_db_DS_same_source_p(database_DS d_base, model_DS* models, int n_models);

}  // namespace vandrel
