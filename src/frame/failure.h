// frame/failure.h -- the two ways a run ends early. A user error (bad
// command line, missing file, bad input) ends with exit status 1; an internal
// inconsistency ends abnormally (abort), so a caller sees a signal. Both
// restore the terminal first. Nothing else in the program calls exit or abort.
#pragma once

#include "frame/printf_check.h"

namespace vandrel {

// Ends the run with status 1; the messages were written by the caller.
[[noreturn]] void stop_run();

// Writes the formatted message to standard error, then stop_run().
[[noreturn]] void user_error(const char* format, ...) VD_PRINTF(1, 2);

// Writes the formatted message to standard error and ends abnormally.
[[noreturn]] void internal_error(const char* format, ...) VD_PRINTF(1, 2);

// Ends abnormally; the message was written by the caller.
[[noreturn]] void abnormal_end();

// Registers a function run before either ending (the terminal layer uses it).
void set_exit_hook(void (*hook)());

}  // namespace vandrel
