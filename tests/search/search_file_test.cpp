// tests/search/search_file_test.cpp -- the search file: exact layout and
// round trip, the reader's errors and truncations, the score match between
// saved classifications and trials, and replacing the file on disk.
#include "search/search_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/classification.h"
#include "core/update_cycle.h"
#include "frame/clock.h"
#include "frame/globals.h"
#include "search/trials.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::CapturedStream;
using vandrel_test::read_file;
using vandrel_test::TempDirTest;

namespace {

// A search of 5 trials: 3 distinct ones, the best with 2 duplicates, the
// best reported last, with 4 entries left in the start list.
const char* const kSearchText =
    "search_DS\n"
    "n, time, n_dups, n_dup_tries \n"
    "5 42 2 7\n"
    "last try reported\n"
    "3\n"
    "tries from best on down for n_tries \n"
    "3\n"
    "search_try_DS 0\n"
    "n, time, j_in, j_out, ln_p \n"
    "3 10 5 4 -1.23456789e+03\n"
    "n_dups\n"
    "2\n"
    "search_try_DS 0 dup_try_DS 0\n"
    "n, time, j_in, j_out, ln_p \n"
    "4 9 5 4 -1.23456789e+03\n"
    "search_try_DS 0 dup_try_DS 1\n"
    "n, time, j_in, j_out, ln_p \n"
    "5 8 3 4 -1.23456790e+03\n"
    "search_try_DS 1\n"
    "n, time, j_in, j_out, ln_p \n"
    "2 11 3 3 -1.30000000e+03\n"
    "n_dups\n"
    "0\n"
    "search_try_DS 2\n"
    "n, time, j_in, j_out, ln_p \n"
    "1 12 2 2 -1.40000000e+03\n"
    "n_dups\n"
    "0\n"
    "start_j_list\n"
    "7\n"
    "10\n"
    "15\n"
    "25\n"
    "-999\n"
    "n_final_summary, n_save\n"
    "10 2\n";

// Restores the streams the reader prints its advisory to.
class SearchFileTest : public TempDirTest {
 protected:
  // The base class goes first here and last in TearDown. With both globals null, a test gets the
  // advisory only if it points G_stream at a capture of its own, as the first test does.
  void SetUp() override {
    TempDirTest::SetUp();
    saved_stream_ = G_stream;
    saved_log_ = G_log_file_fp;
    G_stream = nullptr;
    G_log_file_fp = nullptr;
  }
  // A test may have left G_stream pointing at the stream of a CapturedStream local to its body,
  // which is already destroyed by now. Putting the old pointers back keeps later tests from
  // printing through it.
  void TearDown() override {
    G_stream = saved_stream_;
    G_log_file_fp = saved_log_;
    TempDirTest::TearDown();
  }

 private:
  std::FILE* saved_stream_ = nullptr;
  std::FILE* saved_log_ = nullptr;
};

// A search from get_search_DS or get_search_from_file is released through free_search_DS, not
// plain delete. unique_ptr doesn't call this for a null pointer.
struct search_deleter {
  void operator()(search* s) const { free_search_DS(s); }
};
using search_ptr = std::unique_ptr<search, search_deleter>;

// Reads a search file held in memory.
search_ptr read_search_text(const std::string& text, const char* name = "test.sch") {
  // fmemopen may refuse a buffer of size zero, so empty text is read from /dev/null, which reports
  // end of file at once. The const_cast is needed for the signature only: mode "r" never writes to
  // the buffer. The stream reads straight from text, so it must be closed before text goes away.
  std::FILE* fp = text.empty() ? std::fopen("/dev/null", "r")
                               : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  // Malformed input ends the process inside this call, so the lines below run only for a file that
  // was accepted. That is why the tests for bad files wrap this helper in EXPECT_EXIT.
  search_ptr s(get_search_from_file(fp, name));
  std::fclose(fp);
  return s;
}

// Passes the start list and both counts from the search itself, so the text depends on s alone and
// can be compared with what was read. The list goes in as a bare pointer without a length, so it
// must end with END_OF_INT_LIST.
std::string write_search_text(const search* s) {
  CapturedStream out;
  write_search_DS(out.fp(), s, s->start_j_list.data(), s->n_final_summary, s->n_save);
  return out.text();
}

// Changes the first match only, so from must be long enough to hit the intended line:
// "search_try_DS 0\n" with its newline skips the "search_try_DS 0 dup_try_DS" lines. If from is
// absent, the test fails here rather than going on unnoticed with unedited text.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Checks the fields against the numbers in the sample, then writes the search out again. Reader
// and writer must therefore agree on the layout down to the trailing spaces in some header lines.
TEST_F(SearchFileTest, ReadsEveryFieldAndWritesTheSameTextBack) {
  CapturedStream screen;
  G_stream = screen.fp();
  const search_ptr s = read_search_text(kSearchText, "/data/run.sch");
  // The advisory counts the 3 distinct trials, not the 5 of the n field, which includes the 2
  // duplicates.
  EXPECT_EQ(screen.text(), "ADVISORY:    read 3 search trials from \n             /data/run.sch\n");

  EXPECT_EQ(s->n, 5);
  EXPECT_EQ(s->time, 42);
  EXPECT_EQ(s->n_dups, 2);
  EXPECT_EQ(s->n_dup_tries, 7);
  ASSERT_EQ(search_n_tries(s.get()), 3);
  const search_try* best = s->tries[0];
  // The file stores the trial's number, 3, and the reader turns it into a pointer. It must be the
  // very object held in tries, not a copy with equal fields.
  EXPECT_EQ(s->last_try_reported, best);
  EXPECT_EQ(best->n, 3);
  EXPECT_EQ(best->time, 10);
  EXPECT_EQ(best->j_in, 5);
  EXPECT_EQ(best->j_out, 4);
  EXPECT_DOUBLE_EQ(best->ln_p, -1234.56789);
  // The file carries only a trial's figures, so a trial read back has no classification attached.
  EXPECT_EQ(best->clsf, nullptr);
  ASSERT_EQ(try_n_duplicates(best), 2);
  EXPECT_EQ(best->duplicates[1]->n, 5);
  EXPECT_EQ(best->duplicates[1]->j_in, 3);
  // A duplicate's block in the file has no n_dups part, so its own list stays empty.
  EXPECT_EQ(try_n_duplicates(best->duplicates[1]), 0);
  EXPECT_EQ(s->tries[2]->n, 1);
  EXPECT_EQ(s->start_j_list, (std::vector<int>{7, 10, 15, 25, -999}));
  EXPECT_EQ(s->n_final_summary, 10);
  EXPECT_EQ(s->n_save, 2);

  EXPECT_EQ(write_search_text(s.get()), kSearchText);
}

// Covers the smallest valid file: without trials, the counts are followed directly by the start
// list. Reading the text back shows that the reader accepts what the writer makes of an empty
// search.
TEST_F(SearchFileTest, EmptySearchWritesNoTrialBlocks) {
  const search_ptr s(get_search_DS());
  // An empty start list is still one element long, because the end mark is written as the line
  // "-999".
  const int list[] = {END_OF_INT_LIST};
  CapturedStream out;
  write_search_DS(out.fp(), s.get(), list, 10, 2);
  const std::string text = out.text();
  EXPECT_EQ(text,
            "search_DS\n"
            "n, time, n_dups, n_dup_tries \n"
            "0 0 0 0\n"
            "last try reported\n"
            "0\n"
            "tries from best on down for n_tries \n"
            "0\n"
            "start_j_list\n"
            "-999\n"
            "n_final_summary, n_save\n"
            "10 2\n");
  const search_ptr back = read_search_text(text);
  EXPECT_EQ(search_n_tries(back.get()), 0);
  // With no reported trial the writer puts 0, and the reader must turn that back into null.
  EXPECT_EQ(back->last_try_reported, nullptr);
  EXPECT_EQ(back->start_j_list, (std::vector<int>{-999}));
}

// No trial in the sample has number 99. An unknown number is accepted and gives null, unlike the
// other mismatches in this file, which end the run.
TEST_F(SearchFileTest, LastReportedTrialNoLongerStoredReadsAsNone) {
  const search_ptr s = read_search_text(
      replace_once(kSearchText, "last try reported\n3\n", "last try reported\n99\n"));
  EXPECT_EQ(s->last_try_reported, nullptr);
}

TEST_F(SearchFileTest, OverlongStartListKeeps25EntriesAndStaysInStep) {
  std::string list;
  for (int j = 1; j <= 30; ++j) list += std::to_string(j) + "\n";
  const search_ptr s =
      read_search_text(replace_once(kSearchText, "7\n10\n15\n25\n-999\n", list + "-999\n"));
  // 25 entries are kept out of 30, and the end mark is added after them, which makes 26 elements.
  ASSERT_EQ(s->start_j_list.size(), 26u);
  EXPECT_EQ(s->start_j_list[24], 25);
  EXPECT_EQ(s->start_j_list[25], END_OF_INT_LIST);
  // Entries 26 to 30 must be read and dropped up to -999. If the reader stopped at the 25th, it
  // would take "26" for the line with these two counts.
  EXPECT_EQ(s->n_final_summary, 10);
  EXPECT_EQ(s->n_save, 2);
}

using SearchFileDeathTest = SearchFileTest;

TEST_F(SearchFileDeathTest, MalformedFilesEndTheRunWithTheirMessage) {
  const int exit1 = 1;
  // Only a tag to choose the branch in the loop below, not an exit status: these cases must die by
  // SIGABRT.
  const int aborts = -1;
  // Each case makes one edit to the valid sample, so the message can come from that edit alone.
  // For the counters, n must equal trials plus duplicates, 3 + 2 = 5, and n_dups must equal the
  // duplicates listed. "5 42 1 7" thus fails on n_dups although its n is right.
  const struct {
    const char* from;
    const char* to;
    int ending;
    const char* message;
  } cases[] = {
      {"search_DS\n", "search_D\n", exit1, "ERROR: \"test.sch\" is not a valid search file"},
      {"search_DS\n", "\n", exit1, "ERROR: \"test.sch\" is not a valid search file"},
      {"search_try_DS 0\n", "search_try_DS 1\n", aborts,
       "ERROR: in \"test.sch\", search_try index = 0 not found"},
      {"search_try_DS 2\n", "search_DS 2\n", aborts,
       "ERROR: in \"test.sch\", search_try index = 2 not found"},
      {"search_try_DS 0 dup_try_DS 1\n", "search_try_DS 0 dup_try_DS 2\n", aborts,
       "ERROR: in \"test.sch\", dup_try_index 1 not found for search_try index = 0"},
      {"start_j_list\n", "start_list\n", aborts,
       "ERROR: in \"test.sch\", expected \"start_j_list\", found \"start_list\""},
      {"2 11 3 3 -1.30000000e+03\n", "2 11 three 3 -1.30000000e+03\n", aborts,
       "ERROR: in \"test.sch\", expected n, time, j_in, j_out, ln_p, found \"2 11 three 3"},
      {"2 11 3 3 -1.30000000e+03\n", "2 11 3 3 nan\n", aborts,
       "ERROR: in \"test.sch\", expected n, time, j_in, j_out, ln_p, found \"2 11 3 3 nan\""},
      {"5 42 2 7\n", "5 42 2\n", aborts,
       "ERROR: in \"test.sch\", expected n, time, n_dups, n_dup_tries, found \"5 42 2\""},
      {"10 2\n", "10 2 x\n", aborts,
       "ERROR: in \"test.sch\", expected n_final_summary, n_save, found \"10 2 x\""},
      // Counters that do not count the trials listed: a negative n never
      // reaches the trial limit, one near the int limit overflows it.
      {"5 42 2 7\n", "-2147483648 42 2 7\n", aborts,
       "ERROR: in \"test.sch\", expected n, time, n_dups, n_dup_tries of 0 or more with n = 5 "
       "and n_dups = 2 for the trials listed, found \"-2147483648 42 2 7\""},
      {"5 42 2 7\n", "2147483647 42 2 7\n", aborts, "with n = 5 and n_dups = 2 for the trials"},
      {"5 42 2 7\n", "4 42 2 7\n", aborts, "with n = 5 and n_dups = 2 for the trials"},
      {"5 42 2 7\n", "5 42 1 7\n", aborts, "with n = 5 and n_dups = 2 for the trials"},
      {"5 42 2 7\n", "5 -1 2 7\n", aborts, "with n = 5 and n_dups = 2 for the trials"},
      {"5 42 2 7\n", "5 42 2 -7\n", aborts, "with n = 5 and n_dups = 2 for the trials"},
      // A negative trial time would be summed by the progress report; a
      // start list entry below 1 would start a trial with no class.
      {"2 11 3 3 -1.30000000e+03\n", "2 -11 3 3 -1.30000000e+03\n", aborts,
       "ERROR: in \"test.sch\", expected n, time, j_in, j_out, ln_p with a time of 0 or more, "
       "found \"2 -11 3 3 -1.30000000e\\+03\""},
      {"15\n", "0\n", aborts,
       "ERROR: in \"test.sch\", expected a start_j_list entry of 1 or more, or -999, found \"0\""},
      // The last duplicate taken out, its count with it.
      {"2\nsearch_try_DS 0 dup_try_DS 0\nn, time, j_in, j_out, ln_p \n4 9 5 4 -1.23456789e+03\n"
       "search_try_DS 0 dup_try_DS 1\nn, time, j_in, j_out, ln_p \n5 8 3 4 -1.23456790e+03\n",
       "1\nsearch_try_DS 0 dup_try_DS 0\nn, time, j_in, j_out, ln_p \n4 9 5 4 -1.23456789e+03\n",
       aborts,
       "ERROR: in \"test.sch\", expected n, time, n_dups, n_dup_tries of 0 or more with n = 4 "
       "and n_dups = 1 for the trials listed, found \"5 42 2 7\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string text = replace_once(kSearchText, c.from, c.to);
    if (c.ending == exit1) {
      // EXPECT_EXIT runs the read in a child process, so the loop survives each ending. The
      // message is a regular expression searched for in the child's error output, so a part of the
      // text is enough, and a literal plus sign needs a backslash.
      EXPECT_EXIT((void)read_search_text(text), ::testing::ExitedWithCode(1), c.message);
    } else {
      EXPECT_EXIT((void)read_search_text(text), ::testing::KilledBySignal(SIGABRT), c.message);
    }
  }
}

// Every prefix of a valid file is refused: before the first keyword is whole
// the file is not a search file (status 1); after it the file is malformed
// (abnormal end). A last line without its newline counts as cut short.
TEST_F(SearchFileDeathTest, EveryPrefixOfAValidFileIsRefused) {
  const std::string text = kSearchText;
  const std::size_t keyword_length = std::string("search_DS").size();
  // Stops one short of the full text, which is valid. The longest prefix tried lacks only the
  // final newline.
  for (std::size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string prefix = text.substr(0, length);
    // "search_DS" has 9 characters, so lengths 0 to 8 exit with status 1. Length 9 has the whole
    // keyword but no newline and already counts as malformed.
    if (length < keyword_length) {
      EXPECT_EXIT((void)read_search_text(prefix), ::testing::ExitedWithCode(1),
                  "is not a valid search file");
    } else {
      EXPECT_EXIT((void)read_search_text(prefix), ::testing::KilledBySignal(SIGABRT),
                  "ERROR: in \"test.sch\"");
    }
  }
}

// The second and third scores lie only 1e-05 apart, so one value can be within tolerance of both.
// For -200.0000119 the third trial is nearer, yet index 1 is expected: the first match in list
// order wins, not the closest. -200.00003 is 2e-05 from the third trial and 3e-05 from the second,
// too far from either, and gives -1.
TEST(ClsfSearchValidityCheck, MatchesTheFirstTrialWithinThePrintedPrecision) {
  search s;
  search_try trials[3];
  const double scores[] = {-100.0, -200.0, -200.00001};
  for (int i = 0; i < 3; ++i) {
    trials[i].ln_p = scores[i];
    s.tries.push_back(&trials[i]);
  }
  classification clsf;
  const struct {
    double log_a_x_h;
    int index;
  } cases[] = {
      {-100.0, 0},
      // 0.5 * 5.960465e-08 * 400 = 1.19e-05 around -200
      {-200.0000119, 1},
      {-199.9999881, 1},
      {-200.00003, -1},
      {-150.0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log_a_x_h);
    clsf.log_a_x_h = c.log_a_x_h;
    EXPECT_EQ(clsf_search_validity_check(&clsf, &s), c.index);
  }
  // The search only borrows these trials. They are locals declared after it and so destroyed
  // before it, and emptying the list keeps it from holding dead pointers.
  s.tries.clear();
}

// A results file stores a score with "%.7e" and the search file with
// "%.8e": a score read back from each must still match.
TEST(ClsfSearchValidityCheck, ScoresPrintedByBothFilesMatch) {
  // The tolerance has little room to spare. -1.00000005e3 is -1000.00005; with 8 significant
  // digits it becomes -1000.0000 or -1000.0001, off by 5e-05, while the tolerance near 1000 is
  // about 5.96e-05. A mantissa close to 1 makes this rounding error largest relative to the value.
  const double values[] = {-1.00000005e3, -9.99999949e4, -1.23456785e2, -5.5555555e0,
                           -3.14159265e7};
  for (double v : values) {
    SCOPED_TRACE(v);
    char in_results[40];
    char in_search[40];
    std::snprintf(in_results, sizeof in_results, "%.7e", v);
    std::snprintf(in_search, sizeof in_search, "%.8e", v);
    search s;
    search_try trial;
    trial.ln_p = std::strtod(in_search, nullptr);
    s.tries.push_back(&trial);
    classification clsf;
    clsf.log_a_x_h = std::strtod(in_results, nullptr);
    EXPECT_EQ(clsf_search_validity_check(&clsf, &s), 0);
    s.tries.clear();
  }
}

TEST_F(SearchFileTest, SaveReplacesTheFileWholeAndAddsTheTimeSinceTheLastSave) {
  search_ptr s = read_search_text(kSearchText);
  const std::string name = path("run.sch");
  write_file("run.sch", "an older search file\n");
  // Backdating the last save by 100 seconds makes the added time predictable without waiting. The
  // upper bound of 150 below leaves 8 seconds for a slow run.
  const unsigned long last_save = get_universal_time() - 100;
  save_search(s.get(), name.c_str(), last_save, nullptr, 0, s->start_j_list.data(), 10, 2);
  // 42 seconds before, 100 since the last save, and at most a few more.
  EXPECT_GE(s->time, 142);
  EXPECT_LE(s->time, 150);
  const std::string saved = read_file(name);
  // s->time was updated by the save, so this also shows that the new total, not the old 42, went
  // into the file.
  EXPECT_EQ(saved, write_search_text(s.get()));
  const search_ptr back = read_search_text(saved);
  EXPECT_EQ(back->time, s->time);

  // The saved file must be alone in the folder: a helper file left behind by the save would fail
  // the name check and the count.
  int n_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    EXPECT_EQ(entry.path().filename(), "run.sch");
    ++n_files;
  }
  EXPECT_EQ(n_files, 1);
}

TEST_F(SearchFileDeathTest, SaveThatCannotWriteNamesTheFileAndKeepsTheOldOne) {
  search_ptr s = read_search_text(kSearchText);
  const std::string missing_folder = path("no_such_folder/run.sch");
  // The save runs in a child process, so s is unchanged here and can be used again for the second
  // case.
  EXPECT_EXIT(save_search(s.get(), missing_folder.c_str(), get_universal_time(), nullptr, 0,
                          s->start_j_list.data(), 10, 2),
              ::testing::ExitedWithCode(1), "search file: .*no_such_folder/run.sch");

  // The disk fills (a file size limit below the file's length) during the write.
  const std::string name = path("run.sch");
  const std::string previous = "the previous search file\n";
  write_file("run.sch", previous);
  // Called only inside EXPECT_EXIT, so the ignored signal and the limit stay in the child and
  // don't affect the test process.
  const auto save_on_a_full_disk = [&] {
    // By default SIGXFSZ kills a process that writes past the limit. Ignored, it lets the write
    // fail with an error, as on a full disk, so that save_search can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    // 200 bytes is well below the length of the sample, so the write breaks off partway. The limit
    // holds for each file the child writes.
    const struct rlimit limit = {200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
    save_search(s.get(), name.c_str(), get_universal_time(), nullptr, 0, s->start_j_list.data(), 10,
                2);
  };
  EXPECT_EXIT(save_on_a_full_disk(), ::testing::ExitedWithCode(1),
              "ERROR: search file: .*run.sch could not be written");
  // The child worked in the same folder, so its effects on disk are visible here. The old content
  // must survive, and the count below shows that no partly written file is left beside it.
  EXPECT_EQ(read_file(name), previous);
  int n_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    EXPECT_EQ(entry.path().filename(), "run.sch");
    ++n_files;
  }
  EXPECT_EQ(n_files, 1);
}

// The name is cleared before the child process starts, so the child sees it empty. checkpoint_clsf
// ends only the child, and the classification made here still has to be freed by this process.
TEST(CheckpointClsfDeathTest, WithoutACheckpointFileEndsTheRun) {
  G_checkpoint_file.clear();
  clsf_DS clsf = create_clsf_DS();
  EXPECT_EXIT(checkpoint_clsf(clsf), ::testing::ExitedWithCode(1),
              "ERROR: checkpoint_clsf called with G_checkpoint_file = \"\" does nothing");
  free_clsf_DS(clsf);
}
