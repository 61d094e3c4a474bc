// frame/param_file.h -- parameter files: a driver declares a table of the
// parameters it understands, each bound to one of its variables that already
// holds the default; getparams overwrites those the file names and counts the
// errors; putparams prints the table back.
#pragma once

#include <cstdio>

namespace vandrel {

enum PARAMTYPE { STRING = 0, BOOL = 1, INT = 2, FLOAT = 3, DOUBLE = 4, INT_LIST = 5 };

constexpr int MAX_N_PARAMS = 35;        // parameters a table can hold
constexpr int PARAM_NAME_LEN = 35;      // name: 34 characters and terminator
constexpr int PARAM_LINE_LEN = 100;     // longest line of a parameter file

// One table entry. A table is an array of MAX_N_PARAMS + 1 entries; an entry
// whose paramptr is null ends it.
struct PARAM {
  PARAMTYPE paramtype = STRING;           // kind of the variable
  char paramname[PARAM_NAME_LEN] = {};    // name as written in the file
  void* paramptr = nullptr;               // the variable (holds the default)
  void* paramptr_overridden = nullptr;    // copy of the default once overridden
  int overridden_p = 0;                   // 1 once the file named it with a value
  int max_length = 0;                     // capacity of STRING / INT_LIST variables
};
using PARAMP = PARAM*;

// Fills entry nparams and marks entry nparams + 1 as the end. More than 35
// parameters or a name over 34 characters end the program abnormally.
void defparam(PARAM* params, int nparams, const char* name, PARAMTYPE type, void* ptr,
              int max_length);

// Reads fp to its end, sets the named variables, prints each error on
// standard error and returns the number of errors.
[[nodiscard]] int getparams(std::FILE* fp, PARAM* params);

// Writes the table on one line ending with "\n\n": every parameter with its
// default (only_overridden_p 0) or the overridden ones with their values (1).
void putparams(std::FILE* fp, const PARAM* params, int only_overridden_p);

}  // namespace vandrel
