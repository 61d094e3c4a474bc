// data/tokenizer.h -- splits the text input files into lines and the lines
// into tokens. Each reader chooses its separator and its comment characters;
// a token may be double-quoted to hold blanks and separators.
//
// Rules of a line:
// - A line whose first character is one of the comment characters is a
//   comment line and yields no token.
// - Tokens are separated by any mix and number of separator characters,
//   blanks and tabs; a line holding only those yields no token and is
//   skipped like an empty line (it never ends the input).
// - A double quote at the start of a token opens a quoted part: everything
//   up to the next double quote belongs to the token, the quotes do not; a
//   quoted part that is not closed runs to the end of the line. After the
//   closing quote the token goes on under the normal rule. A double quote
//   inside an unquoted part is dropped. An empty quoted part ("") is an
//   empty token, so a value written as "" still counts as a value.
// - Every text is an ordinary token: no word and no byte value has a
//   meaning of its own.
// - A token is never cut: one longer than MAX_TOKEN_LEN characters is
//   returned whole, and the reader that limits its texts (a description, a
//   discrete value) refuses it with its own message.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

constexpr int MAX_TOKEN_LEN = 159;  // the longest token the readers expect
constexpr int MAX_LINE_LEN = 2998;  // characters of a line before its newline

// Reads one line into s, its newline included when it has one. 1 when a
// line was read (a last line without a newline counts), 0 at end of file.
// A carriage return before the newline (or before the end of the file) is
// dropped. A line that reaches 2999 characters without a newline prints
// "ERROR: read_line read a line longer than %d characters\n" on standard
// error and ends the run with status 1.
[[nodiscard]] int read_line(std::string* s, std::FILE* stream);

// The tokens of the next line that holds any: comment lines, empty lines
// and lines of only separators, blanks and tabs are skipped; with
// first_read 1, lines at the start that begin with '#', '!', ';' or a blank
// are skipped as well. Returns 1 with the tokens in *tokens, or 0 at the
// end of the input (tokens emptied). The strings of *tokens are reused from
// call to call, so a caller that keeps one vector allocates nothing per line
// once it has seen its longest line.
[[nodiscard]] int get_line_tokens(std::FILE* stream, char separator_char, int n_comment_chars,
                                  const char* comment_chars, int first_read,
                                  std::vector<std::string>* tokens);

// As get_line_tokens, with the tokens as views into the tokenizer's line
// buffer, valid until the next line is read; copies nothing. With
// n_blank_led given, each line skipped that begins with a blank and whose
// first other character is neither a separator, blank or tab nor a comment
// character (a line that would give tokens without its leading blank) adds
// one to *n_blank_led.
// Frees the line buffer and the views that get_line_tokens keeps from call
// to call (they grow to the longest line read); the next line read makes
// them again. For a caller that runs the readers many times in one process
// and must end each run holding nothing.
void release_line_buffers();

[[nodiscard]] int get_line_token_views(std::FILE* stream, char separator_char,
                                       int n_comment_chars, const char* comment_chars,
                                       int first_read, std::vector<std::string_view>* views,
                                       int* n_blank_led = nullptr);

// Splits one line (already read, with or without its newline) into tokens
// by the rules above. Returns the number of tokens; a comment line gives 0.
int split_line_tokens(const std::string& line, char separator_char, int n_comment_chars,
                      const char* comment_chars, std::vector<std::string>* tokens);

}  // namespace vandrel
