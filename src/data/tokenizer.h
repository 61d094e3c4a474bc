// data/tokenizer.h -- splits the text input files into lines and the lines
// into tokens. Each reader chooses its separator and its comment characters;
// a token may be double-quoted to hold blanks and separators.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vandrel {

constexpr int MAX_TOKEN_LEN = 159;  // characters of one token

// Reads one line into s, newline included. 1 when a line was read (a last
// line without a newline counts), 0 at end of file. A line of 2999
// characters without a newline prints
// "ERROR: read_line read a line longer than %d characters\n" and ends the
// run with status 1. A carriage return before the newline is dropped.
[[nodiscard]] int read_line(std::string* s, std::FILE* stream);

// The tokens of the next line that holds any: comment lines (first character
// among comment_chars) and lines of only separators, blanks and tabs are
// skipped; with first_read 1, lines beginning with '#', '!', ';' or a blank
// are skipped as well. Returns 1 with the tokens in *tokens, or 0 at the end
// of the input (tokens emptied).
[[nodiscard]] int get_line_tokens(std::FILE* stream, char separator_char, int n_comment_chars,
                                  const char* comment_chars, int first_read,
                                  std::vector<std::string>* tokens);

// Splits one line (already read) into tokens; the rules of get_line_tokens
// for one line. Returns the number of tokens; a comment line gives 0.
int split_line_tokens(const std::string& line, char separator_char, int n_comment_chars,
                      const char* comment_chars, std::vector<std::string>* tokens);

}  // namespace vandrel
