// frame/failure.cpp -- the ends of a run that did not finish: status 1 for
// user errors, abort() for internal inconsistencies and refused files, or a
// thrown run_stopped while stops unwind.
#include "frame/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "frame/record_ledger.h"

namespace vandrel {

namespace {
void (*g_exit_hook)() = nullptr;
int g_stops_unwind_p = 0;  // set_stops_unwind

void run_exit_hook() {
  if (g_exit_hook != nullptr) g_exit_hook();
}
}  // namespace

void set_exit_hook(void (*hook)()) { g_exit_hook = hook; }

void set_stops_unwind(int unwind_p) {
  g_stops_unwind_p = unwind_p;
  set_record_ledger(unwind_p);
}

void stop_run() {
  run_exit_hook();
  std::fflush(nullptr);
  if (g_stops_unwind_p == 1) throw run_stopped{USER_STOP};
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

void malformed_file_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  if (g_stops_unwind_p == 1) {
    run_exit_hook();
    std::fflush(nullptr);
    throw run_stopped{FILE_REFUSED};
  }
  abnormal_end();
}

void abnormal_end() {
  run_exit_hook();
  std::fflush(nullptr);
  std::abort();
}

}  // namespace vandrel
