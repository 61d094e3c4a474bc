// fuzz/fuzz_entries.cpp -- the readers' entries and what they share: the
// scratch folder with the companion files, the run-wide state each input
// starts from, and the release of everything a run holds, after a read as
// after a stop. An input never sees what the one before it left.
#include "fuzz_entries.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/classification.h"
#include "core/cycle_threads.h"
#include "core/initial_clsf.h"
#include "core/update_cycle.h"
#include "data/database_registry.h"
#include "data/tokenizer.h"
#include "frame/command_line.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/random.h"
#include "frame/record_ledger.h"
#include "reports/report_driver.h"
#include "results/results_io.h"
#include "search/n_classes.h"
#include "search/progress_reports.h"
#include "search/search_driver.h"
#include "search/search_file.h"
#include "search/trials.h"

namespace vandrel_fuzz {

using namespace vandrel;

namespace {

struct file_closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The companion files, copied into the scratch folder once; their names are
// those the companion results and search files refer to. The "fz" files are
// a small search over every term family, the "m" files the twelve cases
// the first inputs that found faults were made on.
const char* const COMPANIONS[] = {"fz.hd2", "fz.db2", "fz.mod", "fz.res",
                                  "fz.sch", "m.hd2",  "m.db2",  "m.mod"};

// Answers to the question that input warnings ask ("Do you want to EXIT"):
// always no, so that a run goes on past its warnings as far as it can.
constexpr int N_ANSWERS = 64;

struct scratch_folder {
  std::string dir;      // the folder, made by the first input and kept to the end
  std::string answers;  // the file of answers, standard input during an input
};

scratch_folder g_scratch;  // dir empty until made

void remove_scratch() {
  if (g_scratch.dir.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch.dir, ignored);
}

// The scratch folder under $TMPDIR (or /tmp) with the companions and the
// answers; the program's tables and term-type registry, built once as a
// run builds them at start, and the threads' runtime.
const scratch_folder& scratch() {
  if (!g_scratch.dir.empty()) return g_scratch;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                        "/vandrel-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("vandrel fuzz: mkdtemp");
    std::abort();
  }
  g_scratch = scratch_folder{pattern, pattern + "/answers"};
  std::atexit(remove_scratch);
  for (const char* name : COMPANIONS) {
    std::filesystem::copy_file(std::string(VANDREL_FUZZ_DIR) + "/companions/" + name,
                               g_scratch.dir + "/" + name);
  }
  file_ptr answers(std::fopen(g_scratch.answers.c_str(), "w"));
  for (int i = 0; i < N_ANSWERS; ++i) std::fputs("n\n", answers.get());
  answers.reset();
  init();
  // The threads' runtime starts at the first call into the cycle's
  // threads and keeps what it allocates: started here, once, with no step
  // to run, so that no input holds that storage.
  share_out_steps(1, 0, nullptr, nullptr);
  return g_scratch;
}

void write_input(const char* name, const std::uint8_t* data, std::size_t size) {
  file_ptr fp(std::fopen(name, "wb"));
  if (!fp || (size > 0 && std::fwrite(data, 1, size, fp.get()) != size)) {
    std::perror("vandrel fuzz: writing the input");
    std::abort();
  }
}

// Releases every record a run that read its input through holds, as the
// end of a search does: the spare classifications, each model's spare
// classes and global classification, the models, the databases (a run mode
// that ended has released them itself). Then the record ledger must be
// empty: a record left in it was made and never released, which is a leak
// even if something still points at it.
void release_read_run() {
  // The end of a search releases the classifications from one of them on.
  const clsf_DS anchor = G_clsf_store != nullptr ? pop_clsf() : create_clsf_DS();
  free_clsf_class_search_storage(anchor, nullptr, 1);
  free_database_registry();
  if (ledger_size() != 0) {
    std::fprintf(stderr, "vandrel fuzz: %zu records left after a run that read its input\n",
                 ledger_size());
    std::abort();
  }
  release_ledger_records();  // empty: frees the ledger's table
}

// Releases what a stopped run holds: the registries and spare lists are
// emptied without following them, and the ledger deletes every record the
// run made and did not release, wherever the stop left it.
void release_stopped_run() {
  G_clsf_store = nullptr;
  G_model_list.clear();
  G_db_list.clear();
  G_input_data_base = nullptr;
  G_training_clsf = nullptr;
  release_ledger_records();
}

// Frees what the library keeps from run to run to spare allocations (the
// registries' lists, the line buffer, the cycle's working storage, the
// list of compressed groups), so that an input ends with as many frees as
// mallocs: libFuzzer runs an input that ends with more a second time, to
// look for a leak.
void release_kept_storage() {
  std::vector<model_DS>().swap(G_model_list);
  std::vector<database_DS>().swap(G_db_list);
  forget_compressed_groups();
  release_line_buffers();
  release_cycle_workspace();
}

// The settings every input starts from: no screen or log, no checkpoint,
// text data, a search (not prediction), the random stream at one seed and
// model ids from 0.
void reset_run_settings() {
  G_stream = nullptr;
  G_log_file_fp = nullptr;
  G_checkpoint_file.clear();
  G_data_file_format = "ascii";
  G_prediction_p = 0;
  G_reports_mode_p = 0;
  G_training_clsf = nullptr;
  G_s_params_n_data = 0;
  G_interactive_p = 0;
  G_save_compact_p = 0;
  G_m_id = 0;
  seed_random(1);
}

// Standard input from the answers file while an input runs; put back after.
class answers_on_stdin {
 public:
  explicit answers_on_stdin(const std::string& answers)
      : saved_fd_(dup(0)), answers_fd_(open(answers.c_str(), O_RDONLY)) {
    __fpurge(stdin);
    clearerr(stdin);
    if (answers_fd_ >= 0) dup2(answers_fd_, 0);
  }
  ~answers_on_stdin() {
    __fpurge(stdin);
    clearerr(stdin);
    if (saved_fd_ >= 0) dup2(saved_fd_, 0);
    if (saved_fd_ >= 0) close(saved_fd_);
    if (answers_fd_ >= 0) close(answers_fd_);
  }
  answers_on_stdin(const answers_on_stdin&) = delete;
  answers_on_stdin& operator=(const answers_on_stdin&) = delete;

 private:
  int saved_fd_;
  int answers_fd_;
};

// The working folder is the scratch folder while an input runs: the
// companion results and search files name their files relative to it.
class in_folder {
 public:
  explicit in_folder(const std::string& dir) : saved_fd_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (chdir(dir.c_str()) != 0) {
      std::perror("vandrel fuzz: chdir");
      std::abort();
    }
  }
  ~in_folder() {
    if (saved_fd_ >= 0) {
      if (fchdir(saved_fd_) != 0) std::perror("vandrel fuzz: fchdir");
      close(saved_fd_);
    }
  }
  in_folder(const in_folder&) = delete;
  in_folder& operator=(const in_folder&) = delete;

 private:
  int saved_fd_;
};

// Runs one input: the bytes become the file input_name in the scratch
// folder, body runs with stops unwinding, and the run's records are
// released whatever the end.
fuzz_outcome run_input(const char* input_name, const std::uint8_t* data, std::size_t size,
                       const std::function<void()>& body) {
  const scratch_folder& s = scratch();
  const in_folder here(s.dir);
  const answers_on_stdin answers(s.answers);
  write_input(input_name, data, size);
  reset_run_settings();
  fuzz_outcome outcome = FUZZ_READ;
  set_stops_unwind(1);
  try {
    // As the program's entry runs every mode: a failed allocation is a stop.
    with_memory_guard(nullptr, body);
  } catch (const run_stopped& stop) {
    outcome = stop.kind == FILE_REFUSED ? FUZZ_FILE_REFUSED : FUZZ_USER_STOP;
  }
  set_stops_unwind(0);
  if (outcome == FUZZ_READ) {
    release_read_run();
  } else {
    release_stopped_run();
  }
  release_kept_storage();
  reset_run_settings();
  return outcome;
}

file_ptr open_input(const char* name) {
  file_ptr fp(std::fopen(name, "r"));
  if (!fp) {
    std::perror(name);
    std::abort();
  }
  return fp;
}

// The first classification of a search, as -search builds it from the data,
// header and model files: the input check, the expansion of the models and
// a random start of two classes with its initial cycles.
void first_classification(const char* data_file, const char* header_file,
                          const char* model_file) {
  const file_ptr header_fp = open_input(header_file);
  const file_ptr model_fp = open_input(model_file);
  const clsf_DS clsf = generate_clsf(2, header_fp.get(), model_fp.get(), nullptr, nullptr, 0, 0,
                                     data_file, header_file, model_file, "", 0, "random", 1, 0);
  store_clsf_DS(clsf);
}

const int EXPAND_ALL[] = {END_OF_INT_LIST};

// Classifications an entry holds, returned to the spare list when it lets
// them go, after a read or a stop alike.
struct held_clsfs {
  explicit held_clsfs(std::vector<clsf_DS> held) : clsfs(std::move(held)) {}
  held_clsfs(const held_clsfs&) = delete;
  held_clsfs& operator=(const held_clsfs&) = delete;
  ~held_clsfs() {
    for (const clsf_DS c : clsfs) store_clsf_DS(c);
  }
  std::vector<clsf_DS> clsfs;
};

// A results or checkpoint file read back as a restart reads it: expanded,
// with case weights recomputed; the first classification then takes an
// update cycle, as a checkpointed trial does when it goes on.
void read_results(const char* results_file) {
  const held_clsfs seq{get_clsf_seq(results_file, 1, 1, 1, "results", EXPAND_ALL)};
  if (!seq.clsfs.empty()) {
    const held_clsfs working{{copy_clsf_DS(seq.clsfs[0], 1)}};
    (void)base_cycle(working.clsfs[0], nullptr, 0);
  }
}

}  // namespace

fuzz_outcome fuzz_header_file(const std::uint8_t* data, std::size_t size) {
  return run_input("in.hd2", data, size, [] { first_classification("fz.db2", "in.hd2", "fz.mod"); });
}

fuzz_outcome fuzz_text_data(const std::uint8_t* data, std::size_t size) {
  return run_input("in.db2", data, size, [] { first_classification("in.db2", "fz.hd2", "fz.mod"); });
}

fuzz_outcome fuzz_binary_data(const std::uint8_t* data, std::size_t size) {
  return run_input("in.dbb", data, size, [] {
    G_data_file_format = "binary";
    first_classification("in.dbb", "fz.hd2", "fz.mod");
  });
}

fuzz_outcome fuzz_model_file(const std::uint8_t* data, std::size_t size) {
  return run_input("in.mod", data, size, [] { first_classification("fz.db2", "fz.hd2", "in.mod"); });
}

fuzz_outcome fuzz_search_params(const std::uint8_t* data, std::size_t size) {
  return run_input("in.s-p", data, size, [] {
    if (check_search_params_file("in.s-p") > 0) stop_run();
  });
}

fuzz_outcome fuzz_report_params(const std::uint8_t* data, std::size_t size) {
  return run_input("in.r-p", data, size, [] {
    (void)vandrel_reports("fz.res", "fz.sch", "in.r-p", "in.if", "in.cl", "in.cs", "");
  });
}

fuzz_outcome fuzz_text_results(const std::uint8_t* data, std::size_t size) {
  return run_input("in.res", data, size, [] { read_results("in.res"); });
}

fuzz_outcome fuzz_binary_results(const std::uint8_t* data, std::size_t size) {
  return run_input("in.reb", data, size, [] { read_results("in.reb"); });
}

fuzz_outcome fuzz_search_file(const std::uint8_t* data, std::size_t size) {
  return run_input("in.sch", data, size, [] {
    const file_ptr search_fp = open_input("in.sch");
    const search_DS search = reconstruct_search(search_fp.get(), "in.sch", "fz.res");
    if (search == nullptr) return;
    // What a restart does with the trials: the next J drawn from them, the
    // search written back, the final report.
    std::vector<search_try_DS> tries = search->tries;
    std::string explain;
    (void)random_j_from_ln_normal(search_n_tries(search), tries.data(), 10, 0, &explain);
    const file_ptr null_fp(std::fopen("/dev/null", "w"));
    write_search_DS(null_fp.get(), search, search->start_j_list.data(), search->n_final_summary,
                    search->n_save);
    const clsf_DS best = search->tries.empty() ? nullptr : search->tries[0]->clsf;
    if (best != nullptr) {
      print_final_report_at(null_fp.get(), nullptr, search, 0, 0, search->n_save, "", 1, 1,
                            search->n_final_summary, "", "fz.s-p", "fz.res", best, 0, 0, 0, 0);
    }
    for (const search_try_DS t : search->tries) {
      if (t->clsf != nullptr) store_clsf_DS(t->clsf);
      t->clsf = nullptr;
    }
    free_search_DS(search);
  });
}

const fuzz_target FUZZ_TARGETS[] = {
    {"header_file", fuzz_header_file},       {"text_data", fuzz_text_data},
    {"binary_data", fuzz_binary_data},       {"model_file", fuzz_model_file},
    {"search_params", fuzz_search_params},   {"report_params", fuzz_report_params},
    {"text_results", fuzz_text_results},
    {"binary_results", fuzz_binary_results}, {"search_file", fuzz_search_file},
};
const int N_FUZZ_TARGETS = static_cast<int>(sizeof FUZZ_TARGETS / sizeof FUZZ_TARGETS[0]);

}  // namespace vandrel_fuzz
