// frame/file_names.cpp -- file names built from the user's arguments: the
// stem (the argument up to the first '.' of its file name) followed by the
// extension of the file's kind, and the lookups that prefer a binary form to
// a text form. Not-found messages go to standard error, written straight to
// the stream so that a long name behind the directory prefix is printed whole.
#include "frame/file_names.h"

#include <cstdio>
#include <cstring>

#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"

namespace vandrel {

namespace {

struct kind_extension {
  const char* kind;
  const char* extension;
};

constexpr kind_extension KIND_EXTENSIONS[] = {
    {"header", ".hd2"},        {"model", ".mod"},           {"search params", ".s-p"},
    {"reports params", ".r-p"}, {"search", ".sch"},          {"results", ".res"},
    {"results_bin", ".reb"},   {"checkpoint", ".chp"},      {"checkpoint_bin", ".chb"},
    {"log", ".log"},           {"influ_vals", ".if"},        {"xref_class", ".cl"},
    {"xref_case", ".cs"}};

const char* kind_extension_of(const char* kind) {
  for (const kind_extension& k : KIND_EXTENSIONS)
    if (std::strcmp(k.kind, kind) == 0) return k.extension;
  return nullptr;
}

// The argument up to, not including, the first '.' of its file name. A '.'
// in a directory part does not end the stem: "../data/train.db2" and
// "./train.db2" name train files, not ".hd2" in the current directory, and a
// folder such as "run.2" keeps its files' names.
std::string stem_of(const char* file_arg) {
  const char* slash = std::strrchr(file_arg, '/');
  const char* dot = std::strchr(slash == nullptr ? file_arg : slash + 1, '.');
  return dot == nullptr ? std::string(file_arg) : std::string(file_arg, dot);
}

// Ends the run when the argument or a name built from it exceeds the limit.
void check_pathname_length(const char* file_arg, std::size_t built_length) {
  if (std::strlen(file_arg) > static_cast<std::size_t>(MAX_PATHNAME_LEN) ||
      built_length > static_cast<std::size_t>(MAX_PATHNAME_LEN)) {
    user_error("ERROR: pathname %s is greater than %d chars -- see vandrel \n", file_arg,
               MAX_PATHNAME_LEN);
  }
}

int readable_p(const std::string& name, const char* mode) {
  std::FILE* fp = std::fopen(name.c_str(), mode);
  if (fp == nullptr) return 0;
  std::fclose(fp);
  return 1;
}

// The binary candidate first, then the text one. silent_p 1 suppresses both
// the message and the exit.
int find_binary_or_text(const char* caller, const char* file_pathname,
                        const char* binary_extension, const char* text_extension,
                        std::string* found_file_ptr, int exit_if_error_p, int silent_p,
                        int* binary_p) {
  const std::string stem = stem_of(file_pathname);
  const std::string binary_name = stem + binary_extension;
  const std::string text_name = stem + text_extension;
  if (readable_p(binary_name, "rb")) {
    *found_file_ptr = binary_name;
    *binary_p = 1;
    return 1;
  }
  if (readable_p(text_name, "r")) {
    *found_file_ptr = text_name;
    *binary_p = 0;
    return 1;
  }
  if (silent_p != 1) {
    safe_fprintf(stderr, caller,
                 "ERROR: neither \n       %s%s, \n       nor \n       %s%s \n       were found! \n",
                 dir_prefix(binary_name), binary_name.c_str(), dir_prefix(text_name),
                 text_name.c_str());
    if (exit_if_error_p == 1) stop_run();
  }
  return 0;
}

}  // namespace

int make_and_validate_pathname(const char* type, const char* file_arg, std::string* file_ptr,
                               int validate_p) {
  const char* extension = kind_extension_of(type);
  if (extension == nullptr) user_error("ERROR: file type: %s not handled! \n", type);
  const std::string stem = stem_of(file_arg);
  check_pathname_length(file_arg, file_ptr->size() + stem.size() + std::strlen(extension));
  *file_ptr += stem;
  *file_ptr += extension;
  if (validate_p == 1) {
    if (!readable_p(*file_ptr, "r")) {
      safe_fprintf(stderr, __func__, "ERROR: %s file: %s%s not found! \n", type,
                   dir_prefix(*file_ptr), file_ptr->c_str());
      return 0;
    }
  }
  return 1;
}

int validate_data_pathname(const char* file_pathname, std::string* found_file_ptr,
                           int exit_if_error_p, int silent_p) {
  check_pathname_length(file_pathname, stem_of(file_pathname).size() + 4);  // ".dbb", ".db2"
  int binary_p = 0;
  if (!find_binary_or_text(__func__, file_pathname, ".dbb", ".db2", found_file_ptr, exit_if_error_p,
                           silent_p, &binary_p)) {
    return 0;
  }
  G_data_file_format = binary_p ? "binary" : "ascii";
  return 1;
}

int validate_results_pathname(const char* file_pathname, std::string* found_file_ptr,
                              const char* type, int exit_if_error_p, int silent_p) {
  check_pathname_length(file_pathname, stem_of(file_pathname).size() + 4);  // ".reb" ... ".chp"
  const char* binary_extension = nullptr;
  const char* text_extension = nullptr;
  if (std::strcmp(type, "results") == 0) {
    binary_extension = ".reb";
    text_extension = ".res";
  } else if (std::strcmp(type, "checkpoint") == 0) {
    binary_extension = ".chb";
    text_extension = ".chp";
  } else {
    internal_error("ERROR: type %s not handled by validate_results_pathname\n", type);
  }
  int binary_p = 0;
  return find_binary_or_text(__func__, file_pathname, binary_extension, text_extension, found_file_ptr,
                             exit_if_error_p, silent_p, &binary_p);
}

}  // namespace vandrel
