// model/transforms.h -- derived attributes. A transform appends a new column
// to every case, a new attribute with its own statistics, and properties that
// link the derived attribute and its source. A derived attribute is made
// once per database and transform and found again by later requests.
#pragma once

#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

[[nodiscard]] int find_transform(database_DS d_base, const char* transform, const int* att_list,
                                 int length, std::FILE* log_file_fp, std::FILE* stream);
[[nodiscard]] int find_singleton_transform(database_DS d_base, const char* transform,
                                           int att_index, std::FILE* log_file_fp,
                                           std::FILE* stream);
[[nodiscard]] int generate_singleton_transform(database_DS d_base, const char* transform,
                                               int att_index, std::FILE* log_file_fp,
                                               std::FILE* stream);
// Appends the log values to every case and returns the new attribute record
// (not yet in the database).
[[nodiscard]] att_DS log_transform(int att_index, database_DS d_base);

}  // namespace vandrel
