// fuzz/fuzz_entries.h -- one entry per reader of the program, each taking a
// whole input file as bytes. The entry writes the bytes as that file in a
// scratch folder beside fixed, valid companion files (fuzz/companions), then
// calls the library as a run would: the reader, and the steps of a run that
// use what it read. The program's own stops (status 1 with a message, the
// abnormal end of a refused file) unwind back to the entry, which releases
// everything the run holds, so that one process takes input after input.
// Anything else (a sanitizer report, another abort, a leak, a hang) is a
// fault. The libFuzzer programs (fuzz/fuzzer_main.cpp) and the replay of
// every corpus file in the tests call these same entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vandrel_fuzz {

// How an input ended.
enum fuzz_outcome {
  FUZZ_READ = 0,          // read, and used as a run would use it
  FUZZ_USER_STOP = 1,     // the run ended with status 1 and a message
  FUZZ_FILE_REFUSED = 2,  // the reader refused the file as malformed
};

// A reader's entry: the input is the file, the result how it ended.
using fuzz_entry = fuzz_outcome (*)(const std::uint8_t* data, std::size_t size);

// The header file ("in.hd2") with the companion data and model files: the
// input check and the first classification of a search.
fuzz_outcome fuzz_header_file(const std::uint8_t* data, std::size_t size);
// A text data file ("in.db2") with the companion header and model files.
fuzz_outcome fuzz_text_data(const std::uint8_t* data, std::size_t size);
// A binary data file ("in.dbb") with the companion header and model files.
fuzz_outcome fuzz_binary_data(const std::uint8_t* data, std::size_t size);
// A model file ("in.mod") with the companion header and data files.
fuzz_outcome fuzz_model_file(const std::uint8_t* data, std::size_t size);
// A search parameters file ("in.s-p"): read and checked as a search does.
fuzz_outcome fuzz_search_params(const std::uint8_t* data, std::size_t size);
// A reports parameters file ("in.r-p"): the reports of the companion
// results and search files, written in the scratch folder.
fuzz_outcome fuzz_report_params(const std::uint8_t* data, std::size_t size);
// A text results or checkpoint file ("in.res"), read back expanded with
// its case weights against the companion files; the first classification
// then takes one update cycle, as a continued trial does.
fuzz_outcome fuzz_text_results(const std::uint8_t* data, std::size_t size);
// The same for the binary form ("in.reb").
fuzz_outcome fuzz_binary_results(const std::uint8_t* data, std::size_t size);
// A search file ("in.sch") restored with the companion results file, as a
// restart does.
fuzz_outcome fuzz_search_file(const std::uint8_t* data, std::size_t size);

// The entries by name: the corpus folder and the program of each.
struct fuzz_target {
  const char* name;  // "header_file", ... : fuzz/corpus/<name>, program fuzz_<name>
  fuzz_entry entry;
};
extern const fuzz_target FUZZ_TARGETS[];
extern const int N_FUZZ_TARGETS;

}  // namespace vandrel_fuzz
