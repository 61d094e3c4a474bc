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
// With checked_writes_p 1 the stream reports a failed write to write_fn
// (fwrite returns short), whose writer must then end the run through
// stop_failed_save; with 0 (the formatted writers, which end the run
// abnormally on a failed print) the stream takes every write and the failure
// is reported after write_fn.
void write_file_atomically(const std::string& file_name, const char* kind,
                           const std::function<void(std::FILE*)>& write_fn,
                           int checked_writes_p = 0);

// Ends the run after a writer found a write failing (error an errno value):
// during write_file_atomically, with the message that names the file being
// saved, the temporary removed and the earlier file kept; otherwise at once.
// Status 1 either way.
[[noreturn]] void stop_failed_save(int error);

// Writes num classifications to the file named by save_file_ptr with the
// extension of its kind: results_or_chkpt "results" or "chkpt", in the
// binary form (".reb", ".chb") when save_compact_p is set, else in the text
// form (".res", ".chp"). The file on disk is replaced whole or not at all
// (write_file_atomically). Once it is in place, a file of the other form
// with the same stem is removed, with an advisory naming it: the lookups
// take the binary form first, so a stale one would be read in place of the
// newer file. A file that cannot be removed ends the run with status 1.
void save_clsf_seq(clsf_DS* clsf_seq, int num, const char* save_file_ptr,
                   unsigned int save_compact_p, const char* results_or_chkpt);

// A search's results file and its search file make one pair: the results
// hold the search's best trials, best first, and a start attaches results
// classification i to trial i. A save replaces the results file, then the
// search file, each in one step; a run killed between the two would leave
// newer results beside an older search file. So while a save replaces the
// pair, the results file a start reads now is kept beside it under its
// previous_results_name (an empty file there says there was none), until
// the search file is in place; a start that finds it puts back the pair
// that matches (settle_results_pair, search/search_file.h). No file changes
// its layout.

// The name the results file is kept under: the file a save of that name
// replaces (links followed) with ".previous" added. Its form's extension
// stays in the name, so the reader of that form takes it.
[[nodiscard]] std::string previous_results_name(const std::string& results_file);

// Keeps the results file of results_file_ptr's stem that a start reads now
// (the binary form first) under its previous_results_name: a hard link, or
// a copy made whole before it takes the name where links cannot be made.
// With no results file yet, an empty file under the previous_results_name
// of results_file_ptr. A kept file left by a killed run goes first. A file
// that cannot be made ends the run with status 1 naming it.
void keep_previous_results(const char* results_file_ptr);

// Removes the kept results of results_file_ptr's stem, of either form, once
// the pair is whole again.
void drop_previous_results(const char* results_file_ptr);

// Puts the kept file of results_file back in its place (links followed), or,
// for the empty mark of no results, removes results_file and the mark. A
// file that cannot be put back ends the run with status 1 naming it.
void put_back_previous_results(const std::string& results_file);

// Reads the whole sequence of the (validated) file, with the binary reader
// when its name holds ".reb" or ".chb", else with the text reader;
// classifications whose number (from 1) is in expand_list, or all when its
// first entry is -999, are expanded when expand_p is 1. A file that cannot
// be opened ends the run with status 1. file_type is accepted and not used.
// The caller owns the array and its classifications; release them with
// free_clsf_seq.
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

// What the readers of both forms share.
// 1 when classification number_from_1 of a file is to be expanded as it is
// read: expand_p is 1 and expand_list (an int_list) holds the number or
// begins with -999 (all).
[[nodiscard]] int expand_this_clsf_p(int expand_p, const int* expand_list, int number_from_1);
// The model of the list with that file_index; null if none.
[[nodiscard]] model_DS model_with_file_index(const std::vector<model_DS>& models, int file_index);
// A new attribute n of a file being read, with its own statistics record for
// the type ("real", "discrete" or "dummy"; texts of at most 40 characters):
// it never borrows those of a trained classification, as one read from a
// test file for prediction does. Owned by the caller's database.
[[nodiscard]] att_DS create_read_att_DS(int n, const char* type, const char* sub_type,
                                        const char* dscrp);
// A new compressed model of a file being read, of database db, known by its
// identity only (no terms, tables, priors, class store or global
// classification). Its id is left empty for the reader: reading takes no
// number from the counter behind new model ids.
[[nodiscard]] model_DS create_read_model_DS(database_DS db);
// Adds to the attribute's properties the one read as name, type word and
// value text: "int" parsed as an integer, "flt" as a float, "str" taken as it
// is (the reader has bounded it). 0, adding nothing, for another type word.
[[nodiscard]] int add_read_property(att_DS a, const std::string& name, const std::string& ptype,
                                    const std::string& value);
// A new term-parameter record of a file being read; released by free_tparm_DS.
[[nodiscard]] tparm_DS build_read_tparm_DS();

// Releases the classifications of a sequence read from a file, and the
// compressed database and models they share if none of them was expanded.
// The classifications of a sequence that none was expanded from must be
// released this way (and not one by one) while they share those records.
void free_clsf_seq(std::vector<clsf_DS>* clsf_seq);

// Forgets which classifications of a file share its compressed records and
// frees that list, releasing none of the records: after a stop that
// unwinds, the record ledger (frame/record_ledger.h) releases them.
void forget_compressed_groups();

}  // namespace vandrel
