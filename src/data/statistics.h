// data/statistics.h -- global statistics of every attribute, computed once
// after the cases are read: count, range, mean and variance of a real
// attribute's known values, the number of cases per value of a discrete one,
// and the facts that deserve a warning (a missing definition, unused values,
// a single value) or decide the likelihood terms (missing values).
#pragma once

#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

void find_att_statistics(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream);
void find_real_stats(database_DS d_base, int n_att, std::FILE* log_file_fp, std::FILE* stream);
void find_discrete_stats(database_DS d_base, int n_att);
void output_att_statistics(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream);
void output_real_att_statistics(database_DS d_base, int n_att, std::FILE* log_file_fp,
                                std::FILE* stream);
void output_created_translations(database_DS d_base, std::FILE* log_file_fp,
                                 std::FILE* stream);

// Records every case whose number of values differs from n_atts.
void check_data_base(database_DS d_base, int n_data);

}  // namespace vandrel
