// frame/command_line.h -- the program's entry: run-wide defaults, the usage
// text, the command-line checks, input validation and the derived output
// file names, then one of the two drivers.
#pragma once

#include <cstdio>
#include <string>

namespace vandrel {

// The twelve file names of a run, full names built from the arguments.
// Filled once by read_command_line and only read afterwards; empty when the
// mode does not use them.
struct run_files {
  std::string data_file;            // -search: ".dbb" or ".db2" found
  std::string header_file;          // -search: ".hd2"
  std::string model_file;           // -search: ".mod"
  std::string search_params_file;   // -search: ".s-p"
  std::string search_file;          // -search: derived ".sch"; else the input ".sch"
  std::string results_file;         // -search: derived ".res"; else ".reb" or ".res" found
  std::string log_file;             // -search: derived ".log"
  std::string reports_params_file;  // -reports, -predict: ".r-p"
  std::string influ_vals_file;      // -reports: derived ".if"
  std::string xref_class_file;      // -reports, -predict: derived ".cl"
  std::string xref_case_file;       // -reports, -predict: derived ".cs"
  std::string test_data_file;       // -predict: ".dbb" or ".db2" found
  std::string table_file;           // -import: the CSV or ARFF table, as named
  std::string label;                // -import -label: the label column's name, else empty
};

enum run_mode { NO_MODE, SEARCH_MODE, REPORTS_MODE, PREDICT_MODE, IMPORT_MODE };

// Sets the run-wide defaults, the directory prefix of messages, and builds
// the term-type registry.
void init();

// Writes the usage text to standard error.
void vandrel_args();

// Writes the help of -help, --help and -h to fp: one line per mode and
// where the manual is.
void vandrel_help(std::FILE* fp);

// Writes the version line of -version and --version to fp.
void vandrel_version(std::FILE* fp);

// Checks the shape of the command line, validates every input of the mode
// (all of them, each failure with its message) and derives the output names
// into *files. The bare command writes the usage text, and a lone -help or
// -version word its text on standard output; these give NO_MODE.
// Any fault ends the run with status 1 after its messages.
[[nodiscard]] run_mode read_command_line(int argc, char** argv, run_files* files);

// The whole program; main() returns its result.
int vandrel_main(int argc, char** argv);

}  // namespace vandrel
