// search/mpi_search.cpp -- one search over the processes of an MPI job.
//
// Rank 0 runs the search driver with a trial farm (search/trial_farm.h): for
// each trial it chooses J as the search chooses it and draws the trial's own
// seed from the search's random stream, in trial order, and hands the pair
// to a rank that is free, itself included. A trial runs on the stream
// reseeded with its seed, so its result depends on (J, seed) and on the
// trials its rank ran before, never on the others' timing. The search's
// stream is kept apart (save/restore_random_stream) and taken up only for these
// draws, so that a trial run on rank 0 between them draws nothing from it.
//
// Two ways of handing out. By default a rank holds its next trial while it
// runs one, so that it goes on at once when it sends a result back, and J is
// drawn from the trials finished so far: no rank waits. A search meant to repeat (random_seed, or randomize_random_p false)
// goes in rounds: every rank gets one trial, drawn in rank order from the
// trials of earlier rounds, and the round's trials are recorded in rank
// order once all are back, so that the same P gives the same search and
// results files, apart from times.
//
// Rank 0 serves the messages from the quit-key poll that the convergence
// loop makes after every update cycle (set_quit_poll_hook), so a trial of
// its own delays the others by one cycle at most. The ranks talk in point to
// point messages of bytes; a classification goes in the binary results form
// (dump_clsf_seq), which keeps every value to the bit, and is pointed at
// rank 0's database and models when it arrives.
//
// Stopping: whatever stops the search on rank 0 (q, Ctrl-C, SIGTERM, a
// limit), the driver asks the farm to drain: every rank gets STOP, drops its
// trial in progress and answers BYE; trials sent back before that are
// recorded, then rank 0 saves as a single process does and all end with
// status 0. A rank that gets SIGINT or SIGTERM itself drops its trial and
// sends it back unfinished, which asks rank 0 to stop the search. A rank that
// dies ends the job through mpirun; the files on disk are those of the last
// save, each replaced whole (write_file_atomically).
#include "search/mpi_search.h"

#include <mpi.h>
#include <sched.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "core/cycle_threads.h"
#include "core/initial_clsf.h"
#include "data/database_registry.h"
#include "frame/clock.h"
#include "frame/command_line.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/keyboard.h"
#include "frame/output.h"
#include "frame/random.h"
#include "model/model_file.h"
#include "model/term_params.h"
#include "results/binary_results.h"
#include "results/results_io.h"
#include "search/trial_farm.h"
#include "search/trials.h"

namespace vandrel {

namespace {

constexpr int OWNER_RANK = 0;

// Message tags.
enum farm_tag {
  TAG_START = 1,   // owner to rank: the trial settings; the search begins
  TAG_ASSIGN = 2,  // owner to rank: J and seed of a trial
  TAG_RESULT = 3,  // rank to owner: a trial record, its text and classification
  TAG_STOP = 4,    // owner to rank: drop the trial in progress and end
  TAG_BYE = 5      // rank to owner: ended
};

// How long rank 0 waits for every rank to answer STOP: a rank answers after
// the update cycle in progress, and a cycle over a large data set may take
// seconds. A rank that is gone never answers; mpirun ends the job then.
constexpr double DRAIN_SECONDS = 60.0;
// Pause of a process that waits for a message, so that waiting costs no core.
constexpr long IDLE_NAP_NS = 200000;  // 0.2 ms

// A message that is not what the protocol says: a fault of the program (the
// ranks run the same one), never of the user's input.
[[noreturn]] void farm_fault(const char* what, int number) {
  internal_error("ERROR: the processes of an MPI search disagree: %s (%d)\n", what, number);
}

// A memory stream that could not be made: the machine is out of memory.
void need_memory(const std::FILE* fp, const char* what) {
  if (fp == nullptr) user_error("ERROR: no memory for the %s of a trial\n", what);
}

void nap() {
  const timespec pause{0, IDLE_NAP_NS};
  nanosleep(&pause, nullptr);
}

// Bytes of a message: ints and doubles in the host's own layout (the ranks
// of one job run the same program), texts and byte runs with their length.
struct message_writer {
  std::vector<char> bytes;
  void put_raw(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  void put_int(int v) { put_raw(&v, sizeof v); }
  void put_double(double v) { put_raw(&v, sizeof v); }
  void put_text(const std::string& s) {
    put_int(static_cast<int>(s.size()));
    put_raw(s.data(), s.size());
  }
};

struct message_reader {
  const std::vector<char>* bytes = nullptr;  // borrowed
  std::size_t at = 0;                        // next byte to read
  void get_raw(void* data, std::size_t n) {
    if (at + n > bytes->size()) farm_fault("a message ends early, bytes", static_cast<int>(at));
    std::memcpy(data, bytes->data() + at, n);
    at += n;
  }
  int get_int() {
    int v = 0;
    get_raw(&v, sizeof v);
    return v;
  }
  double get_double() {
    double v = 0.0;
    get_raw(&v, sizeof v);
    return v;
  }
  std::string get_text() {
    const int n = get_int();
    if (n < 0) farm_fault("a message holds a negative length", n);
    std::string s(static_cast<std::size_t>(n), '\0');
    get_raw(s.data(), s.size());
    return s;
  }
};

void send_bytes(const std::vector<char>& bytes, int rank, farm_tag tag) {
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, rank, tag, MPI_COMM_WORLD);
}

// Receives the message that status describes.
std::vector<char> receive_bytes(const MPI_Status& status) {
  int n = 0;
  MPI_Get_count(&status, MPI_BYTE, &n);
  std::vector<char> bytes(static_cast<std::size_t>(std::max(n, 0)));
  MPI_Recv(bytes.data(), n, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  return bytes;
}

std::vector<char> pack_settings(const trial_settings& s) {
  message_writer w;
  w.put_text(s.start_fn_type);
  w.put_text(s.try_fn_type);
  w.put_int(s.initial_cycles_p);
  w.put_double(s.halt_range);
  w.put_double(s.halt_factor);
  w.put_double(s.rel_delta_range);
  w.put_int(s.max_cycles);
  w.put_int(s.n_average);
  w.put_double(s.cs4_delta_range);
  w.put_int(s.sigma_beta_n_values);
  w.put_int(s.converge_print_p);
  w.put_int(s.n_data);
  w.put_int(s.rounds_p);
  return w.bytes;
}

trial_settings unpack_settings(const std::vector<char>& bytes) {
  message_reader r{&bytes};
  trial_settings s;
  s.start_fn_type = r.get_text();
  s.try_fn_type = r.get_text();
  s.initial_cycles_p = r.get_int();
  s.halt_range = r.get_double();
  s.halt_factor = r.get_double();
  s.rel_delta_range = r.get_double();
  s.max_cycles = r.get_int();
  s.n_average = r.get_int();
  s.cs4_delta_range = r.get_double();
  s.sigma_beta_n_values = r.get_int();
  s.converge_print_p = r.get_int();
  s.n_data = r.get_int();
  s.rounds_p = r.get_int();
  return s;
}

// What a stream written in memory collected, and the stream closed.
std::string take_memory_stream(std::FILE* fp, char** buffer, std::size_t* size) {
  std::fclose(fp);
  std::string text(*buffer, *size);
  std::free(*buffer);  // allocated by open_memstream
  return text;
}

// One trial on clsf with the stream reseeded by seed; the text it prints
// (start, convergence lines) is collected rather than shown. The record is
// try_variation's.
search_try_DS run_seeded_trial(clsf_DS clsf, const trial_settings& s, int j_in, unsigned int seed,
                               int trial_n, const char* reconverge_type, std::string* text) {
  seed_random(seed);
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* collected = open_memstream(&buffer, &size);
  need_memory(collected, "text");
  search_try_DS t = try_variation(
      clsf, j_in, trial_n, reconverge_type, s.start_fn_type.c_str(), s.try_fn_type.c_str(),
      s.initial_cycles_p, get_universal_time(), s.halt_range, s.halt_factor, s.rel_delta_range,
      s.max_cycles, s.n_average, s.cs4_delta_range, s.sigma_beta_n_values, s.converge_print_p,
      nullptr, collected);
  *text = take_memory_stream(collected, &buffer, &size);
  return t;
}

// The trial record, its text and (completed) its classification in the
// binary results form.
std::vector<char> pack_result(const search_try* t, const std::string& text) {
  message_writer w;
  w.put_int(t->j_in);
  w.put_int(t->j_out);
  w.put_int(t->time);
  w.put_double(t->ln_p);
  w.put_text(text);
  if (t->j_out != 0 && t->clsf != nullptr) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* fp = open_memstream(&buffer, &size);
    need_memory(fp, "classification");
    clsf_DS seq[] = {t->clsf};
    dump_clsf_seq(seq, 1, fp);
    w.put_text(take_memory_stream(fp, &buffer, &size));
  } else {
    w.put_text("");
  }
  return w.bytes;
}

// A classification read from a message, pointed at the working
// classification's database and models in place of the compressed records
// it was read with, which go. Compressed like every stored trial (no case
// weights); each term record borrows its model term's attribute list.
clsf_DS adopt_trial_clsf(const std::string& bytes, const classification* working) {
  std::FILE* fp = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  need_memory(fp, "classification");
  // The reader's closing advisory belongs to files, not to messages.
  std::FILE* held_stream = G_stream;
  std::FILE* held_log = G_log_file_fp;
  G_stream = nullptr;
  G_log_file_fp = nullptr;
  const int expand_none[] = {END_OF_INT_LIST};
  std::vector<clsf_DS> seq = load_clsf_seq(fp, "a trial message", 0, 0, 0, expand_none);
  G_stream = held_stream;
  G_log_file_fp = held_log;
  std::fclose(fp);
  if (seq.size() != 1) farm_fault("classifications in a trial message", static_cast<int>(seq.size()));
  const classification* read = seq[0];
  clsf_DS c = get_clsf_DS(read->n_classes);
  c->log_p_x_h_pi_theta = read->log_p_x_h_pi_theta;
  c->log_a_x_h = read->log_a_x_h;
  c->database = working->database;
  c->models = working->models;
  for (std::size_t i = 0; i < read->classes.size(); ++i) {
    const class_DS from = read->classes[i];
    model_DS m = model_with_file_index(working->models, from->model->file_index);
    if (m == nullptr) {
      farm_fault("a trial message names a model_index this search lacks",
                 from->model->file_index);
    }
    class_DS to = copy_to_class_DS(from, get_class_DS(m, 0, 0), 0);
    to->model = m;
    to->num_wts = from->num_wts;
    for (std::size_t j = 0; j < to->tparms.size(); ++j) {
      to->tparms[j]->att_indices = m->terms[j]->att_list.data();
    }
    c->classes[i] = to;
  }
  c->min_class_wt = read->min_class_wt;
  *c->checkpoint = *read->checkpoint;
  free_clsf_seq(&seq);
  return c;
}

// ---------------------------------------------------------------- rank 0

// A trial that finished, waiting to be recorded by the driver.
struct finished_trial {
  int rank = 0;                  // where it ran
  search_try_DS own = nullptr;   // rank 0's own trial: try_variation's record; owned
  std::vector<char> message;     // another rank's: its TAG_RESULT bytes
};

// A trial drawn for rank 0 itself.
struct own_assignment {
  int valid_p = 0;
  int j_in = 0;
  unsigned int seed = 0;
  std::string reconverge_type;  // "" but for the first trial of a reconvergence
};

// The farm on rank 0. One per run.
struct owner_state {
  int n_ranks = 1;
  trial_settings settings;
  clsf_DS clsf = nullptr;                 // borrowed: the driver's working classification
  random_snapshot search_stream;      // the search's random stream, set aside
  std::vector<int> out;                   // per rank: trials given to it and not back (2 at most)
  std::vector<int> gone;                  // per rank: 1 once it said BYE
  std::deque<finished_trial> finished;    // in arrival order (in rounds: rank order)
  const choose_j_fn* choose_j = nullptr;  // borrowed, during next_trial only
  int n_wanted = 0;                       // trials that may be out at once
  int began_p = 0;                        // the ranks have their settings
  int reconverge_taken_p = 0;             // the first trial's reconvergence was drawn
  int stopping_p = 0;                     // STOP sent to every rank
  int quit_p = 0;                         // a rank dropped its trial on a quit signal
  double drain_deadline = 0.0;            // MPI_Wtime by which every rank should have ended
  own_assignment own;
};

owner_state g_owner;

int n_out() {
  int n = 0;
  for (const int o : g_owner.out) n += o;
  return n;
}

// Trials given out and not yet taken by the driver: they count against the
// trials the search may still make.
int n_pending() { return n_out() + static_cast<int>(g_owner.finished.size()); }

// J and seed of the next trial, from the search's stream.
void draw_trial(const char* reconverge_type, int* j_in, unsigned int* seed) {
  const random_snapshot held = save_random_stream();
  restore_random_stream(g_owner.search_stream);
  *j_in = (*g_owner.choose_j)(reconverge_type);
  *seed = static_cast<unsigned int>(next_random());
  g_owner.search_stream = save_random_stream();
  restore_random_stream(held);
}

void hand_out(int rank) {
  int j_in = 0;
  unsigned int seed = 0;
  draw_trial("", &j_in, &seed);
  message_writer w;
  w.put_int(j_in);
  w.put_int(static_cast<int>(seed));
  send_bytes(w.bytes, rank, TAG_ASSIGN);
  g_owner.out[static_cast<std::size_t>(rank)] += 1;
}

void draw_own(const char* reconverge_type) {
  own_assignment& own = g_owner.own;
  draw_trial(reconverge_type, &own.j_in, &own.seed);
  own.reconverge_type = reconverge_type;
  own.valid_p = 1;
}

// Takes in every message that has arrived; without rounds, a rank that is
// free gets its next trial at once. 1 when a rank asked to quit.
int serve_ranks() {
  for (;;) {
    int arrived = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
    if (!arrived) break;
    std::vector<char> bytes = receive_bytes(status);
    const std::size_t rank = static_cast<std::size_t>(status.MPI_SOURCE);
    if (status.MPI_TAG == TAG_RESULT) {
      if (g_owner.out[rank] > 0) g_owner.out[rank] -= 1;
      message_reader r{&bytes};
      (void)r.get_int();
      if (r.get_int() == 0) g_owner.quit_p = 1;  // j_out 0: dropped on a quit signal
      g_owner.finished.push_back(finished_trial{status.MPI_SOURCE, nullptr, std::move(bytes)});
    } else if (status.MPI_TAG == TAG_BYE) {
      g_owner.out[rank] = 0;
      g_owner.gone[rank] = 1;
    } else {
      farm_fault("rank 0 got a message of this tag", status.MPI_TAG);
    }
  }
  if (!g_owner.settings.rounds_p && !g_owner.stopping_p && g_owner.choose_j != nullptr) {
    // First every free rank gets a trial. Then a rank that runs one gets its
    // next as well, which waits in its queue: it starts that at once when it
    // sends back the one it runs, instead of waiting for rank 0 to take the
    // result in, which happens between rank 0's own update cycles. The last
    // n_ranks trials of a limited search are not queued, so that none waits
    // behind another while some rank is free.
    for (int depth = 1; depth <= 2; ++depth) {
      for (int r = 1; r < g_owner.n_ranks; ++r) {
        const std::size_t i = static_cast<std::size_t>(r);
        const int room = g_owner.n_wanted - n_pending();
        if (g_owner.out[i] == depth - 1 && !g_owner.gone[i] &&
            room > (depth == 1 ? 0 : g_owner.n_ranks - 1)) {
          hand_out(r);
        }
      }
    }
  }
  return g_owner.quit_p;
}

// The quit-key poll of rank 0: serves the ranks between update cycles.
int owner_poll() { return g_owner.began_p ? serve_ranks() : 0; }

void owner_begin(const trial_settings& settings, clsf_DS clsf) {
  g_owner.settings = settings;
  g_owner.clsf = clsf;
  g_owner.search_stream = save_random_stream();
  g_owner.out.assign(static_cast<std::size_t>(g_owner.n_ranks), 0);
  g_owner.gone.assign(static_cast<std::size_t>(g_owner.n_ranks), 0);
  const std::vector<char> bytes = pack_settings(settings);
  for (int r = 1; r < g_owner.n_ranks; ++r) send_bytes(bytes, r, TAG_START);
  g_owner.began_p = 1;
}

// Runs rank 0's own trial; its record joins the finished ones.
void run_own_trial(int trial_n) {
  own_assignment own = g_owner.own;
  g_owner.own.valid_p = 0;
  g_owner.out[OWNER_RANK] = 1;
  std::string text;
  search_try_DS t = run_seeded_trial(g_owner.clsf, g_owner.settings, own.j_in, own.seed, trial_n,
                                     own.reconverge_type.c_str(), &text);
  g_owner.out[OWNER_RANK] = 0;
  message_writer w;  // the text travels as another rank's would
  w.put_int(t->j_in);
  w.put_int(t->j_out);
  w.put_int(t->time);
  w.put_double(t->ln_p);
  w.put_text(text);
  w.put_text("");
  g_owner.finished.push_back(finished_trial{OWNER_RANK, t, std::move(w.bytes)});
}

// Every rank gets one trial, drawn in rank order; rank 0 runs its own.
void run_round(int trial_n) {
  const int n_ranks = std::min(g_owner.n_ranks, g_owner.n_wanted);
  if (!g_owner.own.valid_p) draw_own("");
  for (int r = 1; r < n_ranks; ++r) {
    if (!g_owner.gone[static_cast<std::size_t>(r)]) hand_out(r);
  }
  run_own_trial(trial_n);
}

// The next finished trial as the driver's record, its text shown.
search_try_DS take_finished(int trial_n, std::FILE* log_file_fp, std::FILE* stream) {
  finished_trial f = std::move(g_owner.finished.front());
  g_owner.finished.pop_front();
  message_reader r{&f.message};
  const int j_in = r.get_int();
  const int j_out = r.get_int();
  const int time = r.get_int();
  const double ln_p = r.get_double();
  to_screen_and_log_file(r.get_text(), log_file_fp, stream, 1);
  if (f.own != nullptr) {
    if (f.own->j_out != 0) f.own->n = trial_n;
    return f.own;
  }
  const std::string clsf_bytes = r.get_text();
  search_try_DS t = get_search_try_DS();
  if (j_out == 0) return t;
  t->n = trial_n;
  t->time = time;
  t->j_in = j_in;
  t->j_out = j_out;
  t->ln_p = ln_p;
  t->clsf = adopt_trial_clsf(clsf_bytes, g_owner.clsf);
  return t;
}

void sort_by_rank() {
  std::stable_sort(g_owner.finished.begin(), g_owner.finished.end(),
                   [](const finished_trial& a, const finished_trial& b) { return a.rank < b.rank; });
}

// A record for "no trial": the driver discards it.
search_try_DS no_trial() { return get_search_try_DS(); }

int all_gone() {
  for (int r = 1; r < g_owner.n_ranks; ++r) {
    if (!g_owner.gone[static_cast<std::size_t>(r)]) return 0;
  }
  return 1;
}

search_try_DS owner_next_trial(int trial_n, const char* reconverge_type, int n_wanted,
                               const choose_j_fn& choose_j, std::FILE* log_file_fp,
                               std::FILE* stream) {
  g_owner.choose_j = &choose_j;
  g_owner.n_wanted = n_wanted;
  search_try_DS t = nullptr;
  // The trial that continues a checkpoint or the best saved classification
  // comes first, and rank 0 runs it on the working classification it holds.
  if (!g_owner.reconverge_taken_p) {
    g_owner.reconverge_taken_p = 1;
    if (reconverge_type[0] != '\0') draw_own(reconverge_type);
  }
  while (t == nullptr) {
    (void)serve_ranks();
    const int round_open_p = g_owner.settings.rounds_p && n_out() > 0 && !g_owner.stopping_p;
    if (!g_owner.finished.empty() && !round_open_p) {
      // A round is recorded in rank order, whatever order it came back in.
      if (g_owner.settings.rounds_p) sort_by_rank();
      t = take_finished(trial_n, log_file_fp, stream);
    } else if (g_owner.stopping_p) {
      if (all_gone() || MPI_Wtime() > g_owner.drain_deadline) {
        t = no_trial();
      } else {
        nap();
      }
    } else if (g_owner.quit_p || char_input_test()) {
      t = no_trial();  // the driver's stop checks see the request
    } else if (g_owner.settings.rounds_p) {
      // The poll above may have taken in the round's last trial.
      if (n_out() == 0 && g_owner.finished.empty()) {
        run_round(trial_n);
      } else {
        nap();
      }
    } else if (!g_owner.out[OWNER_RANK] && n_pending() < n_wanted) {
      if (!g_owner.own.valid_p) draw_own("");
      run_own_trial(trial_n);
    } else {
      nap();
    }
  }
  g_owner.choose_j = nullptr;
  return t;
}

int owner_drained() {
  if (!g_owner.stopping_p) {
    g_owner.stopping_p = 1;
    g_owner.drain_deadline = MPI_Wtime() + DRAIN_SECONDS;
    const std::vector<char> none;
    for (int r = 1; r < g_owner.n_ranks; ++r) {
      if (!g_owner.gone[static_cast<std::size_t>(r)]) send_bytes(none, r, TAG_STOP);
    }
  }
  while (!all_gone() && MPI_Wtime() <= g_owner.drain_deadline) {
    (void)serve_ranks();
    if (!all_gone()) nap();
  }
  return g_owner.finished.empty() ? 1 : 0;
}

trial_farm g_owner_farm{owner_begin, owner_next_trial, owner_drained};

// After the driver: ranks that never got the settings (the search ended in
// its start-up) or were not stopped are told to end.
void release_ranks() {
  if (!g_owner.began_p) {
    g_owner.out.assign(static_cast<std::size_t>(g_owner.n_ranks), 0);
    g_owner.gone.assign(static_cast<std::size_t>(g_owner.n_ranks), 0);
    const std::vector<char> none;
    for (int r = 1; r < g_owner.n_ranks; ++r) send_bytes(none, r, TAG_STOP);
    g_owner.began_p = 1;
    g_owner.stopping_p = 1;
    g_owner.drain_deadline = MPI_Wtime() + DRAIN_SECONDS;
  }
  (void)owner_drained();
  // Trials that came back after the search ended are not the search's.
  for (finished_trial& f : g_owner.finished) {
    if (f.own != nullptr) {
      empty_search_try(f.own);
      free_search_try_DS(f.own);
    }
  }
  g_owner.finished.clear();
}

// ---------------------------------------------------------------- ranks 1..

// 1 when rank 0 has sent STOP (it is left for the rank's loop to take).
int stop_pending() {
  int arrived = 0;
  MPI_Iprobe(OWNER_RANK, TAG_STOP, MPI_COMM_WORLD, &arrived, MPI_STATUS_IGNORE);
  return arrived;
}

// The quit-key poll of a rank that runs trials: STOP from rank 0 ends the
// trial in progress, as the quit key would.
int rank_poll() { return stop_pending(); }

// The next message from rank 0, waited for without a busy core.
std::vector<char> wait_for_owner(MPI_Status* status) {
  for (;;) {
    int arrived = 0;
    MPI_Iprobe(OWNER_RANK, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, status);
    if (arrived) return receive_bytes(*status);
    nap();
  }
}

// A rank that runs trials: it builds the working classification from the
// same input files, silently, and runs every trial rank 0 gives it until
// STOP.
void run_trials_for_owner(int argc, char** argv) {
  MPI_Status status;
  std::vector<char> bytes = wait_for_owner(&status);
  if (status.MPI_TAG == TAG_STOP) {
    send_bytes({}, OWNER_RANK, TAG_BYE);
    return;
  }
  if (status.MPI_TAG != TAG_START) {
    farm_fault("rank 0 began with a message of this tag", status.MPI_TAG);
  }
  const trial_settings settings = unpack_settings(bytes);

  // Rank 0 has checked the command line and the input, and shown and asked
  // what there was to show and ask.
  run_files files;
  init();
  if (read_command_line(argc, argv, &files) != SEARCH_MODE) {
    farm_fault("a rank that runs trials was not started with -search", 0);
  }
  G_stream = nullptr;
  G_log_file_fp = nullptr;
  G_break_on_warnings = 0;
  G_interactive_p = 0;
  G_s_params_n_data = settings.n_data;
  G_checkpoint_file.clear();
  std::FILE* header_fp = std::fopen(files.header_file.c_str(), "r");
  std::FILE* model_fp = std::fopen(files.model_file.c_str(), "r");
  if (header_fp == nullptr || model_fp == nullptr) {
    user_error("ERROR: header file %s or model file %s cannot be read by every rank\n",
               files.header_file.c_str(), files.model_file.c_str());
  }
  clsf_DS clsf = generate_clsf(1, header_fp, model_fp, nullptr, nullptr, 0, 0,
                               files.data_file.c_str(), files.header_file.c_str(),
                               files.model_file.c_str(), "", 0, settings.start_fn_type.c_str(),
                               settings.initial_cycles_p, settings.n_data);
  std::fclose(header_fp);
  std::fclose(model_fp);
  clsf = expand_clsf(clsf, 1, 0);

  install_quit_signal_handlers();
  set_quit_poll_hook(rank_poll);
  // The result last sent goes out while the next trial runs: rank 0 takes it
  // in between its own update cycles.
  std::vector<char> sending;
  MPI_Request sent = MPI_REQUEST_NULL;
  for (;;) {
    bytes = wait_for_owner(&status);
    if (status.MPI_TAG == TAG_STOP) break;
    if (status.MPI_TAG != TAG_ASSIGN) {
      farm_fault("a rank got a message of this tag", status.MPI_TAG);
    }
    // A trial that waited in the queue behind a STOP is not begun.
    if (stop_pending()) continue;
    message_reader r{&bytes};
    const int j_in = r.get_int();
    const unsigned int seed = static_cast<unsigned int>(r.get_int());
    std::string text;
    search_try_DS t = nullptr;
    if (quit_signal_received()) {
      t = get_search_try_DS();  // sent back unfinished: the search is to stop
      t->j_in = j_in;
    } else {
      t = run_seeded_trial(clsf, settings, j_in, seed, 0, "", &text);
    }
    // A trial cut short by STOP is dropped; STOP is taken next.
    if (!(t->j_out == 0 && stop_pending())) {
      MPI_Wait(&sent, MPI_STATUS_IGNORE);
      sending = pack_result(t, text);
      MPI_Isend(sending.data(), static_cast<int>(sending.size()), MPI_BYTE, OWNER_RANK,
                TAG_RESULT, MPI_COMM_WORLD, &sent);
    }
    empty_search_try(t);
    free_search_try_DS(t);
  }
  MPI_Wait(&sent, MPI_STATUS_IGNORE);
  send_bytes({}, OWNER_RANK, TAG_BYE);
  set_quit_poll_hook(nullptr);
  search_DS none = get_search_DS();
  free_clsf_class_search_storage(clsf, none, 1);
  free_database_registry();
  keyboard_restore();
}

// Threads of this rank's update cycle when OMP_NUM_THREADS does not say:
// the processors of its affinity mask shared out among the ranks of this
// machine that have the same mask. mpirun binds each of 2 ranks to a core but
// more ranks to the whole socket, and a rank that took every processor of a
// mask shared by P ranks would run P times too many threads. (With
// OMP_PROC_BIND, each mask is that of the rank's first place, still the
// same for ranks that shared one; the processors are counted as they were.)
void share_processors_among_ranks() {
  if (std::getenv("OMP_NUM_THREADS") != nullptr) return;
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return;
  MPI_Comm machine = MPI_COMM_NULL;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &machine);
  int n_local = 1;
  MPI_Comm_size(machine, &n_local);
  std::vector<cpu_set_t> masks(static_cast<std::size_t>(n_local));
  MPI_Allgather(&mine, static_cast<int>(sizeof mine), MPI_BYTE, masks.data(),
                static_cast<int>(sizeof mine), MPI_BYTE, machine);
  MPI_Comm_free(&machine);
  int n_same = 0;
  for (const cpu_set_t& m : masks) n_same += CPU_EQUAL(&m, &mine) ? 1 : 0;
  set_cycle_threads(std::max(1, processors_of_process() / std::max(1, n_same)));
}

}  // namespace

// 1 when a launcher started this process as one of a job: mpirun (Open MPI
// sets OMPI_COMM_WORLD_SIZE) or srun and others (their PMI or PMIx rank).
int launched_by_mpi_p() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return 1;
  }
  return 0;
}

int mpi_vandrel_main(int argc, char** argv) {
  // Started alone, it is the plain program: MPI_Init would start a helper
  // daemon for a job of one, which has nothing to do.
  if (!launched_by_mpi_p()) return vandrel_main(argc, argv);
  // Threads of the update cycle never call MPI: the main thread does.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  int n_ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &n_ranks);
  const int search_p = argc > 1 && std::strcmp(argv[1], "-search") == 0 ? 1 : 0;
  if (n_ranks > 1) share_processors_among_ranks();
  int status = 0;
  if (n_ranks == 1) {
    status = vandrel_main(argc, argv);
  } else if (rank != OWNER_RANK) {
    if (search_p) run_trials_for_owner(argc, argv);
  } else if (search_p) {
    g_owner.n_ranks = n_ranks;
    G_trial_farm = &g_owner_farm;
    set_quit_poll_hook(owner_poll);
    status = vandrel_main(argc, argv);
    set_quit_poll_hook(nullptr);
    release_ranks();
    G_trial_farm = nullptr;
  } else {
    status = vandrel_main(argc, argv);
  }
  MPI_Finalize();
  return status;
}

}  // namespace vandrel
