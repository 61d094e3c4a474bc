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

// How the inputs that found faults end now. Those named "-fz" carry the
// trigger onto the fuzz companions; the others are the files as found,
// beside the companions they were found with (fuzz/companions/m.*), unless
// they need more of them than a reader's entry has.
struct expected_end {
  const char* target;
  const char* file;
  fuzz_outcome outcome;
};
const expected_end REPRODUCERS[] = {
    // Declared sizes the program cannot hold are header errors.
    {"header_file", "repro-mem-hd2-n-atts-10000000.hd2", vandrel_fuzz::FUZZ_USER_STOP},
    {"header_file", "repro-mem-hd2-n-atts-2147483647-fz.hd2", vandrel_fuzz::FUZZ_USER_STOP},
    {"header_file", "repro-mem-hd2-range-100000000-fz.hd2", vandrel_fuzz::FUZZ_USER_STOP},
    {"header_file", "repro-mem-hd2-range-2147483647.hd2", vandrel_fuzz::FUZZ_USER_STOP},
    {"header_file", "repro-mem-hd2-ranges-together-fz.hd2", vandrel_fuzz::FUZZ_USER_STOP},
    // 99,999 attributes, 7 defined: dummies for the others, every case
    // incomplete; it took over a second in the fuzz build.
    {"header_file", "repro-timeout-hd2-n-atts-99999-fz.hd2", vandrel_fuzz::FUZZ_USER_STOP},
    // The same with another word before the directive count (a word not
    // read), found after the first was mended; it too took over a second.
    {"header_file", "repro-timeout-hd2-n-atts-99999-db1-fz.hd2", vandrel_fuzz::FUZZ_USER_STOP},
    // 99,998 attributes, none defined: still over a second in the fuzz build.
    {"header_file", "repro-timeout-hd2-n-atts-99998-none-defined-fz.hd2",
     vandrel_fuzz::FUZZ_USER_STOP},
    // A case line that begins with a blank is a comment, with a warning.
    {"text_data", "repro-exit0-db2-leading-blank-case-dropped-fz.db2", vandrel_fuzz::FUZZ_READ},
    {"search_params", "repro-exit0-sp-n-save-negative.s-p", vandrel_fuzz::FUZZ_USER_STOP},
    {"search_params", "repro-ubsan-sp-max-n-tries-restart.s-p", vandrel_fuzz::FUZZ_READ},
    // Counts at the largest int read back; negative ones and a zero prior
    // sigma are refused.
    {"text_results", "repro-ubsan-chp-accumulated-time.chp", vandrel_fuzz::FUZZ_READ},
    {"text_results", "repro-ubsan-chp-current-cycle-fz.chp", vandrel_fuzz::FUZZ_READ},
    {"text_results", "repro-hang-chp-negative-current-cycle.chp", vandrel_fuzz::FUZZ_FILE_REFUSED},
    {"text_results", "repro-hang-chp-negative-current-cycle-fz.chp",
     vandrel_fuzz::FUZZ_FILE_REFUSED},
    {"text_results", "repro-nonfinite-chp-prior-sigma-zero.chp", vandrel_fuzz::FUZZ_FILE_REFUSED},
    // A version beyond an int had no whole part to take.
    {"text_results", "repro-ubsan-res-version-2e99-fz.chp", vandrel_fuzz::FUZZ_FILE_REFUSED},
    {"binary_results", "repro-ubsan-chp-current-cycle-fz.chb", vandrel_fuzz::FUZZ_READ},
    // A min_class_wt far below 0 is refused; the class-count bound divided by it.
    {"binary_results", "repro-ubsan-reb-min-class-wt-negative-fz.reb",
     vandrel_fuzz::FUZZ_FILE_REFUSED},
    {"search_file", "repro-ubsan-sch-n-dup-tries-fz.sch", vandrel_fuzz::FUZZ_READ},
    {"search_file", "repro-ubsan-sch-time-fz.sch", vandrel_fuzz::FUZZ_READ},
};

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
    for (const expected_end& r : REPRODUCERS) {
      if (std::string(r.target) != target.name) continue;
      SCOPED_TRACE(r.file);
      const auto found = outcomes.find(r.file);
      ASSERT_NE(found, outcomes.end());
      EXPECT_EQ(r.outcome, found->second);
    }
  }
}
