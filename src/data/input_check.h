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

// The attribute's warnings in one model, and its errors.
[[nodiscard]] std::string output_warning_msgs(int n_att, att_DS attribute, database_DS d_base,
                                              model_DS m);
[[nodiscard]] std::string output_error_msgs(int n_att, att_DS attribute);

void output_db_error_messages(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream,
                              int output_p);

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
