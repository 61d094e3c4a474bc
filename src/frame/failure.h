// frame/failure.h -- the ways a run ends early. A user error (bad command
// line, missing file, bad input) ends with exit status 1; an internal
// inconsistency ends abnormally (abort), so a caller sees a signal; a
// results, checkpoint or search file that departs from its layout ends
// abnormally too, as an internal inconsistency would, but through its own
// helper. All restore the terminal first. Nothing else in the program calls
// exit or abort. An allocation the machine cannot grant is a user error too:
// the input asked for more than it holds.
//
// A caller that drives the library input after input in one process (the
// fuzz targets and their replay in the tests) switches the user stops and
// the refused files to unwind instead: they throw run_stopped, which the
// caller catches before it releases the run's records (the record ledger
// knows those no registry holds any more). Internal errors
// still end the process: they are faults, whatever the input.
#pragma once

#include <new>
#include <stdexcept>

#include "frame/printf_check.h"

namespace vandrel {

// How a stop that unwinds ended.
enum stop_kind {
  USER_STOP = 1,     // stop_run: status 1 with a message
  FILE_REFUSED = 2,  // malformed_file_error: the abnormal end of a refused file
};

// Thrown by stop_run and malformed_file_error while stops unwind.
struct run_stopped {
  stop_kind kind = USER_STOP;
};

// Ends the run with status 1; the messages were written by the caller.
[[noreturn]] void stop_run();

// Writes the formatted message to standard error, then stop_run().
[[noreturn]] void user_error(const char* format, ...) VD_PRINTF(1, 2);

// Writes the formatted message to standard error and ends abnormally.
[[noreturn]] void internal_error(const char* format, ...) VD_PRINTF(1, 2);

// A file that departs from its layout (results, checkpoint, search file):
// writes the formatted message to standard error and ends abnormally.
[[noreturn]] void malformed_file_error(const char* format, ...) VD_PRINTF(1, 2);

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

// 1: stop_run and malformed_file_error throw run_stopped instead of ending
// the process, and the record ledger (frame/record_ledger.h) keeps the
// records a stopped run leaves; 0 (the start value): they end it.
void set_stops_unwind(int unwind_p);

}  // namespace vandrel
