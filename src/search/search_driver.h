// search/search_driver.h -- the -search run mode: reads the search
// parameters, builds or restores a classification, then runs trials until
// the quit key, the time limit or the trial limit stops it, saving the best
// classifications and the search file as it goes.
#pragma once

#include <string>

#include "frame/param_file.h"

namespace vandrel {

// Runs a whole search. The file names are full names, already validated;
// *results_file_ptr is replaced by the name of the results file the search
// writes. Returns 0 when the search ended normally; every fatal condition
// ends the run with status 1 instead.
int vandrel_search(const char* data_file_ptr, const char* header_file_ptr,
                   const char* model_file_ptr, const char* search_params_file_ptr,
                   const char* search_file_ptr, std::string* results_file_ptr,
                   const char* log_file_ptr);

// Reads the search parameters file and checks every value as a search
// does before it starts, printing each error on standard error; the result
// is the number of errors. A file that cannot be opened ends the run with
// status 1.
[[nodiscard]] int check_search_params_file(const char* search_params_file_ptr);

// Fills params with the search parameters table, each entry bound to a
// record of the defaults that lives as long as the program and is reset by
// every call: for listing the parameters, their kinds and their defaults.
void declare_default_search_params(PARAM* params);

}  // namespace vandrel
