// frame/containers.h -- the program's small building blocks: int lists
// ended by -999, string comparison and fixed-width string tables, tolerance
// comparison, membership tests, sort comparisons, and skipping of comment
// lines in the text input files.
#pragma once

#include <cmath>
#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

// int_list: an int array whose values are followed by END_OF_INT_LIST.
// Its capacity, marker included, is fixed by whoever allocated it.

// Number of values before the marker.
[[nodiscard]] int int_list_length(const int* list);

// Inserts value in front of all others; *n_list receives the new count. A
// list that cannot take one more value and its marker prints
// "ERROR: integer list of type \"int_list\" is full\n" and ends abnormally.
void push_int_list(int* list, int* n_list, int value, int max_n_list);

// 1 and the front value moved into *value, or 0 for an empty list (*value
// untouched); *n_list receives the number of values left.
[[nodiscard]] int pop_int_list(int* list, int* n_list, int* value);

[[nodiscard]] int member_int_list(int value, const int* list);

// Writes the values as "%d" separated by "," to both streams; returns how many.
int output_int_list(const int* list, std::FILE* log_file_fp, std::FILE* stream);

[[nodiscard]] int eqstring(const char* a, const char* b);

// Index of the first entry equal to str, or -1.
[[nodiscard]] int find_str_in_table(const char* str, const char (*table)[SHORT_STR_LEN],
                                    int n_entries);

// 1 if str begins with candidate (an empty candidate always does).
[[nodiscard]] int prefix(const char* str, const char* candidate);

// The largest count the search and checkpoint files hold: their seconds,
// trial, comparison and cycle counts are ints.
constexpr int MAX_FILE_COUNT = 2147483647;

// value kept within 0 .. MAX_FILE_COUNT. Sums of seconds and counts that
// only grow are formed in 64 bits and stored through this, so that they stop
// at the largest value the files hold instead of wrapping to a negative one
// that the readers refuse (2^31 - 1 seconds are 68 years).
[[nodiscard]] inline int saturate_count(long long value) {
  if (value < 0) return 0;
  return value > MAX_FILE_COUNT ? MAX_FILE_COUNT : static_cast<int>(value);
}

// 1 if |n1 - n2| <= rel_error * (|n1| + |n2|) / 2; 0 when a value is NaN.
[[nodiscard]] inline int percent_equal(double n1, double n2, double rel_error) {
  return std::fabs(n1 - n2) <= rel_error * (std::fabs(n1) + std::fabs(n2)) / 2.0 ? 1 : 0;
}

// A real value counts as unknown when within 1 % of UNKNOWN_REAL_VALUE.
[[nodiscard]] inline int unknown_value_p(double value) {
  return percent_equal(value, UNKNOWN_REAL_VALUE, 0.01);
}

// Largest element, or 0 when all are below 0 or length <= 0.
[[nodiscard]] double max_plus(const float* values, int length);

// Stores info (as float) into the first min(num, end) elements; returns wts.
float* fill(float* wts, double info, int num, int end);

[[nodiscard]] int member_int(int value, const int* values, int length);
[[nodiscard]] int find_database_p(database_DS d_base, const database_DS* d_bases, int length);
[[nodiscard]] int find_model_p(model_DS m, const model_DS* models, int length);
[[nodiscard]] int find_term(term_DS t, const term_DS* terms, int length);
[[nodiscard]] int class_duplicatesp(int n_classes, const class_DS* classes);

// A number carrying an index, for sorting values while keeping track of
// where each came from.
struct sort_cell {
  float float_value = 0.0f;
  int int_value = 0;
};

// Comparisons for std::qsort: negative when the first element sorts first.
// int elements, larger first.
[[nodiscard]] int int_compare_greater(const void* a, const void* b);
// sort_cell elements, larger float_value first; equal values, smaller
// int_value first (so a sort of distinct indices has one result).
[[nodiscard]] int float_sort_cell_compare_gtr(const void* a, const void* b);

// Skips comment lines (first character ';', '!', '#' or blank) and empty
// lines; returns the first character of the next line, left unread, or EOF.
int discard_comment_lines(std::FILE* stream);

// Reads up to and including the next newline or carriage return, or to EOF.
void flush_line(std::FILE* stream);

// Skips blanks and newlines; the next character must be a single quote,
// else "ERROR: for %s, expected to read first ' from 'c', read %c instead!\n"
// and exit status 1. Returns the character after the quote and drops the
// rest of the line.
[[nodiscard]] int read_char_from_single_quotes(const char* param_name, std::FILE* stream);

}  // namespace vandrel
