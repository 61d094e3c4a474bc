// frame/output.cpp -- messages to screen and log, and formatted writing that
// stops the program rather than fail silently or overflow a buffer.
#include "frame/output.h"

#include <cstdarg>
#include <cstdio>

#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/keyboard.h"

namespace vandrel {

void to_screen_and_log_file(const char* msg, std::FILE* log_file_fp, std::FILE* stream,
                            int output_p) {
  if (output_p != 1) return;
  if (stream != nullptr) safe_fprintf(stream, "to_screen_and_log_file", "%s", msg);
  if (log_file_fp != nullptr) safe_fprintf(log_file_fp, "to_screen_and_log_file", "%s", msg);
}

void stop_with_message(const std::string& msg, std::FILE* log_file_fp, std::FILE* stream) {
  if (log_file_fp == nullptr && stream == nullptr) {
    std::fputs(msg.c_str(), stderr);
  } else {
    to_screen_and_log_file(msg, log_file_fp, stream, 1);
  }
  stop_run();
}

void safe_fprintf(std::FILE* stream, const char* caller, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = std::vfprintf(stream, format, args);
  va_end(args);
  if (n < 0) {
    // The screen is gone during a search (a closed pipe, a hang-up): the
    // search is stopping to save its results, which must not end here.
    // (After the failed write the stream's error flag may fail later writes
    // without a new errno, so the stream decides, not errno.)
    if (screen_lost() == 1 && (stream == stdout || stream == stderr)) {
      std::clearerr(stream);
      return;
    }
    internal_error("ERROR: fprintf returned %d -- called by %s\n", n, caller);
  }
}

void safe_sprintf(char* str, std::size_t str_length, const char* caller, const char* format,
                  ...) {
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(str, str_length, format, args);
  va_end(args);
  if (n < 0 || static_cast<std::size_t>(n) > str_length - 1) {
    internal_error("ERROR: vsprintf produced %d chars (max number is %d) -- called by %s\n", n,
                   static_cast<int>(str_length) - 1, caller);
  }
}

std::string format_text(const char* format, ...) {
  // Most texts are a line or two: formatted once into a local buffer, and a
  // second time only when they do not fit in it.
  char line[512];
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof line) {
    text.assign(line, static_cast<std::size_t>(n));
  } else if (n > 0) {
    text.resize(static_cast<std::size_t>(n));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  return text;
}

const char* dir_prefix(const char* file_name) {
  if (file_name != nullptr && file_name[0] == '/') return "";
  return G_absolute_pathname.c_str();
}

}  // namespace vandrel
