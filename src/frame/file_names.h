// frame/file_names.h -- every file is named by the user's argument with its
// extension replaced by the fixed extension of its kind. The stem of an
// argument is the text before the first '.' of its file name (a '.' in a
// directory part does not end it).
#pragma once

#include <string>

namespace vandrel {

constexpr int MAX_PATHNAME_LEN = 159;  // characters of a full file name

// Appends stem + the extension of kind type to *file_ptr (which callers pass
// empty). With validate_p 1 the file must exist: 0 after
// "ERROR: %s file: %s%s not found! \n" when it cannot be opened, else 1.
// An unknown kind or an overlong name ends the run with status 1.
[[nodiscard]] int make_and_validate_pathname(const char* type, const char* file_arg,
                                             std::string* file_ptr, int validate_p);

// Looks for the ".dbb" then the ".db2" file of the argument's stem. Found:
// its name replaces *found_file_ptr, G_data_file_format becomes "binary" or
// "ascii", result 1. Neither: unless silent_p, the neither-nor message and,
// with exit_if_error_p, exit status 1; result 0.
[[nodiscard]] int validate_data_pathname(const char* file_pathname, std::string* found_file_ptr,
                                         int exit_if_error_p, int silent_p);

// The same for type "results" (".reb" then ".res") or "checkpoint" (".chb"
// then ".chp"); does not touch G_data_file_format.
[[nodiscard]] int validate_results_pathname(const char* file_pathname,
                                            std::string* found_file_ptr, const char* type,
                                            int exit_if_error_p, int silent_p);

}  // namespace vandrel
