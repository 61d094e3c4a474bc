// frame/output.h -- writing messages to the screen and the log at once, and
// formatted writing that refuses to fail silently or overflow.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "frame/printf_check.h"

namespace vandrel {

// With output_p 1, writes msg unchanged to stream (when not null), then to
// log_file_fp (when not null). Any other output_p writes nothing.
void to_screen_and_log_file(const char* msg, std::FILE* log_file_fp, std::FILE* stream,
                            int output_p);
inline void to_screen_and_log_file(const std::string& msg, std::FILE* log_file_fp,
                                   std::FILE* stream, int output_p) {
  to_screen_and_log_file(msg.c_str(), log_file_fp, stream, output_p);
}

// Writes the message of a fault that ends the run to the screen and the log,
// then ends the run with status 1. A caller that has neither stream (a file
// read back quietly while results are restored) still shows it, on standard
// error: a run must never end with status 1 and no word.
[[noreturn]] void stop_with_message(const std::string& msg, std::FILE* log_file_fp,
                                    std::FILE* stream);

// Formatted write; a failing write prints
// "ERROR: fprintf returned %d -- called by %s\n" on standard error and ends
// the program abnormally.
void safe_fprintf(std::FILE* stream, const char* caller, const char* format, ...)
    VD_PRINTF(3, 4);

// Formatted write into str, which holds str_length - 1 characters and the
// terminator. A longer text prints
// "ERROR: vsprintf produced %d chars (max number is %d) -- called by %s\n"
// on standard error and ends the program abnormally. Use it for fixed-size
// texts whose limit is a rule; use format_text for messages that carry
// user-given names.
void safe_sprintf(char* str, std::size_t str_length, const char* caller, const char* format,
                  ...) VD_PRINTF(4, 5);

// The formatted text, whatever its length.
[[nodiscard]] std::string format_text(const char* format, ...) VD_PRINTF(1, 2);

// The prefix printed before a file name in messages: "" for a name that
// begins with '/', else G_absolute_pathname.
[[nodiscard]] const char* dir_prefix(const char* file_name);
[[nodiscard]] inline const char* dir_prefix(const std::string& file_name) {
  return dir_prefix(file_name.c_str());
}

}  // namespace vandrel
