// data/input_check.h -- the input check: per model, every warning and error
// of the database, the header and the model file, a summary, and the
// decision whether the run may go on (errors end it, warnings ask the user).
// Everything it prints goes to the screen stream and the log together.
#pragma once

#include <cstdio>
#include <string>

#include "frame/vandrel.h"

namespace vandrel {

// Opening lines of the input check.
void log_header(std::FILE* log_file_fp, std::FILE* stream, const char* data_file_ptr,
                const char* header_file_ptr, const char* model_file_ptr,
                const char* log_file_ptr);

// The message counters of one input check.
struct input_check_counts {
  int unspecified_dummy = 0;  // warnings: attributes without a definition
  int ignore_model_term = 0;  // attributes without a model term
  int unused_values = 0;      // discrete attributes with unused value codes
  int single_valued = 0;      // attributes with at most one value
  int expander_warnings = 0;  // model-expansion warnings
  int blank_led_lines = 0;    // the data file's warning of lines skipped for a leading blank
  int incomplete_datum = 0;   // errors: cases with the wrong number of values
  int invalid_values = 0;     // real values that are not numbers
  int long_values = 0;        // discrete value texts over 40 characters
  int bad_codes = 0;          // binary discrete codes without a count slot
  int expander_errors = 0;    // model-expansion errors
};

// The attribute's warnings in model m (built whole, whatever their length),
// and its errors; "" when there are none.
[[nodiscard]] std::string output_warning_msgs(int n_att, att_DS attribute, database_DS d_base,
                                              model_DS m);
[[nodiscard]] std::string output_error_msgs(int n_att, att_DS attribute);

// Prints the errors of the data file: invalid real values, incomplete
// cases, overlong discrete values and binary codes without a count slot.
void output_db_error_messages(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream,
                              int output_p);

// Sets the two totals from the counters and, with output_p 1 and any of
// them positive, prints the summary.
void output_message_summary(const input_check_counts& counts, int* total_error_cnt_ptr,
                            int* total_warning_cnt_ptr, std::FILE* log_file_fp,
                            std::FILE* stream, int output_p);

// Prints all messages (kind ":read" before expansion, ":expand" after) and
// the summary; sets the two totals.
void output_messages(database_DS d_base, model_DS* models, int num_models,
                     std::FILE* log_file_fp, std::FILE* stream, int* total_error_cnt_ptr,
                     int* total_warning_cnt_ptr, const char* output_msg_type);

// Errors end the run with status 1; warnings ask whether to exit.
void check_stop_processing(int total_error_cnt, int total_warning_cnt, std::FILE* log_file_fp,
                           std::FILE* stream);

// The whole input check around model expansion.
void process_data_header_model_files(std::FILE* log_file_fp, int regenerate_p,
                                     std::FILE* stream, database_DS d_base, model_DS* models,
                                     int num_models, int* total_error_cnt_ptr,
                                     int* total_warning_cnt_ptr);

// The check used when a classification is read back.
void check_errors_and_warnings(database_DS d_base, model_DS* models, int num_models);

}  // namespace vandrel
