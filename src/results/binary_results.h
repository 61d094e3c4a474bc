// results/binary_results.h -- the binary form of a sequence of
// classifications, shared by results (".reb") and checkpoint (".chb") files:
// a stream of typed records, each an 8-byte header (type, body length) and a
// body laid out field by field at fixed offsets, 32-bit little-endian ints
// and IEEE 754 floats and doubles whatever the host. It holds what the text
// form holds and keeps texts with blanks, which the text form cannot.
#pragma once

#include <cstdio>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// The type word of a record header. DOUBLE_TYPE and TERM_TYPE never occur in
// a file.
enum results_data_types {
  INT_TYPE = 0,
  CHAR_TYPE = 1,
  FLOAT_TYPE = 2,
  DOUBLE_TYPE = 3,
  CLASS_TYPE = 4,
  TERM_TYPE = 5,
  WARN_ERR_TYPE = 6,
  REAL_STATS_TYPE = 7,
  DISCRETE_STATS_TYPE = 8,
  DUMMY_STATS_TYPE = 9,
  ATT_TYPE = 10,
  DATABASE_TYPE = 11,
  MODEL_TYPE = 12,
  CLASSIFICATION_TYPE = 13,
  CHECKPOINT_TYPE = 14,
  TPARM_TYPE = 15
};

// Bytes of a record header and of each fixed body.
constexpr int RECORD_HEADER_BYTES = 8;
constexpr int CLSF_BODY_BYTES = 52;
constexpr int DATABASE_BODY_BYTES = 380;
constexpr int ATT_BODY_BYTES = 172;
constexpr int REAL_STATS_BODY_BYTES = 20;
constexpr int DISCRETE_STATS_BODY_BYTES = 12;
constexpr int WARN_ERR_BODY_BYTES = 108;
constexpr int MODEL_BODY_BYTES = 588;
constexpr int CLASS_BODY_BYTES = 76;
constexpr int TPARM_BODY_BYTES = 172;
constexpr int CHECKPOINT_BODY_BYTES = 12;
// A text record holds at most 159 characters and its zero byte; a
// translation, a property's name and a "str" value at most 40 characters.
constexpr int MAX_TEXT_RECORD_BYTES = FXLSTR_LEN;

// Writes one record: the header (data_type, and data_length, plus one for the
// zero byte of a CHAR_TYPE text), then the body when its length is above 0.
// A short write of the header prints "ERROR: fwrite failed -- called by %s\n",
// of the body "ERROR: write failed -- called by %s\n", on standard error; a
// save in progress (results/results_io.h) then names its file and ends the
// run with status 1, keeping the earlier file; any other stream ends the run
// with status 1 at once.
void safe_fwrite(std::FILE* save_fp, const void* data, int data_length,
                 results_data_types data_type, const char* caller);

// Writes the num classifications of clsf_seq (best first) in the binary form
// to the open stream. The first classification carries the database and the
// models in full; later ones refer to them. A text too long for its field,
// an attribute type other than "real", "discrete" or "dummy", a property type
// other than "int", "flt" or "str" or an unknown term type ends the run.
void dump_clsf_seq(const clsf_DS* clsf_seq, int num, std::FILE* results_fp);

// Reads a whole sequence in the binary form from the open stream;
// results_file_ptr names the file in the messages and the closing advisory.
// Classification i (from 0) is expanded right after it is read when expand_p
// is 1 and expand_list (an int_list) holds i + 1, or its first entry is
// -999. A file that departs from the layout in any way (a record of another
// type or length, a count the rest of the file cannot hold, a text without
// its zero byte, a class of no model, an end before the closing header) is
// refused: an "ERROR:" line naming the reader, what it expected and what it
// found, a line naming the file, and an abnormal end; nothing is returned.
// The caller owns the result, and releases it with free_clsf_seq
// (results/results_io.h).
[[nodiscard]] std::vector<clsf_DS> load_clsf_seq(std::FILE* results_file_fp,
                                                 const char* results_file_ptr, int expand_p,
                                                 int want_wts_p, int update_wts_p,
                                                 const int* expand_list);

}  // namespace vandrel
