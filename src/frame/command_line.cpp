// frame/command_line.cpp -- start-up: init() sets the run-wide defaults and
// the term-type registry; the command line is checked word by word, every
// input file is validated before the run stops on any that is missing (so
// the user sees all of them at once), the output names are derived from one
// argument's stem, and the mode's driver takes over.
#include "frame/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "data/table_import.h"
#include "frame/failure.h"
#include "frame/file_names.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "model/properties.h"
#include "reports/report_driver.h"
#include "search/search_driver.h"

namespace vandrel {

namespace {

void copy_short(char (&dest)[SHORT_STR_LEN], const char* text) {
  std::snprintf(dest, sizeof dest, "%s", text);
}

// The current directory with '/' separators and one trailing '/', printed
// before relative file names in messages.
void set_absolute_pathname() {
  char cwd[ABSOLUTE_PATHNAME_MAX + 1];
  if (getcwd(cwd, sizeof cwd) == nullptr) {  // no current directory, or a longer one
    G_absolute_pathname = "<current working directory>/";
    std::fputs("\nWARNING: calling getwd (current working directory) returned 0\n", stderr);
    return;
  }
  G_absolute_pathname = cwd;
  if (G_absolute_pathname.back() != '/') G_absolute_pathname += '/';  // "/" stays "/"
}

[[noreturn]] void usage_error(const char* msg) {
  std::fputs(msg, stderr);
  vandrel_args();
  stop_run();
}

// Hands the run to the search driver, which names the results file it
// writes in its own copy of the name.
void run_search(const run_files& files) {
  std::string results_file = files.results_file;
  static_cast<void>(vandrel_search(files.data_file.c_str(), files.header_file.c_str(),
                                   files.model_file.c_str(), files.search_params_file.c_str(),
                                   files.search_file.c_str(), &results_file,
                                   files.log_file.c_str()));
}

// Hands the run to the report driver, which runs prediction when a test
// data file is named.
void run_reports(const run_files& files) {
  static_cast<void>(vandrel_reports(files.results_file.c_str(), files.search_file.c_str(),
                                    files.reports_params_file.c_str(),
                                    files.influ_vals_file.c_str(), files.xref_class_file.c_str(),
                                    files.xref_case_file.c_str(), files.test_data_file.c_str()));
}

// The name of the derived file of kind type (no existence check).
void derive_name(const char* type, const char* file_arg, std::string* file_ptr) {
  static_cast<void>(make_and_validate_pathname(type, file_arg, file_ptr, 0));
}

}  // namespace

void init() {
  copy_short(G_transforms[0], "log_transform");
  copy_short(G_transforms[1], "log_odds_transform");
  const char* att_types[N_ATT_TYPES] = {"dummy", "none", "discrete", "real", "real_and_error"};
  for (int i = 0; i < N_ATT_TYPES; ++i) copy_short(G_att_type_data[i], att_types[i]);
  G_checkpoint_file.clear();
  G_absolute_pathname.clear();
  set_absolute_pathname();
  G_rand_base_normalizer = 2147483647.0;  // 2^31 - 1
  init_properties();
}

void vandrel_args() {
  std::fputs(
      "\n"
      " Vandrel Search: \n"
      "       vandrel  -search    train_file.db2 {.dbb}  ...train set .....\n"
      "                            train_file.hd2         ...data header....\n"
      "                            train_file.mod         ...data model.....\n"
      "                            train_srch.s-p         ...search param...  \n"
      "\n"
      " Vandrel Reports: \n"
      "       vandrel  -reports   train_srch.res {.reb}  ...results........ \n"
      "                            train_srch.sch         ...search......... \n"
      "                            train_rprt.r-p         ...report param... \n"
      "\n"
      " Vandrel Prediction: \n"
      "       vandrel  -predict   test_file .db2 {.dbb}  ...test set.......\n"
      "                            train_srch.res {.reb}  ...results........\n"
      "                            train_srch.sch         ...search.........\n"
      "                            train_rprt.r-p         ...report param... \n"
      "\n"
      " Vandrel Import: \n"
      "       vandrel  -import    table_file.csv {.arff} ...table............ \n"
      "                            writes table_file.hd2 .db2 .mod .s-p .r-p \n"
      "\n",
      stderr);
}

void vandrel_help(std::FILE* fp) {
  safe_fprintf(
      fp, __func__,
      "vandrel %.1f -- finds the classes in a table of cases without being told them\n"
      "\n"
      "usage:\n"
      "  vandrel -search  data.db2 data.hd2 data.mod srch.s-p  search for classes\n"
      "  vandrel -reports srch.res srch.sch rprt.r-p           report the best classifications\n"
      "  vandrel -predict test.db2 srch.res srch.sch rprt.r-p  classify new cases\n"
      "  vandrel -import  table.csv (or table.arff)            write a table's input files\n"
      "  vandrel -import  table.csv -label NAME                the same, NAME the known label\n"
      "  vandrel -help, vandrel -version                       this text, the version\n"
      "\n"
      "The user's manual: %s/README.md\n",
      double(VD_VERSION), VANDREL_DOCS_DIR);
}

void vandrel_version(std::FILE* fp) {
  safe_fprintf(fp, __func__, "vandrel %.1f\n", double(VD_VERSION));
}

run_mode read_command_line(int argc, char** argv, run_files* files) {
  if (argc == 1) {
    vandrel_args();
    return NO_MODE;
  }
  // A lone help or version word; with more words the checks below apply.
  if (argc == 2) {
    const std::string word = argv[1];
    if (word == "-help" || word == "--help" || word == "-h") {
      vandrel_help(stdout);
      return NO_MODE;
    }
    if (word == "-version" || word == "--version") {
      vandrel_version(stdout);
      return NO_MODE;
    }
  }
  // The import mode takes the table, and -label with a column name; the
  // others keep their own checks.
  if (std::strcmp(argv[1], "-import") == 0) {
    const int label_p = argc == 5 && std::strcmp(argv[3], "-label") == 0 ? 1 : 0;
    if (argc != 3 && label_p == 0) {
      usage_error("\nERROR: invalid number of arguments for \"vandrel -import\" \n");
    }
    if (access(argv[2], R_OK) != 0) {
      std::fprintf(stderr, "ERROR: table file: %s%s not found! \n", dir_prefix(argv[2]), argv[2]);
      vandrel_args();
      stop_run();
    }
    files->table_file = argv[2];
    if (label_p == 1) files->label = argv[4];
    return IMPORT_MODE;
  }
  if (argc != 5 && argc != 6) usage_error("\nERROR: invalid number of arguments for \"vandrel\" \n");
  run_mode mode = NO_MODE;
  if (std::strcmp(argv[1], "-search") == 0) {
    mode = SEARCH_MODE;
  } else if (std::strcmp(argv[1], "-reports") == 0) {
    mode = REPORTS_MODE;
  } else if (std::strcmp(argv[1], "-predict") == 0) {
    mode = PREDICT_MODE;
  } else {
    user_error("ERROR: the second argument must be \"-search\", \"-reports\", or \"-predict\"\n");
  }

  // Every input is tried; each failure prints its own message.
  int all_found_p = 1;
  const auto found = [&all_found_p](int found_p) {
    if (!found_p) all_found_p = 0;
  };
  switch (mode) {
    case NO_MODE:
    case IMPORT_MODE: break;
    case SEARCH_MODE:
      if (argc != 6) usage_error("\nERROR: invalid number of arguments for \"vandrel -search\" \n");
      found(validate_data_pathname(argv[2], &files->data_file, 0, 0));
      found(make_and_validate_pathname("header", argv[3], &files->header_file, 1));
      found(make_and_validate_pathname("model", argv[4], &files->model_file, 1));
      found(make_and_validate_pathname("search params", argv[5], &files->search_params_file, 1));
      break;
    case REPORTS_MODE:
      if (argc != 5) usage_error("\nERROR: invalid number of arguments for \"vandrel -reports\" \n");
      found(validate_results_pathname(argv[2], &files->results_file, "results", 0, 0));
      found(make_and_validate_pathname("search", argv[3], &files->search_file, 1));
      found(make_and_validate_pathname("reports params", argv[4], &files->reports_params_file, 1));
      break;
    case PREDICT_MODE:
      if (argc != 6) usage_error("\nERROR: invalid number of arguments for \"vandrel -predict\" \n");
      found(validate_data_pathname(argv[2], &files->test_data_file, 0, 0));
      found(validate_results_pathname(argv[3], &files->results_file, "results", 0, 0));
      found(make_and_validate_pathname("search", argv[4], &files->search_file, 1));
      found(make_and_validate_pathname("reports params", argv[5], &files->reports_params_file, 1));
      break;
  }
  if (!all_found_p) {
    vandrel_args();
    stop_run();
  }

  // Output names from one argument's stem.
  switch (mode) {
    case NO_MODE:
    case IMPORT_MODE: break;
    case SEARCH_MODE:
      derive_name("log", argv[5], &files->log_file);
      derive_name("search", argv[5], &files->search_file);
      derive_name("results", argv[5], &files->results_file);
      break;
    case REPORTS_MODE:
      derive_name("influ_vals", argv[4], &files->influ_vals_file);
      derive_name("xref_class", argv[4], &files->xref_class_file);
      derive_name("xref_case", argv[4], &files->xref_case_file);
      break;
    case PREDICT_MODE:
      derive_name("xref_class", argv[2], &files->xref_class_file);
      derive_name("xref_case", argv[2], &files->xref_case_file);
      break;
  }
  return mode;
}

int vandrel_main(int argc, char** argv) {
  return with_memory_guard(nullptr, [&] {
    run_files files;
    init();
    switch (read_command_line(argc, argv, &files)) {
      case NO_MODE: return 0;
      case SEARCH_MODE:
        run_search(files);
        return 0;
      case REPORTS_MODE:
      case PREDICT_MODE:
        run_reports(files);
        return 0;
      case IMPORT_MODE:
        vandrel_import(files.table_file.c_str(), files.label.c_str());
        return 0;
    }
    return 0;
  });
}

}  // namespace vandrel
