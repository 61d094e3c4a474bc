// data/data_file.h -- reads a text (".db2") or binary (".dbb") data file into
// a database. A case is one float per attribute: a real value (unknown ones
// are UNKNOWN_REAL_FLOAT), a discrete value's code 0, 1, 2, ... in order of
// first appearance, or 0 for a dummy. The cases are held contiguously, one
// row of row_length floats after the other. Problems with values are
// collected for the input check, which reports all of them at once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// A real value that was not a number.
struct invalid_value_error {
  int n_datum = 0;    // case number from 0
  int n_att = 0;      // attribute number
  std::string value;  // the text found, whole
};

// A case with the wrong number of values.
struct incomplete_datum {
  int n_datum = 0;       // case number from 0
  int datum_length = 0;  // number of values on its line
};

// A discrete value text over 40 characters (refused: a translation holds 40).
struct long_value_error {
  int n_datum = 0;  // case number from 0
  int n_att = 0;    // attribute number
  int length = 0;   // characters of the text
};

// A binary discrete value that is not one of the codes 0 .. range - 1 (refused:
// no count slot).
struct bad_code_error {
  int n_datum = 0;     // case number from 0
  int n_att = 0;       // attribute number
  float value = 0.0f;  // the value found
};

// One data set. Owned by the registry G_db_list from registration to the
// end of the run; its attributes are owned by att_info.
struct database {
  std::string data_file;    // full name of the data file
  std::string header_file;  // full name of the header file
  int n_data = 0;           // number of cases
  int n_atts = 0;           // declared attributes followed by derived ones
  int input_n_atts = 0;     // attributes declared in the header
  int allo_n_atts = 50;     // allocated length of att_info
  int compressed_p = 0;     // 1 while only descriptions read back from results are held
  std::vector<att_DS> att_info;   // index = attribute number; allo_n_atts entries
  std::vector<float> data;        // n_data rows of row_length + row_spare floats
  int row_length = 0;             // values per row (grows when attributes are derived)
  int row_spare = 0;              // floats after each row's values kept for derived
                                  // attributes; 0 outside the term check
  std::vector<int> datum_length;  // values each case's line held
  char separator_char = ' ';
  char comment_char = ';';
  char unknown_token = '?';
  int num_tsp = 0;  // always 0: translations are built from the data
  std::vector<invalid_value_error> invalid_value_errors;
  std::vector<incomplete_datum> incomplete_data;  // the incomplete_datum list
  std::vector<long_value_error> long_value_errors;
  std::vector<bad_code_error> bad_code_errors;
  int n_blank_led_lines = 0;  // text lines skipped as comments that begin with a blank
                              // but hold a value: each a case the file meant
};

// Floats from one row to the next: row_length + row_spare.
[[nodiscard]] inline int row_stride(const database* d) { return d->row_length + d->row_spare; }

// Row i of the cases.
[[nodiscard]] inline float* datum_row(database* d, int i) {
  return d->data.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(row_stride(d));
}
[[nodiscard]] inline const float* datum_row(const database* d, int i) {
  return d->data.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(row_stride(d));
}

// Appends one float (value_fill) to every row and widens row_length by one;
// the transforms use it for a derived attribute. When no spare float is left
// the rows are copied once with room for half as many values again, so that
// deriving k attributes copies the cases O(log k) times, not k times.
// datum_length and n_atts are left to the caller; fit_rows drops the spare.
void widen_rows(database_DS d_base, float value_fill);

// Closes up the rows to row_length floats each (row_spare 0); nothing is
// copied when no spare floats are left.
void fit_rows(database_DS d_base);

// The database for these file names: registered and reread_p 0 -> returned
// unchanged; else (re)read from the open header and the data file (by
// G_data_file_format), its statistics computed and printed, and registered.
[[nodiscard]] database_DS read_database(std::FILE* header_file_fp, std::FILE* log_file_fp,
                                        const char* data_file_ptr, const char* header_file_ptr,
                                        int max_data, int reread_p, std::FILE* stream);

// Reads every case of the open data file into d_base (G_data_file_format
// tells text from binary), at most max_data when it is positive. The rows
// are allocated once: the cases of a binary file follow from its size, and
// the lines of a text file are counted before they are read.
void read_data(database_DS d_base, std::FILE* data_file_fp, int max_data,
               const char* data_file_ptr, std::FILE* log_file_fp, std::FILE* stream);

// The value of real attribute n_att of case n_datum read from its text: the
// unknown token gives UNKNOWN_REAL_VALUE; a text that is not a number, or
// whose value a float cannot hold, is recorded as an invalid value (whole)
// and gives 0.
[[nodiscard]] double translate_real(database_DS d_base, int n_datum, int n_att,
                                    const char* value);

// The code of a discrete value text: its index among the attribute's
// translations, or a new code (the old n_trans) for a new text, widening the
// range with an advisory when the new code exceeds it. A text over 40
// characters (a translation holds 40) gets -1 and no translation; the
// reader records it as an input error first.
[[nodiscard]] int translate_discrete(database_DS d_base, int n_att, att_DS attribute,
                                     const char* value, std::FILE* log_file_fp,
                                     std::FILE* stream);

}  // namespace vandrel
