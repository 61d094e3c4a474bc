// frame/failure.cpp -- the two ends of a run that did not finish: status 1
// for user errors, abort() for internal inconsistencies.
#include "frame/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vandrel {

namespace {
void (*g_exit_hook)() = nullptr;

void run_exit_hook() {
  if (g_exit_hook != nullptr) g_exit_hook();
}
}  // namespace

void set_exit_hook(void (*hook)()) { g_exit_hook = hook; }

void stop_run() {
  run_exit_hook();
  std::fflush(nullptr);
  std::exit(1);
}

void user_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  stop_run();
}

void out_of_memory(const char* what) {
  // Nothing is allocated here: the message goes out as it stands.
  std::fputs("ERROR: out of memory", stderr);
  if (what != nullptr) {
    std::fputs(" building ", stderr);
    std::fputs(what, stderr);
  }
  std::fputs("\n", stderr);
  stop_run();
}

void internal_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  abnormal_end();
}

void abnormal_end() {
  run_exit_hook();
  std::fflush(nullptr);
  std::abort();
}

}  // namespace vandrel
