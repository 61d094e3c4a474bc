// frame/containers.cpp -- int lists, string tables, tolerance comparison,
// membership tests and comment skipping.
#include "frame/containers.h"

#include <cmath>
#include <cstring>

#include "frame/failure.h"
#include "frame/output.h"

namespace vandrel {

// The scan has no bound of its own: the marker must already stand in the array, so a new list
// needs it in element 0 before its first push, pop or membership test.
int int_list_length(const int* list) {
  int n = 0;
  while (list[n] != END_OF_INT_LIST) ++n;
  return n;
}

void push_int_list(int* list, int* n_list, int value, int max_n_list) {
  const int n = int_list_length(list);
  // One place is for the new value and one for the marker: with max_n_list 5, a list of 3 values
  // still takes a fourth, and one of 4 is refused before anything is written.
  if (n > max_n_list - 2) internal_error("ERROR: integer list of type \"int_list\" is full\n");
  // Runs from the marker down, so that each element is copied before its place is overwritten;
  // going up would spread list[0] over the whole list.
  for (int i = n; i >= 0; --i) list[i + 1] = list[i];  // values and marker one place on
  list[0] = value;
  *n_list = n + 1;
}

int pop_int_list(int* list, int* n_list, int* value) {
  const int n = int_list_length(list);
  if (n == 0) {
    *n_list = 0;
    return 0;
  }
  *value = list[0];
  for (int i = 0; i < n; ++i) list[i] = list[i + 1];  // marker included
  *n_list = n - 1;
  return 1;
}

int member_int_list(int value, const int* list) {
  for (int i = 0; list[i] != END_OF_INT_LIST; ++i)
    if (list[i] == value) return 1;
  return 0;
}

int output_int_list(const int* list, std::FILE* log_file_fp, std::FILE* stream) {
  int n = 0;
  for (; list[n] != END_OF_INT_LIST; ++n) {
    const std::string piece = format_text(n == 0 ? "%d" : ",%d", list[n]);
    to_screen_and_log_file(piece, log_file_fp, stream, 1);
  }
  return n;
}

// Texts that differ in their first character differ: the common case (a
// type or subtype tested against each name it may be, once per attribute)
// is settled without a library call.
int eqstring(const char* a, const char* b) {
  return a[0] == b[0] && std::strcmp(a, b) == 0 ? 1 : 0;
}

int find_str_in_table(const char* str, const char (*table)[SHORT_STR_LEN], int n_entries) {
  for (int i = 0; i < n_entries; ++i)
    if (eqstring(str, table[i])) return i;
  return -1;
}

int prefix(const char* str, const char* candidate) {
  const std::size_t n = std::strlen(candidate);
  // A str shorter than candidate gives 0, since the comparison stops at its terminator.
  return std::strncmp(str, candidate, n) == 0 ? 1 : 0;
}

double max_plus(const float* values, int length) {
  // A NaN element never replaces best, because its comparison is false.
  double best = 0.0;
  for (int i = 0; i < length; ++i)
    if (double(values[i]) > best) best = double(values[i]);
  return best;
}

float* fill(float* wts, double info, int num, int end) {
  const int n = num < end ? num : end;
  const float value = static_cast<float>(info);
  for (int i = 0; i < n; ++i) wts[i] = value;
  return wts;
}

int member_int(int value, const int* values, int length) {
  for (int i = 0; i < length; ++i)
    if (values[i] == value) return 1;
  return 0;
}

int find_database_p(database_DS d_base, const database_DS* d_bases, int length) {
  for (int i = 0; i < length; ++i)
    if (d_bases[i] == d_base) return 1;
  return 0;
}

int find_model_p(model_DS m, const model_DS* models, int length) {
  for (int i = 0; i < length; ++i)
    if (models[i] == m) return 1;
  return 0;
}

int find_term(term_DS t, const term_DS* terms, int length) {
  for (int i = 0; i < length; ++i)
    if (terms[i] == t) return i;
  return -1;
}

int class_duplicatesp(int n_classes, const class_DS* classes) {
  // Tests each pair once, so the time grows with the square of n_classes when no two are equal.
  for (int i = 0; i < n_classes; ++i)
    for (int j = i + 1; j < n_classes; ++j)
      if (classes[i] == classes[j]) return 1;
  return 0;
}

// For a line ended by "\r\n" this stops after the '\r'; discard_comment_lines then takes the '\n'
// left behind as an empty line.
void flush_line(std::FILE* stream) {
  int c = std::getc(stream);
  while (c != EOF && c != '\n' && c != '\r') c = std::getc(stream);
}

int discard_comment_lines(std::FILE* stream) {
  int c = std::getc(stream);
  if (c == EOF) return EOF;
  while (c == ';' || c == '!' || c == '#' || c == ' ' || c == '\n' || c == '\r') {
    // When c is itself the line end, the line is already used up, and a flush here would swallow
    // the next one.
    if (c != '\n' && c != '\r') flush_line(stream);
    c = std::getc(stream);
    if (c == EOF) return EOF;
  }
  std::ungetc(c, stream);
  return c;
}

int int_compare_greater(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a);
  const int y = *static_cast<const int*>(b);
  // For x = 3 and y = 5 this is 1 - 0 = 1, which puts the 5 first.
  return (y > x) - (y < x);  // no subtraction: it would overflow for far-apart values
}

int float_sort_cell_compare_gtr(const void* a, const void* b) {
  const sort_cell& x = *static_cast<const sort_cell*>(a);
  const sort_cell& y = *static_cast<const sort_cell*>(b);
  if (x.float_value != y.float_value) return x.float_value > y.float_value ? -1 : 1;
  // With equal floats, indices 2 and 7 give 0 - 1 = -1, so 2 comes first.
  return (x.int_value > y.int_value) - (x.int_value < y.int_value);
}

int read_char_from_single_quotes(const char* param_name, std::FILE* stream) {
  int c = std::getc(stream);
  while (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = std::getc(stream);
  if (c != '\'') {
    user_error("ERROR: for %s, expected to read first ' from 'c', read %c instead!\n",
               param_name, c == EOF ? ' ' : c);
  }
  const int result = std::getc(stream);
  // A newline taken as the result has already ended the line, so flushing would lose the following
  // line.
  if (result != '\n' && result != EOF) flush_line(stream);
  return result;
}

}  // namespace vandrel
