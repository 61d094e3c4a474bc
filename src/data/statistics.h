// data/statistics.h -- global statistics of every attribute, computed once
// after the cases are read: count, range, mean and variance of a real
// attribute's known values, the number of cases per value of a discrete one,
// and the facts that deserve a warning (a missing definition, unused values,
// a single value) or decide the likelihood terms (missing values).
#pragma once

#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

// Statistics of every attribute by its type; a type outside G_att_type_data
// is an internal error.
void find_att_statistics(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream);

// Count, max, min, mean and variance (divisor count) of the known values of
// real attribute n_att; sets missing, the single-valued warning, and prints
// an advisory when the measurement error exceeds a tenth of the range.
void find_real_stats(database_DS d_base, int n_att, std::FILE* log_file_fp, std::FILE* stream);

// Fills the record: count, and when count is not 0 the other four (as
// floats), else those four 0; missing = n_missing > 0.
void store_real_stats(real_stats_DS stats, att_DS attribute, int count, double mean, double var,
                      int n_missing, float mx, float mn);

// Cases per value code of discrete attribute n_att (a code without a count
// slot is skipped: it was refused as an input error); sets missing (some
// case has the value "nil"), the single-valued warning or the list of
// unused codes (in increasing order, no end marker).
void find_discrete_stats(database_DS d_base, int n_att);

// The translation tables with their counts, then the real statistics; only
// when a log stream is given.
void output_att_statistics(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream);
void output_real_att_statistics(database_DS d_base, int n_att, std::FILE* log_file_fp,
                                std::FILE* stream);
void output_created_translations(database_DS d_base, std::FILE* log_file_fp,
                                 std::FILE* stream);

// Records every case whose number of values differs from n_atts.
void check_data_base(database_DS d_base, int n_data);

}  // namespace vandrel
