// frame/failure.h -- the two ways a run ends early. A user error (bad
// command line, missing file, bad input) ends with exit status 1; an internal
// inconsistency ends abnormally (abort), so a caller sees a signal. Both
// restore the terminal first. Nothing else in the program calls exit or abort.
// An allocation the machine cannot grant is a user error too: the input asked
// for more than it holds.
#pragma once

#include <new>
#include <stdexcept>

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

// Ends the run with status 1 after "ERROR: out of memory\n" on standard
// error, or "ERROR: out of memory building %s\n" when what names what was
// being built.
[[noreturn]] void out_of_memory(const char* what);

// fn(), whose failed allocations (std::bad_alloc, or a container asked for
// more elements than it can hold, std::length_error) end the run through
// out_of_memory(what). The entry runs every mode inside one, so that no
// allocation failure ends the run as an uncaught exception; a step whose
// size comes from the input names itself with its own.
template <class Fn>
auto with_memory_guard(const char* what, Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    out_of_memory(what);
  } catch (const std::length_error&) {
    out_of_memory(what);
  }
}

// Registers a function run before either ending (the terminal layer uses it).
void set_exit_hook(void (*hook)());

}  // namespace vandrel
