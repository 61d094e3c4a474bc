// results/results_io.h -- saving a sequence of classifications to a results
// or checkpoint file and reading it back, shrinking a classification kept as
// a trial, and rebuilding what a file does not hold once one is read. Every
// file is replaced atomically: a run killed or failing during a save leaves
// the previous file complete.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// Writes the file file_name through write_fn and puts it in place of any
// earlier file of that name in one step: the text goes to a temporary file in
// the same folder, which is flushed to disk (fflush and fsync) and renamed
// over the old one, so that the file on disk is at every moment the old one
// or the new one, whole. The new file keeps the old one's permissions. When
// the temporary cannot be made, written, flushed or renamed (no permission,
// disk full), the temporary is removed, the old file is left as it was and
// the run ends with status 1 after a message on standard error and the log
// that names the file; kind names the file's kind in it ("results",
// "checkpoint", "search").
void write_file_atomically(const std::string& file_name, const char* kind,
                           const std::function<void(std::FILE*)>& write_fn);

// Writes num classifications to the file named by save_file_ptr with the
// extension of its kind: results_or_chkpt "results" or "chkpt", text or
// binary by save_compact_p. The file on disk is replaced whole or not at all
// (write_file_atomically). The binary form is not available: save_compact_p
// set ends the run with status 1 and writes nothing.
void save_clsf_seq(clsf_DS* clsf_seq, int num, const char* save_file_ptr,
                   unsigned int save_compact_p, const char* results_or_chkpt);

// Reads the whole sequence of the (validated) file; classifications whose
// number (from 1) is in expand_list, or all when its first entry is -999,
// are expanded when expand_p is 1. A file that cannot be opened, or one in
// the binary form (".reb", ".chb"; not available), ends the run with status
// 1. file_type is accepted and not used. The caller owns the array and its
// classifications; release them with free_clsf_seq.
[[nodiscard]] std::vector<clsf_DS> get_clsf_seq(const char* results_file_ptr, int expand_p,
                                                int want_wts_p, int update_wts_p,
                                                const char* file_type, const int* expand_list);

// want_wts_p 0: releases every class's case weights, keeping num_wts.
void compress_clsf(clsf_DS clsf, int dbmodel, int want_wts_p);

// Gives a classification read from a file its full form: the database and
// the models are read again from the files they name and expanded (every
// classification read from the same file is pointed at the new records
// before the compressed ones are released), the input is checked, each term
// record borrows its model term's attribute list, and with want_wts_p or
// update_wts_p the classes get weight vectors, with update_wts_p recomputed
// from the parameters. A model file that no longer matches the classes
// (model missing, other terms) ends the run with status 1 naming the file.
clsf_DS expand_clsf(clsf_DS clsf, int want_wts_p, int update_wts_p);

// The model step of expand_clsf, for clsf and every classification that
// shares its models.
void expand_clsf_models(clsf_DS clsf);

// Every class gets a weight vector of n_data entries: kept when the weights
// are in place (n_data entries summing to w_j), else zero-filled.
void expand_clsf_wts(clsf_DS clsf);

// Records that clsf, just read from a file, shares the compressed database
// and models of first, the file's first classification (first may be clsf
// itself); expanding any of them then re-points all of them.
void share_compressed_records(clsf_DS clsf, clsf_DS first);

// Releases the classifications of a sequence read from a file, and the
// compressed database and models they share if none of them was expanded.
// The classifications of a sequence that none was expanded from must be
// released this way (and not one by one) while they share those records.
void free_clsf_seq(std::vector<clsf_DS>* clsf_seq);

}  // namespace vandrel
