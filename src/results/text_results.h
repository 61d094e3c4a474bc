// results/text_results.h -- the text form of a sequence of classifications,
// shared by results (".res") and checkpoint (".chp") files: a line-oriented
// layout of label lines and value lines that a person can read and the
// reader takes back token by token. The first classification of a file
// carries the database and model descriptions in full; later ones refer to
// them and, once read, share the first one's records.
#pragma once

#include <cstdio>
#include <vector>

#include "frame/vandrel.h"
#include "terms/multi_normal_cn.h"

namespace vandrel {

// Values per text line of a vector or matrix row: the whole part of 160 / 15,
// fifteen-character fields in a 160-character line.
constexpr int N_VALUES_PER_LINE = 10;

// Writes the num classifications of clsf_seq (best first) to the open stream.
// An attribute type other than "real", "discrete" or "dummy" ends the run
// with status 1; a failing write ends it through safe_fprintf.
void write_clsf_seq(const clsf_DS* clsf_seq, int num, std::FILE* stream);

// Reads a whole sequence from the open stream; results_file_ptr names it in
// the closing advisory. Classification i (from 0) is expanded right after it
// is read when expand_p is 1 and expand_list (an int_list) holds i + 1, or
// its first entry is -999. Any mismatch with the layout prints its message on
// standard error and ends the run abnormally. The caller owns the result;
// until one of its classifications is expanded they share compressed
// database and model records, which free_clsf_seq (results/results_io.h)
// releases with them.
[[nodiscard]] std::vector<clsf_DS> read_clsf_seq(std::FILE* stream, const char* results_file_ptr,
                                                 int expand_p, int want_wts_p, int update_wts_p,
                                                 const int* expand_list);

// n values as "%.7e ", a line feed before every tenth one after the first and
// one after the last; nothing for n = 0.
void write_vector_float(const float* vector, int n, std::FILE* stream);
// m rows of n values, each row headed by "row %d"; nothing for m = 0.
void write_matrix_float(const float_matrix& matrix, int m, int n, std::FILE* stream);
void write_matrix_integer(const std::vector<std::vector<int>>& matrix, int m, int n,
                          std::FILE* stream);

// The readers take the same shapes token by token, whatever the line breaks,
// into storage the caller has sized (n values; m rows of n). A value that
// cannot be read leaves its slot unchanged.
void read_vector_float(float* vector, int n, std::FILE* stream);
void read_matrix_float(float_matrix* matrix, int m, int n, std::FILE* stream);
void read_matrix_integer(std::vector<std::vector<int>>* matrix, int m, int n, std::FILE* stream);

}  // namespace vandrel
