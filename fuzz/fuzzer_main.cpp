// fuzz/fuzzer_main.cpp -- the libFuzzer program of one reader: the build
// names the entry (VANDREL_FUZZ_ENTRY) and libFuzzer supplies main().
#include <cstddef>
#include <cstdint>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vandrel_fuzz::VANDREL_FUZZ_ENTRY(data, size);
  return 0;
}
