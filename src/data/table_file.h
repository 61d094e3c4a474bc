// data/table_file.h -- reads a user's table, a CSV file with a header row or
// an ARFF file, into columns for the importer (data/table_import.h). A
// column holds either one float per row (every known value so far is a
// number) or one value code per row with the value texts in order of first
// appearance; the file's own texts are kept only while it is read. Every
// fault of the file is collected with its line number, so one run shows
// all of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// What the file says a column is. CSV declares nothing; ARFF declares each
// attribute's type.
enum table_declared_kind {
  UNDECLARED_COLUMN,  // CSV: numbers or texts, as the values show
  NUMERIC_COLUMN,     // ARFF numeric, real or integer: every known value a number
  NOMINAL_COLUMN,     // ARFF {...}: values from the declared set, held as texts
  STRING_COLUMN,      // ARFF string: not read
  DATE_COLUMN         // ARFF date: not read
};

// One column of the table. Owned by its table.
struct table_column {
  std::string name;                                    // header row field or ARFF name, as written
  table_declared_kind declared = UNDECLARED_COLUMN;
  int numeric_p = 1;            // 1 while every known value is a number (numbers in use)
  std::vector<float> numbers;   // numeric_p 1: the value of each row, UNKNOWN_REAL_FLOAT unknown
  std::vector<int> codes;       // numeric_p 0: the value code of each row, -1 unknown
  std::vector<std::string> texts;  // numeric_p 0: text of code i, in order of first appearance
  int n_unknown = 0;            // rows without a known value
  // Decimal exponent of the smallest step a known number is printed with
  // ("2.50" 2 decimals -> -2, "1.5e3" -> 2); a large value before any number.
  int step_exponent = 1000;
  std::vector<std::string> declared_values;  // NOMINAL_COLUMN: the declared set
  int switch_row = 0;  // first row whose text was not a number (numeric_p 0, CSV)
  // CSV: the decimal mark of the numbers with a fraction, '.' or ',' (a ';'
  // or tab table may write "1,5"); 0 before the first. A column that mixes
  // the two holds texts.
  char decimal_mark = 0;
};

// A table read from a file. Made by read_table_file.
struct table {
  std::string file_name;  // the file as named by the user
  int arff_p = 0;         // 1 for ARFF, 0 for CSV
  char separator = ',';   // CSV: the separator found in the header row
  int n_rows = 0;         // data rows
  std::vector<table_column> columns;
};

// The texts that stand for an unknown value in a CSV file: an empty field,
// "?", "NA", "N/A", "NaN" and "null" (compared exactly).
[[nodiscard]] bool csv_unknown_p(std::string_view text);

// A number as the tables write it: an optional sign, digits with an
// optional decimal point (at least one digit), an optional exponent; a
// value a float holds that is not within 1 % of the unknown value. On
// success *value is the float the data reader stores for the same text and
// *step_exponent the exponent of its last printed decimal place.
[[nodiscard]] bool table_number_p(std::string_view text, float* value, int* step_exponent);

// Reads the whole file: ARFF when its name ends in ".arff" (any case),
// else CSV. The faults go to *errors, one message line each ("ERROR: ..."
// with the line number); the table is then incomplete and must not be used.
// A file that cannot be read gives one fault.
[[nodiscard]] table read_table_file(const std::string& file_name, std::vector<std::string>* errors);

// The same on a text in memory (file_name names it in the messages).
[[nodiscard]] table read_table_text(const std::string& file_name, int arff_p,
                                    std::string_view text, std::vector<std::string>* errors);

}  // namespace vandrel
