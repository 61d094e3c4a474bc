// results/results_io.cpp -- saving and reading back sequences of
// classifications, and the expansion that rebuilds what a file does not
// hold. A file is never opened for writing in place: it is written to a
// temporary beside it, flushed to disk and renamed over the old one (over
// the file a symbolic link of that name leads to, not the link), so an
// interrupted or failing save leaves the previous file whole. The
// classifications read from one file share one compressed database and one
// set of compressed models; this module keeps them together until one of
// them is expanded, so that expansion re-points all of them before the
// compressed records are released.
#include "results/results_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "core/update_cycle.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "data/input_check.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/file_names.h"
#include "frame/globals.h"
#include "frame/keyboard.h"
#include "frame/output.h"
#include "frame/record_ledger.h"
#include "model/model_file.h"
#include "model/model_registry.h"
#include "model/properties.h"
#include "model/term_expansion.h"
#include "model/term_params.h"
#include "results/binary_results.h"
#include "results/text_results.h"

namespace vandrel {

namespace {

[[nodiscard]] inline float f32(double x) { return static_cast<float>(x); }

struct file_closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};

// ---------------------------------------------------------------- atomic files

// Where the stream of a file being saved delivers its bytes. A failed write
// is remembered and the rest of the text dropped; the stream itself reports
// success, so that the formatted writers (which end the run abnormally on a
// failed print) run to their end and the failure is taken up afterwards with
// a clear message and the old file kept.
// A writer that checks each write itself (checked_writes_p) is told of the
// failure instead.
struct save_sink {
  int fd = -1;
  int error = 0;  // errno of the first failed write, 0 while all went well
  int checked_writes_p = 0;  // 1: a failed write is reported to the stream
};

ssize_t save_sink_write(void* cookie, const char* buffer, std::size_t size) {
  save_sink* sink = static_cast<save_sink*>(cookie);
  std::size_t done = 0;
  while (sink->error == 0 && done < size) {
    const ssize_t n = ::write(sink->fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink->error = n < 0 ? errno : EIO;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (sink->error != 0 && sink->checked_writes_p == 1) {
    errno = sink->error;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

// The file write_file_atomically is writing, for stop_failed_save.
struct save_in_progress {
  const std::string* file_name = nullptr;  // borrowed from write_file_atomically
  const char* kind = nullptr;
};
save_in_progress g_save;

int save_sink_close(void* /*cookie*/) { return 0; }  // the descriptor is closed by its owner

[[noreturn]] void save_failed(const std::string& file_name, const char* kind, int error) {
  const std::string msg = format_text(
      "ERROR: %s file: %s%s could not be written: %s\n"
      "       the earlier file, if any, is left as it was\n",
      kind, dir_prefix(file_name), file_name.c_str(), std::strerror(error));
  to_screen_and_log_file(msg, G_log_file_fp, stderr, 1);
  stop_run();
}

// Makes the rename itself durable; a folder that cannot be synced (some file
// systems refuse it) changes nothing about the file's content.
void sync_folder_of(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : file_name.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Links followed before a save gives up resolving a name; the kernel's own
// limit for one path lookup (MAXSYMLINKS on Linux).
constexpr int MAX_LINKS_FOLLOWED = 40;

// The file a save replaces: the name itself or, when it is a symbolic link,
// the file the link leads to, followed link by link so that a dangling link
// names the file to create. Renaming over the link itself would turn it into
// a plain file and leave the file it points at stale.
std::string save_target_of(const std::string& file_name) {
  std::string target = file_name;
  for (int n_links = 0; n_links < MAX_LINKS_FOLLOWED; ++n_links) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> link(PATH_MAX);
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) break;
    const std::string to(link.data(), static_cast<std::size_t>(n));
    const std::size_t slash = target.rfind('/');
    // A relative link is relative to the folder that holds it.
    target = to[0] == '/' || slash == std::string::npos ? to : target.substr(0, slash + 1) + to;
  }
  return target;
}

// The permissions a new file of that name gets: the old file's, else those
// the process gives new files.
mode_t permissions_for(const std::string& file_name) {
  struct stat old_file {};
  if (::stat(file_name.c_str(), &old_file) == 0) return old_file.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// ---------------------------------------------------------------- shared records

// The classifications read from one file that still share its compressed
// database and models (each classification is in at most one group).
struct compressed_group {
  database_DS database = nullptr;  // compressed; released with the group unless expanded
  std::vector<model_DS> models;    // compressed; likewise
  std::vector<clsf_DS> members;    // borrowed
};

std::vector<compressed_group> G_compressed_groups;

compressed_group* group_of(const classification* clsf) {
  for (compressed_group& g : G_compressed_groups) {
    for (const classification* c : g.members) {
      if (c == clsf) return &g;
    }
  }
  return nullptr;
}

void forget_group(const compressed_group* g) {
  for (auto it = G_compressed_groups.begin(); it != G_compressed_groups.end(); ++it) {
    if (&*it == g) {
      G_compressed_groups.erase(it);
      return;
    }
  }
}

// clsf and every classification that shares its records.
std::vector<clsf_DS> sharing_clsfs(clsf_DS clsf) {
  const compressed_group* g = group_of(clsf);
  return g != nullptr ? g->members : std::vector<clsf_DS>{clsf};
}

// ---------------------------------------------------------------- expansion checks

const char* model_type_name(MODEL_TYPES type) {
  switch (type) {
    case UNKNOWN:
      return "unknown";
    case IGNORE:
      return "ignore";
    case MM_D:
      return "multi_multinomial_d";
    case MM_S:
      return "multi_multinomial_s";
    case MN_CN:
      return "multi_normal_cn";
    case SM:
      return "single_multinomial";
    case SN_CM:
      return "single_normal_cm";
    case SN_CN:
      return "single_normal_cn";
  }
  return "unknown";
}

// Every class of clsf must have one parameter record per term of its model,
// each of its term's type, attribute and size; a model file edited since the
// results were written fails here rather than in the arithmetic.
void check_classes_match_models(const classification* clsf) {
  for (int j = 0; j < clsf->n_classes; j++) {
    const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
    const model* m = c->model;
    if (class_num_tparms(c) != model_n_terms(m)) {
      user_error("ERROR: the model file %s%s\n"
                 "       does not match the results read back: its model_index %d has %d "
                 "terms,\n"
                 "       class %d of a classification read has %d\n",
                 dir_prefix(m->model_file), m->model_file.c_str(), m->file_index,
                 model_n_terms(m), j, class_num_tparms(c));
    }
    for (int k = 0; k < class_num_tparms(c); k++) {
      const new_term_params* have = c->tparms[static_cast<std::size_t>(k)];
      const term* t = m->terms[static_cast<std::size_t>(k)];
      const MODEL_TYPES want_type = t->tparm != nullptr ? t->tparm->tppt : model_type(t->type);
      const int want_att = t->tparm != nullptr ? t->tparm->n_att : have->n_att;
      const int want_n_atts = t->tparm != nullptr ? t->tparm->n_atts : have->n_atts;
      if (have->tppt != want_type || have->n_att != want_att || have->n_atts != want_n_atts) {
        user_error("ERROR: the model file %s%s\n"
                   "       does not match the results read back: term %d of its model_index %d\n"
                   "       is %s over attribute %d (n_atts %d), class %d of a classification\n"
                   "       read has %s over attribute %d (n_atts %d)\n",
                   dir_prefix(m->model_file), m->model_file.c_str(), k, m->file_index,
                   model_type_name(want_type), want_att, want_n_atts, j,
                   model_type_name(have->tppt), have->n_att, have->n_atts);
      }
    }
  }
}

// What names an attribute: its type, sub-type and description ("real
// log_transform \"Log depth\"" for a derived one).
struct att_identity {
  std::string type, sub_type, dscrp;
};

std::vector<att_identity> att_identities(const database* db) {
  std::vector<att_identity> ids;
  for (int i = 0; i < db->n_atts; i++) {
    const att* a = db->att_info[static_cast<std::size_t>(i)];
    if (a == nullptr) break;
    ids.push_back({a->type, a->sub_type, a->dscrp});
  }
  return ids;
}

// The attributes of the expanded database must be those the results were
// made with. A derived attribute is numbered by the order in which the model
// terms are expanded: a model file whose terms over transformed attributes
// now come in another order gives the stored parameters of one derived
// attribute to another, which no term-by-term check can see.
void check_atts_match_stored(const database* db, const std::vector<att_identity>& stored,
                             const model* m) {
  const std::vector<att_identity> now = att_identities(db);
  const std::size_t n = std::min(now.size(), stored.size());
  for (std::size_t i = 0; i < n; i++) {
    const att_identity& a = now[i];
    const att_identity& b = stored[i];
    if (a.type == b.type && a.sub_type == b.sub_type && a.dscrp == b.dscrp) continue;
    user_error("ERROR: the model file %s%s\n"
               "       does not match the results read back: attribute %d is %s %s \"%s\",\n"
               "       in the results read back it is %s %s \"%s\"\n",
               dir_prefix(m->model_file), m->model_file.c_str(), static_cast<int>(i),
               a.type.c_str(), a.sub_type.c_str(), a.dscrp.c_str(), b.type.c_str(),
               b.sub_type.c_str(), b.dscrp.c_str());
  }
}

// The name of the temporary of a replacement in progress, or none. It is
// removed if the run ends before the temporary is renamed: by exit (a
// writer's fault) or by a signal that ends the program at once (a second
// Ctrl-C during a save). The signal handler reads it, hence a lock-free
// atomic pointer to the writer's own name text.
std::atomic<const char*> g_pending_temp{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Async-signal-safe: unlink is on the safe list.
void remove_pending_temp() {
  const char* name = g_pending_temp.load();
  if (name != nullptr) ::unlink(name);
}

}  // namespace

// ---------------------------------------------------------------- files

void write_file_atomically(const std::string& file_name, const char* kind,
                           const std::function<void(std::FILE*)>& write_fn,
                           int checked_writes_p) {
  const std::string target = save_target_of(file_name);
  std::string temp_name = target + ".tmpXXXXXX";
  const int fd = ::mkstemp(temp_name.data());
  if (fd < 0) save_failed(file_name, kind, errno);
  (void)::fchmod(fd, permissions_for(target));  // mkstemp gives 0600

  save_sink sink;
  sink.fd = fd;
  sink.checked_writes_p = checked_writes_p;
  const cookie_io_functions_t io = {nullptr, save_sink_write, nullptr, save_sink_close};
  std::FILE* fp = ::fopencookie(&sink, "w", io);
  if (fp == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp_name.c_str());
    save_failed(file_name, kind, error);
  }
  std::setvbuf(fp, nullptr, _IOFBF, 1 << 16);
  static const int cleanup_registered = [] {
    set_signal_cleanup(remove_pending_temp);
    return std::atexit(remove_pending_temp);
  }();
  (void)cleanup_registered;
  g_pending_temp = temp_name.c_str();
  g_save = save_in_progress{&file_name, kind};
  write_fn(fp);
  g_save = save_in_progress{};
  if (std::fclose(fp) != 0 && sink.error == 0) sink.error = errno != 0 ? errno : EIO;
  if (sink.error == 0 && ::fsync(fd) != 0) sink.error = errno;
  if (::close(fd) != 0 && sink.error == 0) sink.error = errno;
  if (sink.error == 0 && std::rename(temp_name.c_str(), target.c_str()) != 0) {
    sink.error = errno;
  }
  if (sink.error != 0) ::unlink(temp_name.c_str());
  g_pending_temp = nullptr;
  if (sink.error != 0) save_failed(file_name, kind, sink.error);
  sync_folder_of(target);
}

void stop_failed_save(int error) {
  if (g_save.file_name == nullptr) stop_run();
  save_failed(*g_save.file_name, g_save.kind, error != 0 ? error : EIO);
}

void save_clsf_seq(clsf_DS* clsf_seq, int num, const char* save_file_ptr,
                   unsigned int save_compact_p, const char* results_or_chkpt) {
  const char* file_type = nullptr;
  const char* other_file_type = nullptr;  // the same file in the other form
  const char* kind = nullptr;
  if (eqstring(results_or_chkpt, "results")) {
    file_type = save_compact_p != 0 ? "results_bin" : "results";
    other_file_type = save_compact_p != 0 ? "results" : "results_bin";
    kind = "results";
  } else if (eqstring(results_or_chkpt, "chkpt")) {
    file_type = save_compact_p != 0 ? "checkpoint_bin" : "checkpoint";
    other_file_type = save_compact_p != 0 ? "checkpoint" : "checkpoint_bin";
    kind = "checkpoint";
  } else {
    user_error("ERROR: save file extension type %s not handled\n", results_or_chkpt);
  }
  std::string file_name;
  (void)make_and_validate_pathname(file_type, save_file_ptr, &file_name, 0);
  if (save_compact_p != 0) {
    write_file_atomically(
        file_name, kind, [&](std::FILE* fp) { dump_clsf_seq(clsf_seq, num, fp); }, 1);
  } else {
    write_file_atomically(file_name, kind,
                          [&](std::FILE* fp) { write_clsf_seq(clsf_seq, num, fp); });
  }

  // The file of the other form, left by a search that saved in that form,
  // would be taken by a lookup that prefers it (the binary one) and its
  // classifications attached to the newer trials of the search file.
  std::string other_name;
  (void)make_and_validate_pathname(other_file_type, save_file_ptr, &other_name, 0);
  struct stat st {};
  if (::lstat(other_name.c_str(), &st) != 0) return;
  const char* form = save_compact_p != 0 ? "text" : "binary";
  if (::unlink(other_name.c_str()) != 0) {
    const std::string msg = format_text(
        "ERROR: %s file: %s%s could not be removed: %s\n"
        "       it is the %s form of %s%s, which a later run would read in its place\n",
        kind, dir_prefix(other_name), other_name.c_str(), std::strerror(errno), form,
        dir_prefix(file_name), file_name.c_str());
    to_screen_and_log_file(msg, G_log_file_fp, stderr, 1);
    stop_run();
  }
  to_screen_and_log_file(
      format_text("ADVISORY:    removed %s%s,\n"
                  "             the %s file in the %s form that %s%s replaces\n",
                  dir_prefix(other_name), other_name.c_str(), kind, form, dir_prefix(file_name),
                  file_name.c_str()),
      G_log_file_fp, G_stream, 1);
}

std::string previous_results_name(const std::string& results_file) {
  return save_target_of(results_file) + ".previous";
}

void keep_previous_results(const char* results_file_ptr) {
  drop_previous_results(results_file_ptr);
  std::string found;
  if (validate_results_pathname(results_file_ptr, &found, "results", 0, 1) == 0) {
    const std::string mark = previous_results_name(results_file_ptr);
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) save_failed(mark, "results", errno);
    ::close(fd);
    sync_folder_of(mark);
    return;
  }
  const std::string kept = previous_results_name(found);
  const std::string target = save_target_of(found);
  if (::link(target.c_str(), kept.c_str()) != 0) {
    // A file system without hard links: a copy, written whole under a
    // temporary name first like every save.
    write_file_atomically(
        kept, "results",
        [&](std::FILE* fp) {
          const std::unique_ptr<std::FILE, file_closer> in(std::fopen(target.c_str(), "rb"));
          if (!in) stop_failed_save(errno);
          std::vector<char> buffer(1 << 16);
          std::size_t n = 0;
          while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
            if (std::fwrite(buffer.data(), 1, n, fp) != n) stop_failed_save(errno);
          }
          if (std::ferror(in.get()) != 0) stop_failed_save(errno);
        },
        1);
  }
  sync_folder_of(kept);
}

void drop_previous_results(const char* results_file_ptr) {
  for (const char* type : {"results_bin", "results"}) {
    std::string name;
    (void)make_and_validate_pathname(type, results_file_ptr, &name, 0);
    const std::string kept = previous_results_name(name);
    if (::unlink(kept.c_str()) == 0) sync_folder_of(kept);
  }
}

void put_back_previous_results(const std::string& results_file) {
  const std::string kept = previous_results_name(results_file);
  struct stat st {};
  if (::stat(kept.c_str(), &st) == 0 && st.st_size == 0) {
    (void)::unlink(results_file.c_str());
    (void)::unlink(kept.c_str());
  } else if (std::rename(kept.c_str(), save_target_of(results_file).c_str()) != 0) {
    user_error("ERROR: results file: %s%s could not be put back in place of %s%s: %s\n",
               dir_prefix(kept), kept.c_str(), dir_prefix(results_file), results_file.c_str(),
               std::strerror(errno));
  }
  sync_folder_of(kept);
}

std::vector<clsf_DS> get_clsf_seq(const char* results_file_ptr, int expand_p, int want_wts_p,
                                  int update_wts_p, const char* /*file_type*/,
                                  const int* expand_list) {
  const int binary_p = std::strstr(results_file_ptr, ".reb") != nullptr ||
                               std::strstr(results_file_ptr, ".chb") != nullptr
                           ? 1
                           : 0;
  const std::unique_ptr<std::FILE, file_closer> fp(
      std::fopen(results_file_ptr, binary_p == 1 ? "rb" : "r"));
  if (fp == nullptr) {
    user_error("ERROR: results file: %s%s could not be opened: %s\n", dir_prefix(results_file_ptr),
               results_file_ptr, std::strerror(errno));
  }
  if (binary_p == 1) {
    return load_clsf_seq(fp.get(), results_file_ptr, expand_p, want_wts_p, update_wts_p,
                         expand_list);
  }
  return read_clsf_seq(fp.get(), results_file_ptr, expand_p, want_wts_p, update_wts_p,
                       expand_list);
}

// ---------------------------------------------------------------- reading

int expand_this_clsf_p(int expand_p, const int* expand_list, int number_from_1) {
  if (expand_p != 1) return 0;
  if (expand_list == nullptr || expand_list[0] == END_OF_INT_LIST) return 1;
  return member_int_list(number_from_1, expand_list);
}

model_DS model_with_file_index(const std::vector<model_DS>& models, int file_index) {
  for (model_DS m : models) {
    if (m->file_index == file_index) return m;
  }
  return nullptr;
}

att_DS create_read_att_DS(int n, const char* type, const char* sub_type, const char* dscrp) {
  int input_error = 0;
  const int prediction_p = G_prediction_p;
  G_prediction_p = 0;
  att_DS a = create_att_DS(n, &input_error, 0, 0.0, 0.0, 0.0, type, sub_type, dscrp, nullptr,
                           nullptr);
  G_prediction_p = prediction_p;
  return a;
}

model_DS create_read_model_DS(database_DS db) {
  const int saved_m_id = G_m_id;
  model_DS m = create_model_DS();
  G_m_id = saved_m_id;
  m->id[0] = '\0';
  m->compressed_p = 1;
  m->database = db;
  m->expanded_terms = 0;
  return m;
}

int add_read_property(att_DS a, const std::string& name, const std::string& ptype,
                      const std::string& value) {
  if (ptype == "int") {
    int int_value = 0;
    std::sscanf(value.c_str(), "%d", &int_value);
    add_to_plist(a, name.c_str(), "int", int_value);
  } else if (ptype == "flt") {
    float flt_value = 0.0f;
    std::sscanf(value.c_str(), "%f", &flt_value);
    add_to_plist(a, name.c_str(), "flt", static_cast<double>(flt_value));
  } else if (ptype == "str") {
    add_to_plist(a, name.c_str(), "str", value.c_str());
  } else {
    return 0;
  }
  return 1;
}

tparm_DS build_read_tparm_DS() { return make_record<new_term_params>(); }

// ---------------------------------------------------------------- compression

void compress_clsf(clsf_DS clsf, int /*dbmodel*/, int want_wts_p) {
  if (want_wts_p != 0) return;
  for (class_DS c : clsf->classes) {
    std::vector<float>().swap(c->wts);
    // The term records borrowed the released weights.
    for (tparm_DS t : c->tparms) t->wts = nullptr;
  }
}

void share_compressed_records(clsf_DS clsf, clsf_DS first) {
  if (first->database == nullptr || first->database->compressed_p != 1) return;
  // A classification released one by one may have left its address in a
  // group; a record made at that address belongs to the new file's group.
  for (compressed_group& g : G_compressed_groups) std::erase(g.members, clsf);
  std::erase_if(G_compressed_groups, [](const compressed_group& g) { return g.members.empty(); });
  if (clsf == first) {
    G_compressed_groups.push_back(compressed_group{first->database, first->models, {first}});
    return;
  }
  compressed_group* g = group_of(first);
  if (g != nullptr) g->members.push_back(clsf);
}

void free_clsf_seq(std::vector<clsf_DS>* clsf_seq) {
  std::vector<compressed_group> released;
  for (clsf_DS clsf : *clsf_seq) {
    compressed_group* g = group_of(clsf);
    if (g != nullptr) {
      std::erase(g->members, clsf);
      if (g->members.empty()) {
        released.push_back(*g);
        forget_group(g);
      }
    }
    free_clsf_DS(clsf);
  }
  clsf_seq->clear();
  // The classifications are gone; the records only they shared go too.
  for (compressed_group& g : released) {
    for (std::size_t i = 0; i < g.models.size(); i++) {
      free_model_DS(g.models[i], static_cast<int>(i));
    }
    free_database_DS(g.database);
  }
}

void forget_compressed_groups() { std::vector<compressed_group>().swap(G_compressed_groups); }

// ---------------------------------------------------------------- expansion

void expand_clsf_models(clsf_DS clsf) {
  const std::vector<clsf_DS> members = sharing_clsfs(clsf);

  // The attributes the file describes, derived ones included. Expanding
  // the models appends the derived attributes in the order of their terms,
  // so they can be compared only afterwards.
  std::vector<att_identity> stored_atts;
  if (clsf->database != nullptr && clsf->database->compressed_p == 1) {
    stored_atts = att_identities(clsf->database);
  }

  // The database first: expand_database releases the compressed record, so
  // every model and classification that holds it is pointed at the full one
  // before anything else can look at it.
  if (clsf->database != nullptr && clsf->database->compressed_p == 1) {
    database_DS full = expand_database(clsf->database);
    for (model_DS m : clsf->models) m->database = full;
    for (clsf_DS c : members) c->database = full;
  }

  const std::vector<model_DS> old_models = clsf->models;
  std::vector<model_DS> new_models(old_models.size(), nullptr);
  for (std::size_t i = 0; i < old_models.size(); i++) {
    new_models[i] = expand_model(old_models[i]);
    if (new_models[i] == nullptr) {
      user_error("ERROR: the model file %s%s\n"
                 "       does not match the results read back: it holds no model_index %d\n",
                 dir_prefix(old_models[i]->model_file), old_models[i]->model_file.c_str(),
                 old_models[i]->file_index);
    }
    (void)conditional_expand_model_terms(new_models[i], 0, nullptr, nullptr);
  }
  if (!new_models.empty()) check_atts_match_stored(clsf->database, stored_atts, new_models[0]);

  // Re-link every class of every sharing classification to the new model of
  // its old model's file_index, then hand them the new model array.
  for (clsf_DS c : members) {
    for (class_DS cl : c->classes) {
      for (model_DS m : new_models) {
        if (cl->model != nullptr && m->file_index == cl->model->file_index) {
          cl->model = m;
          break;
        }
      }
    }
    c->models = new_models;
  }
  for (clsf_DS c : members) check_classes_match_models(c);

  for (std::size_t i = 0; i < old_models.size(); i++) {
    if (old_models[i] != new_models[i]) free_model_DS(old_models[i], static_cast<int>(i));
  }
  forget_group(group_of(clsf));
}

void expand_clsf_wts(clsf_DS clsf) {
  const int n_data = clsf->database->n_data;
  const std::size_t size = static_cast<std::size_t>(n_data);
  int in_place = 1;
  for (const class_record* c : clsf->classes) {
    if (c->wts.size() != size) {
      in_place = 0;
      break;
    }
    // The weight update sums the float weights in double and stores the sum
    // as a float; the same sum says the weights are the ones w_j came from.
    double sum = 0.0;
    for (const float w : c->wts) sum += static_cast<double>(w);
    if (f32(sum) != c->w_j) {
      in_place = 0;
      break;
    }
  }
  for (class_DS c : clsf->classes) {
    if (in_place == 0) c->wts.assign(size, 0.0f);
    c->num_wts = n_data;
  }
}

clsf_DS expand_clsf(clsf_DS clsf, int want_wts_p, int update_wts_p) {
  if (clsf->database != nullptr && clsf->database->compressed_p == 1) {
    expand_clsf_models(clsf);
    check_errors_and_warnings(clsf->database, clsf->models.data(), clsf_num_models(clsf));
  }
  check_classes_match_models(clsf);
  for (class_DS c : clsf->classes) {
    for (int j = 0; j < class_num_tparms(c); j++) {
      c->tparms[static_cast<std::size_t>(j)]->att_indices =
          c->model->terms[static_cast<std::size_t>(j)]->att_list.data();
    }
  }
  if (want_wts_p == 1 || update_wts_p == 1) expand_clsf_wts(clsf);
  if (update_wts_p == 1) update_wts(clsf, clsf);
  return clsf;
}

}  // namespace vandrel
