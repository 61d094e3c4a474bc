// tests/results/results_io_test.cpp -- saving and reading back result files:
// the file is replaced whole or not at all (a failed write, a kill in the
// middle of a save) in either form, the file of the other form removed, and
// the previous results kept while a save replaces a results and search
// pair, and the weight steps of the expansion.
#include "results/results_io.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "clsf_fixture.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/keyboard.h"
#include "results/text_results.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::built_clsfs;
using vandrel_test::text_of;

namespace {

const int ALL[] = {END_OF_INT_LIST};

class ResultsIoTest : public vandrel_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    tiny_ = vandrel_test::build_tiny_clsfs();
  }
  void TearDown() override {
    tiny_.release();
    TempDirTest::TearDown();
  }
  // The names in the test directory.
  [[nodiscard]] std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  built_clsfs tiny_;

 private:
  vandrel_test::QuietStreams quiet_;
};

using ResultsIoDeathTest = ResultsIoTest;

// The sequence of classification 1 alone: a second, different file text.
std::vector<clsf_DS> second_only(const built_clsfs& b) { return {b.seq[1]}; }

void save_without_permission(std::vector<clsf_DS> seq, const std::string& stem,
                             const std::string& folder) {
  chmod(folder.c_str(), 0555);
  if (geteuid() == 0) {  // the superuser ignores folder permissions
    if (setuid(65534) != 0) std::_Exit(3);
    prctl(PR_SET_DUMPABLE, 1);  // the leak checker attaches to the process
  }
  save_clsf_seq(seq.data(), static_cast<int>(seq.size()), stem.c_str(), 0, "results");
}

void save_with_size_limit(std::vector<clsf_DS> seq, const std::string& stem) {
  std::signal(SIGXFSZ, SIG_IGN);
  const struct rlimit limit = {2048, 2048};
  setrlimit(RLIMIT_FSIZE, &limit);
  save_clsf_seq(seq.data(), static_cast<int>(seq.size()), stem.c_str(), 0, "results");
}

}  // namespace

TEST_F(ResultsIoTest, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
  const std::string stem = path("run.s-p");
  save_clsf_seq(tiny_.seq.data(), 2, stem.c_str(), 0, "results");
  EXPECT_EQ(text_of(tiny_.seq), vandrel_test::read_file(path("run.res")));

  ASSERT_EQ(0, chmod(path("run.res").c_str(), 0640));
  std::vector<clsf_DS> other = second_only(tiny_);
  save_clsf_seq(other.data(), 1, stem.c_str(), 0, "results");
  EXPECT_EQ(text_of(other), vandrel_test::read_file(path("run.res")));
  struct stat st {};
  ASSERT_EQ(0, stat(path("run.res").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777u);

  save_clsf_seq(tiny_.seq.data(), 1, stem.c_str(), 0, "chkpt");
  EXPECT_EQ(text_of({tiny_.seq[0]}), vandrel_test::read_file(path("run.chp")));
  EXPECT_EQ((std::vector<std::string>{"run.chp", "run.res"}), files());  // no temporary left
}

// A results or checkpoint name that is a symbolic link (results kept on
// another disk) is saved through the link: the file it leads to gets the new
// text, the link stays a link, and a dangling link names the file to make.
TEST_F(ResultsIoTest, SaveThroughASymbolicLinkReplacesTheFileItLeadsTo) {
  ASSERT_TRUE(std::filesystem::create_directory(path("big")));
  const std::string old_text = "old results\n";
  (void)write_file("big/run.res", old_text);
  std::filesystem::create_symlink("big/run.res", path("run.res"));   // relative, to a file
  std::filesystem::create_symlink(path("big/run.chp"), path("run.chp"));  // absolute, dangling

  save_clsf_seq(tiny_.seq.data(), 2, path("run").c_str(), 0, "results");
  save_clsf_seq(tiny_.seq.data(), 1, path("run").c_str(), 0, "chkpt");

  EXPECT_TRUE(std::filesystem::is_symlink(path("run.res")));
  EXPECT_TRUE(std::filesystem::is_symlink(path("run.chp")));
  EXPECT_EQ(text_of(tiny_.seq), vandrel_test::read_file(path("big/run.res")));
  EXPECT_EQ(text_of({tiny_.seq[0]}), vandrel_test::read_file(path("big/run.chp")));
  std::vector<std::string> in_big;
  for (const auto& e : std::filesystem::directory_iterator(path("big"))) {
    in_big.push_back(e.path().filename().string());
  }
  std::sort(in_big.begin(), in_big.end());
  EXPECT_EQ((std::vector<std::string>{"run.chp", "run.res"}), in_big);  // no temporary left
  EXPECT_EQ((std::vector<std::string>{"big", "run.chp", "run.res"}), files());
}

// While a save replaces a results and search pair, the results file a start
// reads now is kept under its previous name: the old text whatever the save
// writes, beside the file a link leads to, an empty mark when there was no
// results file, and gone once dropped.
TEST_F(ResultsIoTest, PreviousResultsAreKeptUntilDropped) {
  const std::string stem = path("run.s-p");
  keep_previous_results(path("run.res").c_str());
  EXPECT_EQ("", vandrel_test::read_file(path("run.res.previous")));
  EXPECT_TRUE(std::filesystem::exists(path("run.res.previous")));
  save_clsf_seq(tiny_.seq.data(), 2, stem.c_str(), 0, "results");
  drop_previous_results(path("run.res").c_str());
  EXPECT_EQ((std::vector<std::string>{"run.res"}), files());

  const std::string first = vandrel_test::read_file(path("run.res"));
  keep_previous_results(path("run.res").c_str());
  std::vector<clsf_DS> other = second_only(tiny_);
  save_clsf_seq(other.data(), 1, stem.c_str(), 0, "results");
  EXPECT_EQ(first, vandrel_test::read_file(path("run.res.previous")));
  EXPECT_EQ(text_of(other), vandrel_test::read_file(path("run.res")));
  // Put back, the kept file is the results file again and the mark is gone.
  put_back_previous_results(path("run.res"));
  EXPECT_EQ(first, vandrel_test::read_file(path("run.res")));
  EXPECT_EQ((std::vector<std::string>{"run.res"}), files());

  // Through a link, beside the file it leads to; a binary save keeps the
  // text file a start reads now, and dropping removes either form's.
  ASSERT_TRUE(std::filesystem::create_directory(path("big")));
  std::filesystem::rename(path("run.res"), path("big/run.res"));
  std::filesystem::create_symlink("big/run.res", path("run.res"));
  keep_previous_results(path("run.reb").c_str());
  EXPECT_EQ(first, vandrel_test::read_file(path("big/run.res.previous")));
  drop_previous_results(path("run.reb").c_str());
  EXPECT_FALSE(std::filesystem::exists(path("big/run.res.previous")));
}

TEST_F(ResultsIoTest, SavedFileReadsBack) {
  save_clsf_seq(tiny_.seq.data(), 2, path("run").c_str(), 0, "results");
  std::vector<clsf_DS> back =
      get_clsf_seq(path("run.res").c_str(), 0, 0, 0, "results", ALL);
  EXPECT_EQ(text_of(tiny_.seq), text_of(back));
  free_clsf_seq(&back);
}

// A save that cannot write (no permission, file size limit reached) stops
// the run with status 1 naming the file, and the earlier file stays whole.
TEST_F(ResultsIoDeathTest, FailedWriteKeepsTheEarlierFile) {
  const std::string stem = path("run");
  save_clsf_seq(tiny_.seq.data(), 1, stem.c_str(), 0, "results");
  const std::string before = vandrel_test::read_file(path("run.res"));
  ASSERT_FALSE(before.empty());
  const std::string message =
      "ERROR: results file: " + path("run.res") + " could not be written: ";

  // No permission to make a file in the folder.
  EXPECT_EXIT(save_without_permission(tiny_.seq, stem, dir()), ::testing::ExitedWithCode(1),
              message + "Permission denied");
  ASSERT_EQ(0, chmod(dir().c_str(), 0700));
  EXPECT_EQ(before, vandrel_test::read_file(path("run.res")));

  // The disk fills (a file size limit) in the middle of the text.
  EXPECT_EXIT(save_with_size_limit(tiny_.seq, stem), ::testing::ExitedWithCode(1),
              message + "File too large");
  EXPECT_EQ(before, vandrel_test::read_file(path("run.res")));
  EXPECT_EQ((std::vector<std::string>{"run.res"}), files());

  // The writer itself ends the run halfway: no temporary is left behind.
  EXPECT_EXIT(write_file_atomically(path("run.res"), "results",
                                    [](std::FILE* fp) {
                                      std::fputs("half a file", fp);
                                      user_error("ERROR: the writer gives up\n");
                                    }),
              ::testing::ExitedWithCode(1), "the writer gives up");
  EXPECT_EQ(before, vandrel_test::read_file(path("run.res")));
  EXPECT_EQ((std::vector<std::string>{"run.res"}), files());
}

// A signal that ends the run at once in the middle of a save (a second
// Ctrl-C or SIGTERM after the first asked the search to stop) removes the
// temporary and leaves the earlier file as it was.
TEST_F(ResultsIoDeathTest, SignalDuringSaveLeavesNoTemporary) {
  save_clsf_seq(tiny_.seq.data(), 1, path("run").c_str(), 0, "results");
  const std::string before = vandrel_test::read_file(path("run.res"));
  ASSERT_FALSE(before.empty());
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          install_quit_signal_handlers();
          std::raise(SIGINT);  // the first Ctrl-C only asks to stop
          write_file_atomically(path("run.res"), "results", [sig](std::FILE* fp) {
            std::fputs("half a file", fp);
            std::fflush(fp);
            std::raise(sig);
          });
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_EQ(before, vandrel_test::read_file(path("run.res")));
    EXPECT_EQ((std::vector<std::string>{"run.res"}), files());
  }
}

// Saved in one form, a sequence replaces the file of the other form of the
// same stem, which a lookup would otherwise take (the binary one first) in
// place of the newer file; the advisory names the file removed.
TEST_F(ResultsIoTest, SaveInOneFormRemovesTheFileOfTheOther) {
  const struct {
    const char* kind;
    const char* text_name;
    const char* binary_name;
  } cases[] = {{"results", "run.res", "run.reb"}, {"chkpt", "run.chp", "run.chb"}};
  const std::string stem = path("run.s-p");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    vandrel_test::CapturedStream screen;
    G_stream = screen.fp();
    save_clsf_seq(tiny_.seq.data(), 2, stem.c_str(), 0, c.kind);
    EXPECT_EQ("", screen.text());
    save_clsf_seq(tiny_.seq.data(), 2, stem.c_str(), 1, c.kind);
    EXPECT_EQ(std::vector<std::string>{c.binary_name}, files());
    EXPECT_EQ("ADVISORY:    removed " + path(c.text_name) + ",\n             the " +
                  (c.kind[0] == 'r' ? "results" : "checkpoint") +
                  " file in the text form that " + path(c.binary_name) + " replaces\n",
              screen.text());
    std::vector<clsf_DS> back = get_clsf_seq(path(c.binary_name).c_str(), 0, 0, 0, c.kind, ALL);
    EXPECT_EQ(text_of(tiny_.seq), text_of(back));
    free_clsf_seq(&back);

    std::vector<clsf_DS> other = second_only(tiny_);
    save_clsf_seq(other.data(), 1, stem.c_str(), 0, c.kind);
    EXPECT_EQ(std::vector<std::string>{c.text_name}, files());
    EXPECT_NE(std::string::npos, screen.text().find("removed " + path(c.binary_name) + ",\n"));
    EXPECT_EQ(text_of(other), vandrel_test::read_file(path(c.text_name)));
    G_stream = nullptr;
    std::filesystem::remove(path(c.text_name));
  }
}

TEST_F(ResultsIoDeathTest, OtherFormThatCannotBeRemovedStopsTheRun) {
  ASSERT_TRUE(std::filesystem::create_directories(path("run.res/inside")));
  EXPECT_EXIT(save_clsf_seq(tiny_.seq.data(), 2, path("run").c_str(), 1, "results"),
              ::testing::ExitedWithCode(1),
              "ERROR: results file: .*/run.res could not be removed: .*\n       it is the text "
              "form of .*/run.reb, which a later run would read in its place");
}

// A binary save that cannot write stops the run naming the file and keeps
// the earlier one: a small file fails where it is flushed, a large one in
// the middle of its records, after the writer's own message.
TEST_F(ResultsIoDeathTest, FailedBinaryWriteKeepsTheEarlierFile) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const std::string stem = path("run");
  save_clsf_seq(tiny_.seq.data(), 1, stem.c_str(), 1, "results");
  const std::string before = vandrel_test::read_file(path("run.reb"));
  ASSERT_FALSE(before.empty());
  const std::string message =
      "ERROR: results file: " + path("run.reb") + " could not be written: File too large";
  const auto save_limited = [&stem](std::vector<clsf_DS> seq) {
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {2048, 2048};
    setrlimit(RLIMIT_FSIZE, &limit);
    save_clsf_seq(seq.data(), static_cast<int>(seq.size()), stem.c_str(), 1, "results");
  };
  EXPECT_EXIT(save_limited(tiny_.seq), ::testing::ExitedWithCode(1), "^" + message);
  EXPECT_EXIT(save_limited(std::vector<clsf_DS>(40, rich.seq[0])), ::testing::ExitedWithCode(1),
              "^ERROR: (f)?write failed -- called by dump_[a-zA-Z_]+\n" + message);
  EXPECT_EQ(before, vandrel_test::read_file(path("run.reb")));
  EXPECT_EQ((std::vector<std::string>{"run.reb"}), files());
  rich.release();
}

TEST_F(ResultsIoDeathTest, RefusesUnknownKindAndMissingFile) {
  EXPECT_EXIT(save_clsf_seq(tiny_.seq.data(), 2, path("run").c_str(), 0, "search"),
              ::testing::ExitedWithCode(1), "ERROR: save file extension type search not handled");
  EXPECT_EXIT((void)get_clsf_seq(path("none.res").c_str(), 0, 0, 0, "results", ALL),
              ::testing::ExitedWithCode(1),
              "ERROR: results file: .*/none.res could not be opened: No such file");
}

// A search killed while it saves leaves the previous results file readable.
// A child saves two different sequences in turn, over and over, and is
// killed at several moments; each time the file holds one of them whole.
TEST_F(ResultsIoTest, KillDuringSaveLeavesACompleteFile) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const std::vector<clsf_DS> big_a(40, rich.seq[0]);
  const std::vector<clsf_DS> big_b(60, tiny_.seq[0]);
  const std::string text_a = text_of(big_a);
  const std::string text_b = text_of(big_b);
  const std::string stem = path("run");
  const std::string file = path("run.res");
  const useconds_t delays[] = {3000, 7100, 12300, 19700, 26900};
  int n_during_save = 0;  // kills that found a temporary beside the file
  for (const useconds_t delay : delays) {
    SCOPED_TRACE(delay);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      for (;;) {
        save_clsf_seq(const_cast<clsf_DS*>(big_a.data()), 40, stem.c_str(), 0, "results");
        save_clsf_seq(const_cast<clsf_DS*>(big_b.data()), 60, stem.c_str(), 0, "results");
      }
    }
    while (access(file.c_str(), F_OK) != 0) usleep(500);
    usleep(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (files().size() > 1) n_during_save++;
    const std::string now = vandrel_test::read_file(file);
    EXPECT_TRUE(now == text_a || now == text_b) << "a file of " << now.size() << " bytes";
    std::vector<clsf_DS> back = get_clsf_seq(file.c_str(), 0, 0, 0, "results", ALL);
    EXPECT_TRUE(back.size() == 40 || back.size() == 60);
    free_clsf_seq(&back);
  }
  // Most kills land in a save: the child spends nearly all its time saving.
  EXPECT_GT(n_during_save, 0);
  rich.release();
}

TEST_F(ResultsIoTest, CompressReleasesWeightsAndKeepsTheirCount) {
  clsf_DS clsf = tiny_.seq[0];
  for (class_DS c : clsf->classes) c->wts.assign(10, 0.5f);
  compress_clsf(clsf, 0, 1);
  for (const class_record* c : clsf->classes) EXPECT_EQ(10u, c->wts.size());
  compress_clsf(clsf, 0, 0);
  for (const class_record* c : clsf->classes) {
    EXPECT_TRUE(c->wts.empty());
    EXPECT_EQ(10, c->num_wts);
  }
}

TEST_F(ResultsIoTest, WeightsInPlaceAreKeptOthersZeroed) {
  clsf_DS clsf = tiny_.seq[0];  // n_data 10; class weights 6 and 4
  const std::vector<float> six = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
  const std::vector<float> four = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
  const struct {
    const char* what;
    std::vector<float> wts0;
    std::vector<float> expected0;
  } cases[] = {
      {"in place", six, six},
      {"sum differs from w_j", std::vector<float>(10, 0.5f), std::vector<float>(10, 0.0f)},
      {"absent", {}, std::vector<float>(10, 0.0f)},
      {"wrong length", std::vector<float>(5, 1.2f), std::vector<float>(10, 0.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clsf->classes[0]->wts = c.wts0;
    clsf->classes[1]->wts = four;  // sums to w_j
    clsf->classes[0]->num_wts = 0;
    expand_clsf_wts(clsf);
    EXPECT_EQ(c.expected0, clsf->classes[0]->wts);
    EXPECT_EQ(10, clsf->classes[0]->num_wts);
    // Class 1 alone in place does not keep the weights of the classification.
    EXPECT_EQ(c.expected0 == six ? four : std::vector<float>(10, 0.0f), clsf->classes[1]->wts);
  }
}
