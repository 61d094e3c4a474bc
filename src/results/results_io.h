// results/results_io.h -- saving a sequence of classifications to a results
// or checkpoint file and reading it back, shrinking a classification kept as
// a trial, and rebuilding what a file does not hold once one is read.
#pragma once

#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// Writes num classifications to the file named by save_file_ptr with the
// extension of its kind: results_or_chkpt "results" or "chkpt", text or
// binary by save_compact_p. The file on disk is replaced whole or not at all;
// a failed write ends the run with status 1 naming the file.
void save_clsf_seq(clsf_DS* clsf_seq, int num, const char* save_file_ptr,
                   unsigned int save_compact_p, const char* results_or_chkpt);

// Reads the whole sequence of the (validated) file; classifications whose
// number (from 1) is in expand_list, or all when its first entry is -999,
// are expanded when expand_p is 1. The caller owns the array.
[[nodiscard]] std::vector<clsf_DS> get_clsf_seq(const char* results_file_ptr, int expand_p,
                                                int want_wts_p, int update_wts_p,
                                                const char* file_type, const int* expand_list);

// want_wts_p 0: releases every class's case weights, keeping num_wts.
void compress_clsf(clsf_DS clsf, int dbmodel, int want_wts_p);

clsf_DS expand_clsf(clsf_DS clsf, int want_wts_p, int update_wts_p);
void expand_clsf_models(clsf_DS clsf);
void expand_clsf_wts(clsf_DS clsf);

}  // namespace vandrel
