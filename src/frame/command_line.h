// frame/command_line.h -- the program's entry: run-wide defaults, the usage
// text, the command-line checks, input validation and the derived output
// file names, then one of the two drivers.
#pragma once

namespace vandrel {

// Sets the run-wide defaults and builds the term-type registry.
void init();

// Writes the usage text to standard error.
void vandrel_args();

// The whole program; main() returns its result.
int vandrel_main(int argc, char** argv);

}  // namespace vandrel
