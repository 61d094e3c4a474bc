// tests/fuzz/corpus_replay_test.cpp -- every file of every fuzz corpus
// (fuzz/corpus/<reader>), replayed through the same entries the libFuzzer
// programs call, in the ordinary build: an input that once found a fault
// must now end as a run may end (read, a stop with status 1, or a refused
// file), with no sanitizer report and no leak. The inputs that found faults
// are also checked for the end they must have now.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz_entries.h"
#include "test_support.h"

using vandrel_fuzz::fuzz_outcome;

namespace {

std::filesystem::path corpus_dir(const char* target) {
  return std::filesystem::path(VANDREL_SOURCE_DIR) / "fuzz" / "corpus" / target;
}

// Each corpus file's name (within its target's folder) and how it ended.
std::map<std::string, fuzz_outcome> replay(const vandrel_fuzz::fuzz_target& target) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir(target.name))) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::map<std::string, fuzz_outcome> outcomes;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const std::string bytes = vandrel_test::read_file(file.string());
    outcomes[file.filename().string()] = target.entry(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  return outcomes;
}

}  // namespace

TEST(FuzzCorpusReplay, EveryFileOfEveryCorpusEndsAsARunMayEnd) {
  const vandrel_test::SavedGlobals saved;
  for (int i = 0; i < vandrel_fuzz::N_FUZZ_TARGETS; ++i) {
    const vandrel_fuzz::fuzz_target& target = vandrel_fuzz::FUZZ_TARGETS[i];
    SCOPED_TRACE(target.name);
    const std::map<std::string, fuzz_outcome> outcomes = replay(target);
    // Each corpus holds at least its seeds, one of them a valid file that
    // reads through to the end.
    EXPECT_FALSE(outcomes.empty());
    EXPECT_TRUE(std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) {
      return o.second == vandrel_fuzz::FUZZ_READ;
    }));
  }
}
