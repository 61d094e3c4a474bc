// data/header_file.cpp -- reads the header file into the attribute table of
// the database being read. The definition lines are all examined before the
// run stops, so one pass over a faulty header shows every error in it.
#include "data/header_file.h"

#include <cmath>
#include <cstring>

#include "core/classification.h"
#include "data/data_file.h"
#include "data/tokenizer.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/record_ledger.h"
#include "terms/numeric.h"

namespace vandrel {

// A null stream is replaced by stderr, so an input error reaches the screen even when the caller
// gave no stream. It only reports: stopping the run or setting an error flag is left to the
// caller.
void input_error_message(const std::string& msg, std::FILE* log_file_fp, std::FILE* stream) {
  to_screen_and_log_file(msg, log_file_fp, stream != nullptr ? stream : stderr, 1);
}

namespace {

// The next word of the stream (up to a blank, tab, newline or the end).
std::string read_word(std::FILE* stream) {
  std::string word;
  int c = std::getc(stream);
  // c stays an int until it is known not to be EOF. A stream standing at a blank or a line end
  // gives an empty word.
  while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
    word.push_back(static_cast<char>(c));
    c = std::getc(stream);
  }
  // The delimiter goes back so that read_rest_of_line still finds it. From "number_of_attributes
  // 12" the word is taken and " 12" is left. If a newline were swallowed here, a keyword without a
  // value would take the following line as its value.
  if (c != EOF) std::ungetc(c, stream);
  return word;
}

// The rest of the current line, its newline read and dropped.
std::string read_rest_of_line(std::FILE* stream) {
  std::string line;
  // The last line of a file may lack a newline, so the last character is dropped only when it is
  // one.
  if (read_line(&line, stream) == 1 && !line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The first blank-separated word of a text, or "".
std::string first_word(const std::string& text) {
  std::vector<std::string> words;
  return split_line_tokens(text, ' ', 0, "", &words) > 0 ? words[0] : std::string();
}

// The character of a quoted setting; the default when the file ends first.
char read_quoted_char(const char* name, std::FILE* stream, char default_char) {
  // The result is kept as an int so that EOF can be told from a character before it is narrowed to
  // char.
  const int c = read_char_from_single_quotes(name, stream);
  return c == EOF ? default_char : static_cast<char>(c);
}

// Copies a keyword the program itself chose into a fixed field.
void copy_short(char (&field)[SHORT_STR_LEN], const char* text) {
  // The test is >= because the field also needs room for the terminating null: at most
  // SHORT_STR_LEN - 1 characters fit, and the strcpy below relies on it.
  if (std::strlen(text) >= SHORT_STR_LEN)
    internal_error("ERROR: create_att_DS: keyword %s is longer than %d characters\n", text,
                   SHORT_STR_LEN - 1);
  std::strcpy(field, text);
}

// A float parameter: a text atof_p takes whose value a float can hold. The
// field is a float, so 1e39 would be stored as an infinity.
double float_parameter(const std::string& text, int* float_p) {
  const double value = atof_p(text.c_str(), float_p);
  // The cast comes before the test because 1e39 is finite as a double and becomes infinite only as
  // a float. The value is returned even when refused, so callers must look at float_p before using
  // it.
  if (*float_p == 1 && std::isinf(static_cast<float>(value))) *float_p = 0;
  return value;
}

// Item k (counted from 1) of a definition line; a missing item is "".
const std::string& item(const std::vector<std::string>& tokens, std::size_t k) {
  // The empty string is static because a reference to it is returned and must outlive the call. k
  // must be at least 1: 0 would pass the size test and index before the first token.
  static const std::string empty;
  return k <= tokens.size() ? tokens[k - 1] : empty;
}

}  // namespace

// Sets the format characters and the attribute count of G_input_data_base, which must already
// point to a database. It leaves the stream after the directive lines, where
// define_attribute_definitions goes on reading, and it returns only with n_atts in 1 ..
// MAX_N_ATTS.
void define_data_file_format(std::FILE* header_file_fp, std::FILE* log_file_fp, std::FILE* stream) {
  database_DS d_base = G_input_data_base;
  // Everything a directive can set gets its default first, so a directive left out of the header
  // means the default and not a value from an earlier read.
  d_base->n_atts = 0;
  d_base->input_n_atts = 0;
  d_base->separator_char = ' ';
  d_base->comment_char = ';';
  d_base->unknown_token = '?';

  // A word (not interpreted) and the number of directive lines.
  int n_directives = 0;
  if (discard_comment_lines(header_file_fp) != EOF) {
    std::vector<std::string> words;
    // Only the second word counts: a line "defs 3" announces three directives. If it is missing or
    // not an integer, n_directives stays 0, no directive is read, and the run stops below because
    // the attribute count is still 0.
    if (split_line_tokens(read_rest_of_line(header_file_fp), ' ', 0, "", &words) >= 2) {
      int integer_p = 0;
      const int n = atoi_p(words[1].c_str(), &integer_p);
      if (integer_p == 1) n_directives = n;
    }
  }
  // Only the upper side needs a limit: with a zero or negative count the loop below does not run.
  if (n_directives > MAX_DIRECTIVES) n_directives = MAX_DIRECTIVES;

  for (int i = 0; i < n_directives; ++i) {
    if (discard_comment_lines(header_file_fp) == EOF) break;
    const std::string keyword = read_word(header_file_fp);
    if (keyword == "number_of_attributes") {
      int integer_p = 0;
      const int n = atoi_p(first_word(read_rest_of_line(header_file_fp)).c_str(), &integer_p);
      // A count that is not an integer becomes 0, so the positive-count test after the loop
      // reports it and no separate message is needed here.
      d_base->input_n_atts = integer_p == 1 ? n : 0;
    } else if (keyword == "separator_char") {
      d_base->separator_char = read_quoted_char("separator_char", header_file_fp, ' ');
    } else if (keyword == "comment_char") {
      d_base->comment_char = read_quoted_char("comment_char", header_file_fp, ';');
    } else if (keyword == "unknown_token") {
      d_base->unknown_token = read_quoted_char("unknown_token", header_file_fp, '?');
    } else {
      input_error_message(
          format_text("ERROR[2]: invalid data file format definition name: %s\n", keyword.c_str()),
          log_file_fp, stream);
      // An unknown keyword ends the run at once, unlike a faulty attribute definition, which only
      // sets a flag while the remaining lines are checked.
      stop_run();
    }
  }

  // The settings are reported only when there is a log file; without one they do not go to the
  // screen either.
  if (log_file_fp != nullptr) {
    char msg[FXLSTR_LEN];
    safe_sprintf(msg, sizeof msg, __func__,
                 "ADVISORY[2]: data_file_format settings:\n             "
                 "separator_char = '%c', comment_char = '%c',\n             unknown_token='%c'\n",
                 d_base->separator_char, d_base->comment_char, d_base->unknown_token);
    to_screen_and_log_file(msg, log_file_fp, stream, 1);
  }

  // n_atts starts equal to the declared count. input_n_atts keeps that count on its own, since
  // n_atts also covers derived attributes later.
  d_base->n_atts = d_base->input_n_atts;
  if (d_base->n_atts <= 0) {
    char msg[FXLSTR_LEN];
    safe_sprintf(msg, sizeof msg, __func__,
                 "ERROR[2]: the number of attributes %d should be a positive integer.\n",
                 d_base->n_atts);
    input_error_message(msg, log_file_fp, stream);
    stop_run();
  }
  // The limit is tested before process_attribute_definitions sizes the attribute table from this
  // number.
  if (d_base->n_atts > MAX_N_ATTS) {
    char msg[FXLSTR_LEN];
    safe_sprintf(msg, sizeof msg, __func__,
                 "ERROR[2]: the number of attributes %d is more than %d, the most this program "
                 "holds.\n",
                 d_base->n_atts, MAX_N_ATTS);
    input_error_message(msg, log_file_fp, stream);
    stop_run();
  }
}

namespace {

// Fills att_info in three steps: drop the old records, read up to n_atts definition lines, then
// put a dummy in each slot still empty. When it returns, slots 0 .. n_atts - 1 all hold a record,
// and any slots beyond them are null.
void process_attribute_definitions(database_DS d_base, std::FILE* header_file_fp,
                                   const char* header_file_ptr, std::FILE* log_file_fp,
                                   std::FILE* stream) {
  const int n_atts = d_base->n_atts;
  // The table only grows: with 50 slots allocated, 80 attributes make it 80, while 10 leave it at
  // 50.
  if (d_base->allo_n_atts < n_atts) d_base->allo_n_atts = n_atts;
  // The table holds raw pointers, so records from an earlier read must be released before assign
  // overwrites them.
  for (att_DS& a : d_base->att_info) {
    free_att_DS(a);
    a = nullptr;
  }
  d_base->att_info.assign(static_cast<std::size_t>(d_base->allo_n_atts), nullptr);

  // Lines beginning with a comment character or a blank are comments.
  static const char comment_chars[] = "!#; \n";
  std::vector<std::string> tokens;
  int input_error = 0;
  int n_lines = 0;
  long long declared_values = 0;  // ranges of the attributes defined so far
  // n_lines counts lines, not filled slots: a refused line or a repeated number uses up one of the
  // n_atts turns. With three attributes and lines numbered 0, 1, 1, slot 2 stays empty and becomes
  // a dummy.
  for (; n_lines < n_atts; ++n_lines) {
    // A result of 0 ends the reading early. That is not an error: the attributes without a line
    // become dummies below.
    if (get_line_tokens(header_file_fp, ' ', 5, comment_chars, 0, &tokens) == 0) break;
    int integer_p = 0;
    const int att_num = atoi_p(tokens[0].c_str(), &integer_p);
    // att_num indexes att_info, so it must lie in 0 .. n_atts - 1. Lines may come in any order, as
    // the number alone picks the slot.
    if (integer_p == 0 || att_num < 0 || att_num >= n_atts) {
      input_error_message(format_text("ERROR[2]: expecting integer attribute index %d, read %s\n",
                                      n_lines, tokens[0].c_str()),
                          log_file_fp, stream);
      input_error = 1;
      continue;  // one typo must not turn the remaining attributes into dummies
    }
    // One error flag for all lines: after an error no record is made (the
    // run stops after the last line), while every line is still checked.
    att_DS a = process_attribute_def(att_num, &input_error, tokens, log_file_fp, stream);
    // Null comes back only with input_error at 1, either from this line or from an earlier one, so
    // nothing more has to be recorded here.
    if (a == nullptr) continue;
    att_DS& slot = d_base->att_info[static_cast<std::size_t>(att_num)];
    // The replaced range must leave the sum before its record is freed. If attribute 3 is given
    // range 10 and later range 4, the sum goes 10, 0, 4, not 14.
    if (slot != nullptr) declared_values -= slot->range;
    free_att_DS(slot);  // a later line for the same number replaces the earlier one
    slot = a;
    declared_values += a->range;
    if (declared_values > MAX_DISCRETE_VALUES) {
      // Reported once: after it no record is made, so the sum stays put.
      input_error_message(
          format_text("ERROR[2]: the ranges of the discrete attributes up to attribute[%2d] %s\n"
                      "          add up to %lld values, more than %lld, the most this program "
                      "holds\n",
                      att_num, a->dscrp, declared_values, MAX_DISCRETE_VALUES),
          log_file_fp, stream);
      input_error = 1;
    }
  }
  // The stop comes before the advisory and the dummies, so an attribute table with refused lines
  // is never completed.
  if (input_error == 1) stop_run();

  const std::string msg =
      format_text("ADVISORY[2]: read %d attribute defs from \n             %s%s\n", n_lines,
                  dir_prefix(header_file_ptr), header_file_ptr);
  to_screen_and_log_file(msg, G_log_file_fp, G_stream, 1);

  for (int i = 0; i < n_atts; ++i) {
    att_DS& slot = d_base->att_info[static_cast<std::size_t>(i)];
    if (slot != nullptr) continue;
    // A fresh flag of 0 is needed because create_att_DS makes no record when the flag is 1.
    int no_error = 0;
    slot = create_att_DS(i, &no_error, 0, 0.0, 0.0, 0.0, "dummy", "nil", "unspecified_attribute",
                         log_file_fp, stream);
    // This mark tells a dummy filled in here from one the header declared as type dummy, which
    // does not get it.
    slot->warnings_and_errors->unspecified_dummy_warning = "true";
  }
}

}  // namespace

void define_attribute_definitions(std::FILE* header_file_fp, const char* header_file_ptr,
                                  std::FILE* log_file_fp, std::FILE* stream) {
  process_attribute_definitions(G_input_data_base, header_file_fp, header_file_ptr, log_file_fp,
                                stream);
}

// Checks one definition line and turns it into a record. Most errors do not return at once: they
// set the flag, control runs on to create_att_DS, and that returns null because of the flag. A
// correct line therefore also gives null once an earlier line has failed, yet its own errors are
// still reported.
att_DS process_attribute_def(int att_num, int* input_error_ptr,
                             const std::vector<std::string>& tokens, std::FILE* log_file_fp,
                             std::FILE* stream) {
  auto error = [&](const std::string& msg) {
    input_error_message(msg, log_file_fp, stream);
    *input_error_ptr = 1;
  };
  // The number, type, sub_type and description are all required. The message may ask for items the
  // line lacks, as item gives "" for them.
  if (tokens.size() < 4) {
    error(
        format_text("ERROR[2]: expected at least %d items: \n"
                    "          <att_num> <att_type> <att_sub_type> <att_description> \n"
                    "          read %d: %s %s %s\n",
                    4, static_cast<int>(tokens.size()), item(tokens, 1).c_str(),
                    item(tokens, 2).c_str(), item(tokens, 3).c_str()));
    return nullptr;
  }
  const std::string& type = item(tokens, 2);
  const std::string& sub_type = item(tokens, 3);
  // dscrp points into the tokens of this line, which are reused for the next one; create_att_DS
  // copies the text into the record.
  const char* dscrp = item(tokens, 4).c_str();
  const std::string& item5 = item(tokens, 5);
  const std::string& item6 = item(tokens, 6);
  const std::string& item7 = item(tokens, 7);
  const std::string& item8 = item(tokens, 8);
  int range = 0;
  double zero_point = 0.0, rel_error = 0.0, meas_error = 0.0;
  int ok = 0;

  if (type == "discrete" && sub_type == "nominal") {
    if (item5 != "range") {
      error(
          format_text("ERROR[2]: expected parameter range, got %s \n"
                      "          for attribute[%2d] %s\n",
                      item5.c_str(), att_num, dscrp));
    } else {
      range = atoi_p(item6.c_str(), &ok);
      // ok is tested first, since the number means nothing when the text was not an integer. A
      // range of 0 is accepted, and so is MAX_DISCRETE_RANGE itself.
      if (ok == 0) {
        error(
            format_text("ERROR[2]: value of parameter range read, %s, was not an integer\n"
                        "          for attribute[%2d] %s\n",
                        item6.c_str(), att_num, dscrp));
      } else if (range < 0) {
        // A negative range would size the count array.
        error(
            format_text("ERROR[2]: value of parameter range read, %s, was below 0\n"
                        "          for attribute[%2d] %s\n",
                        item6.c_str(), att_num, dscrp));
      } else if (range > MAX_DISCRETE_RANGE) {
        error(
            format_text("ERROR[2]: value of parameter range read, %s, was above %d\n"
                        "          for attribute[%2d] %s\n",
                        item6.c_str(), MAX_DISCRETE_RANGE, att_num, dscrp));
      }
    }
  } else if (type == "real" && sub_type == "scalar") {
    // The two parameters may come in either order, as name and value pairs in items 5 to 8.
    // Passing both this test and the next means that one name is zero_point and the other
    // rel_error, so looking at item5 alone settles which value belongs to which.
    if (item5 != "zero_point" && item7 != "zero_point") {
      error(
          format_text("ERROR[2]: expected parameter zero_point, got %s and %s\n"
                      "          for attribute[%2d] %s\n",
                      item5.c_str(), item7.c_str(), att_num, dscrp));
    } else if (item5 != "rel_error" && item7 != "rel_error") {
      error(
          format_text("ERROR[2]: expected parameter rel_error, got %s and %s\n"
                      "          for attribute[%2d] %s\n",
                      item5.c_str(), item7.c_str(), att_num, dscrp));
    } else {
      const bool zero_point_first = item5 == "zero_point";
      const std::string& zero_point_text = zero_point_first ? item6 : item8;
      const std::string& rel_error_text = zero_point_first ? item8 : item6;
      zero_point = float_parameter(zero_point_text, &ok);
      if (ok == 0) {
        error(
            format_text("ERROR[2]: value of parameter zero_point read, %s, was not a float\n"
                        "          for attribute[%2d] %s\n",
                        zero_point_text.c_str(), att_num, dscrp));
      }
      // This call overwrites ok, so the zero_point result had to be tested before it. Both values
      // are read in any case, and a line with two bad numbers gets two messages.
      rel_error = float_parameter(rel_error_text, &ok);
      if (ok == 0) {
        error(
            format_text("ERROR[2]: value of parameter rel_error read, %s, was not a float\n"
                        "          for attribute[%2d] %s\n",
                        rel_error_text.c_str(), att_num, dscrp));
      }
    }
  } else if (type == "real" && sub_type == "location") {
    if (item5 != "error") {
      error(
          format_text("ERROR[2]: expected parameter error, got %s \n"
                      "          for attribute[%2d] %s\n",
                      item5.c_str(), att_num, dscrp));
    } else {
      meas_error = float_parameter(item6, &ok);
      if (ok == 0) {
        error(
            format_text("ERROR[2]: value of parameter error read, %s, was not a float\n"
                        "          for attribute[%2d] %s\n",
                        item6.c_str(), att_num, dscrp));
      }
    }
  } else if (type == "dummy") {
    if (sub_type != "nil" && sub_type != "none") {
      error(
          format_text("ERROR[2]: expected sub_type nil or none, got %s\n"
                      "          for attribute[%2d] %s\n",
                      sub_type.c_str(), att_num, dscrp));
    }
  } else {
    error(
        format_text("ERROR[2]: unknown type/sub_type = %s/%s\n"
                    "          for attribute[%2d] %s\n",
                    type.c_str(), sub_type.c_str(), att_num, dscrp));
  }
  // Parameters that do not belong to the type keep their initial 0: a real scalar has meas_error
  // 0, a discrete attribute has zero_point and rel_error 0.
  return create_att_DS(att_num, input_error_ptr, range, rel_error, meas_error, zero_point,
                       type.c_str(), sub_type.c_str(), dscrp, log_file_fp, stream);
}

att_DS create_att_DS(int att_num, int* input_error_ptr, int range, double rel_error, double error,
                     double zero_point, const char* type, const char* sub_type, const char* dscrp,
                     std::FILE* log_file_fp, std::FILE* stream) {
  if (*input_error_ptr == 1) return nullptr;
  // The limit leaves room for the terminating null in dscrp, which the strcpy below fills without
  // a check of its own.
  if (std::strlen(dscrp) > SHORT_STR_LEN - 1) {
    input_error_message(format_text("ERROR[2]: length of attribute[%2d] description %s\n"
                                    "          is longer than %d characters\n",
                                    att_num, dscrp, SHORT_STR_LEN - 1),
                        log_file_fp, stream);
    stop_run();
  }
  att_DS a = make_record<att>();
  copy_short(a->type, type);
  copy_short(a->sub_type, sub_type);
  std::strcpy(a->dscrp, dscrp);
  a->range = range;
  a->zero_point = static_cast<float>(zero_point);
  a->rel_error = static_cast<float>(rel_error);
  a->error = static_cast<float>(error);
  // A real or discrete attribute gets just the statistics record of its type, and a dummy gets
  // neither. Later code can therefore tell the kinds apart by which pointer is not null.
  if (eqstring(type, "real")) {
    a->r_statistics = make_record<real_stats>();
  } else if (eqstring(type, "discrete")) {
    a->d_statistics = make_record<discrete_stats>();
    a->d_statistics->range = range;
    a->d_statistics->n_observed = range;
    // One zeroed count slot per code: range 3 gives slots 0, 1 and 2.
    a->d_statistics->observed.assign(static_cast<std::size_t>(range), 0);
  }

  // A test file read for prediction uses the trained attribute's statistics
  // and value codes, so that its values mean what they meant in training.
  if (G_prediction_p == 1 && G_training_clsf != nullptr && G_training_clsf->database != nullptr &&
      att_num >= 0 && att_num < G_training_clsf->database->n_atts) {
    const att* trained = G_training_clsf->database->att_info[static_cast<std::size_t>(att_num)];
    if (trained != nullptr && a->r_statistics != nullptr && trained->r_statistics != nullptr) {
      // The record made above is released before its pointer is replaced. From here the statistics
      // are borrowed: r_statistics_owned_p 0 keeps free_att_DS from releasing them, and the
      // trained attribute must outlive this one as long as they are used.
      delete_record(a->r_statistics);
      a->r_statistics = trained->r_statistics;
      a->r_statistics_owned_p = 0;
      a->missing = trained->missing;
      a->range = trained->range;
    } else if (trained != nullptr && a->d_statistics != nullptr) {
      // Codes are positions among the translations. If training gave "red" 0 and "blue" 1, a test
      // file that begins with "blue" still reads it as 1. The count slots stay this attribute's
      // own.
      a->translations = trained->translations;
    }
  }
  a->warnings_and_errors = create_warn_err_DS();
  return a;
}

warn_err_DS create_warn_err_DS() { return make_record<warn_err>(); }

// Empties the texts and lists but keeps the record, so the attribute that points to it can go on
// using it.
void clear_warn_err_DS(warn_err_DS we) {
  we->unspecified_dummy_warning.clear();
  we->unused_translators_warning.clear();
  we->single_valued_warning.clear();
  we->model_expander_warnings.clear();
  we->model_expander_errors.clear();
}

void free_att_DS(att_DS a) {
  if (a == nullptr) return;
  // Statistics borrowed from a trained attribute are left alone; freeing them here would leave the
  // training database with a dangling pointer and release them a second time later.
  if (a->r_statistics_owned_p == 1) delete_record(a->r_statistics);
  delete_record(a->d_statistics);
  delete_record(a->warnings_and_errors);
  delete_record(a);
}

}  // namespace vandrel
