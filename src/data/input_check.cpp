// data/input_check.cpp -- the input check. It reports, per model, every
// warning and error of the database, the header and the model file, then
// a summary, then decides: errors end the run, warnings ask the user. The
// texts are built fresh on every check from the facts the attribute records
// keep, and everything goes to the screen and the log together.
#include "data/input_check.h"

#include <string>

#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/keyboard.h"
#include "frame/output.h"
#include "model/model_file.h"
#include "model/term_expansion.h"

namespace vandrel {

namespace {

// Ignore reasons the check looks for, as strings: compared string to string,
// texts of other lengths differ without a look at their characters (the
// check compares each attribute's reason, per model, on every check).
const std::string IGNORED_BY_MODEL = "ignore_model";
// Unlike the reason above, this one keeps the attribute in the check: it raises a warning of its
// own, and the attribute's other messages are still reported.
const std::string TERM_NOT_SPECIFIED = "model_term_not_specified";

// The model's ignore reason for an attribute ("" when its table is shorter).
const std::string NO_REASON;

const std::string& ignore_reason(const model* m, int n_att) {
  // The cast turns a negative number into a very large one, so the single size test below covers
  // both ends of the table.
  const auto k = static_cast<std::size_t>(n_att);
  // The result is a reference, so the fallback has to be an object that outlives the call;
  // NO_REASON at namespace scope does, where a temporary "" would leave the caller with a dangling
  // reference.
  return k < m->att_ignore_ids.size() ? m->att_ignore_ids[k] : NO_REASON;
}

}  // namespace

void log_header(std::FILE* log_file_fp, std::FILE* stream, const char* data_file_ptr,
                const char* header_file_ptr, const char* model_file_ptr, const char* log_file_ptr) {
  to_screen_and_log_file(
      "\n...........................  Starting Input Check  ...........................\n",
      log_file_fp, stream, 1);
  // The log is named only when there is one; without it the heading goes straight on to the three
  // input files, and log_file_ptr is not used.
  if (log_file_fp != nullptr) {
    to_screen_and_log_file(
        format_text("\n   To log file: \n   %s%s\n", dir_prefix(log_file_ptr), log_file_ptr),
        log_file_fp, stream, 1);
  }
  to_screen_and_log_file(format_text("\n   During loading of: \n   [1] %s%s,\n",
                                     dir_prefix(data_file_ptr), data_file_ptr),
                         log_file_fp, stream, 1);
  to_screen_and_log_file(
      format_text("   [2] %s%s,\n", dir_prefix(header_file_ptr), header_file_ptr), log_file_fp,
      stream, 1);
  to_screen_and_log_file(format_text("   [3] %s%s.\n", dir_prefix(model_file_ptr), model_file_ptr),
                         log_file_fp, stream, 1);
  to_screen_and_log_file("\n   [Attribute #, value #, and datum # are zero based.]\n\n",
                         log_file_fp, stream, 1);
}

// Builds the warning text of one attribute under one model and prints nothing. An empty result
// means there is nothing to report, and output_messages relies on that to decide whether the model
// needs a heading. The conditions here are the same ones output_messages counts by, so a warning
// added in one place must be added in the other, or the summary will disagree with the messages.
std::string output_warning_msgs(int n_att, att_DS attribute, database_DS d_base, model_DS m) {
  (void)d_base;
  const warn_err* we = attribute->warnings_and_errors;
  std::string text;
  if (!we->unspecified_dummy_warning.empty()) {
    text += format_text(
        "WARNING[2]: attribute[%2d] definition has not been specified -- type set to dummy\n",
        n_att);
  }
  if (!we->unused_translators_warning.empty()) {
    text += format_text("WARNING[2]: attribute[%2d] %s\n", n_att, attribute->dscrp);
    // The first listed code becomes the suggested range, because codes start at 0: if the list
    // begins with 3, the advice is to reduce the range to 3, which leaves codes 0 to 2. The list
    // holds floats, hence the cast for %d.
    text +=
        format_text("            to improve sensitivity of classification, reduce range to %d.\n",
                    static_cast<int>(we->unused_translators_warning[0]));
  }
  if (ignore_reason(m, n_att) == TERM_NOT_SPECIFIED) {
    text += format_text("WARNING[3]: attribute[%2d] %s\n", n_att, attribute->dscrp);
    text += "            model term type has not been specified and is set to ignore\n";
  }
  // The list is walked from back to front, so the text stored last comes out first. Each text is
  // appended as it stands, with no line break added, so it has to bring its own.
  for (auto w = we->model_expander_warnings.rbegin(); w != we->model_expander_warnings.rend();
       ++w) {
    text += format_text("WARNING[3]: attribute[%2d] %s\n", n_att, attribute->dscrp);
    text += *w;
  }
  if (!we->single_valued_warning.empty()) {
    text += format_text("WARNING[3]: attribute[%2d] %s\n", n_att, attribute->dscrp);
    text += "            has only one unique value. Change model term type to ignore.\n";
  }
  return text;
}

// The error counterpart of output_warning_msgs: one heading line and one text per expander error,
// last stored first, and an empty string when there are none. It needs no model, since these
// errors are kept in the attribute record.
std::string output_error_msgs(int n_att, att_DS attribute) {
  const warn_err* we = attribute->warnings_and_errors;
  std::string text;
  for (auto e = we->model_expander_errors.rbegin(); e != we->model_expander_errors.rend(); ++e) {
    text += format_text("ERROR[2]: attribute[%2d] %s\n", n_att, attribute->dscrp);
    text += *e;
  }
  return text;
}

// Reports the errors found in the data themselves, which belong to no model; output_messages
// therefore calls it once, ahead of its loop over the models. Messages come grouped by kind of
// error, not in order of datum number.
void output_db_error_messages(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream,
                              int output_p) {
  to_screen_and_log_file("\n**********  Error Messages from Data Base ***********\n\n", log_file_fp,
                         stream, output_p);
  // The attribute number is used as an index without a check, so every recorded error must carry a
  // number that is valid in att_info.
  auto dscrp = [d_base](int n_att) {
    return d_base->att_info[static_cast<std::size_t>(n_att)]->dscrp;
  };
  for (const invalid_value_error& e : d_base->invalid_value_errors) {
    to_screen_and_log_file(
        format_text("ERROR[1]: in datum #%d, type = real attribute[%2d] %s has\n", e.n_datum,
                    e.n_att, dscrp(e.n_att)),
        log_file_fp, stream, output_p);
    to_screen_and_log_file(format_text("           non-number value, %s\n", e.value.c_str()),
                           log_file_fp, stream, output_p);
  }
  for (const incomplete_datum& e : d_base->incomplete_data) {
    to_screen_and_log_file(
        format_text("ERROR[1]: datum #%d is incomplete: it has %d attributes, instead of %d.\n",
                    e.n_datum, e.datum_length, d_base->n_atts),
        log_file_fp, stream, output_p);
  }
  // The two refusals of a discrete value share their first line.
  auto discrete_value_error = [&](int n_datum, int n_att, const std::string& detail) {
    to_screen_and_log_file(
        format_text("ERROR[1]: in datum #%d, type = discrete attribute[%2d] %s has\n", n_datum,
                    n_att, dscrp(n_att)),
        log_file_fp, stream, output_p);
    to_screen_and_log_file(detail, log_file_fp, stream, output_p);
  };
  for (const long_value_error& e : d_base->long_value_errors) {
    discrete_value_error(e.n_datum, e.n_att,
                         format_text("           a value of %d characters, longer than %d\n",
                                     e.length, SHORT_STR_LEN - 1));
  }
  // The highest valid code is one below the range: for a range of 3 the message names the codes 0
  // .. 2. The value is printed with %g, so a fractional one shows as such.
  for (const bad_code_error& e : d_base->bad_code_errors) {
    discrete_value_error(
        e.n_datum, e.n_att,
        format_text("           value %g, outside the codes 0 .. %d\n", double(e.value),
                    d_base->att_info[static_cast<std::size_t>(e.n_att)]->range - 1));
  }
}

// Adds up the counts, hands both totals back and, if asked, prints the breakdown. A new kind of
// message needs its field in one of the two sums as well as its own line below, or the printed
// parts will not add up to the total.
void output_message_summary(const input_check_counts& c, int* total_error_cnt_ptr,
                            int* total_warning_cnt_ptr, std::FILE* log_file_fp, std::FILE* stream,
                            int output_p) {
  const int n_errors =
      c.incomplete_datum + c.invalid_values + c.long_values + c.bad_codes + c.expander_errors;
  const int n_warnings = c.unspecified_dummy + c.ignore_model_term + c.unused_values +
                         c.expander_warnings + c.single_valued + c.blank_led_lines;
  *total_error_cnt_ptr = n_errors;
  *total_warning_cnt_ptr = n_warnings;
  // The totals are already stored at this point, so a caller that suppresses the summary with
  // output_p still gets the numbers it needs to decide whether to stop.
  if ((n_errors == 0 && n_warnings == 0) || output_p != 1) return;
  auto put = [&](const std::string& line) { to_screen_and_log_file(line, log_file_fp, stream, 1); };
  put("\n*******  SUMMARY OF ALL ERROR AND WARNING MESSAGES *******\n\n");
  if (n_warnings > 0) {
    put(format_text("%d WARNING message(s) occured:\n", n_warnings));
    put(format_text("  %d due to unspecified attribute type set to dummy\n", c.unspecified_dummy));
    put(format_text("  %d due to excess type = discrete range(s)\n", c.unused_values));
    put(format_text("  %d due to unspecified model term type set to ignore\n",
                    c.ignore_model_term));
    put(format_text("  %d due to single valued attribute(s)\n", c.single_valued));
    put(format_text("  %d due to model term type expansion\n", c.expander_warnings));
    // This line appears only when the data file had such lines.
    if (c.blank_led_lines > 0)
      put(format_text("  %d due to data lines beginning with a blank\n", c.blank_led_lines));
  }
  if (n_errors > 0) {
    put(format_text("\n%d ERROR message(s) occured:\n", n_errors));
    put(format_text("  %d due to incomplete datum\n", c.incomplete_datum));
    put(format_text("  %d due to invalid type = real attribute value(s)\n", c.invalid_values));
    // These two lines appear only when such errors occurred.
    if (c.long_values > 0)
      put(format_text("  %d due to overlong type = discrete attribute value(s)\n", c.long_values));
    if (c.bad_codes > 0)
      put(format_text("  %d due to invalid type = discrete attribute code(s)\n", c.bad_codes));
    put(format_text("  %d due to model term type expansion\n", c.expander_errors));
  }
}

// One complete pass of the check: database errors first, then the attributes under each model,
// then the summary. Attribute messages are counted per model, so one single-valued attribute under
// two models that both use it gives 2 warnings, while database errors count once however many
// models there are.
void output_messages(database_DS d_base, model_DS* models, int num_models, std::FILE* log_file_fp,
                     std::FILE* stream, int* total_error_cnt_ptr, int* total_warning_cnt_ptr,
                     const char* output_msg_type) {
  // The tally is local, so a second pass starts afresh and its totals replace those of the first
  // instead of adding to them.
  input_check_counts c;
  c.invalid_values = static_cast<int>(d_base->invalid_value_errors.size());
  c.incomplete_datum = static_cast<int>(d_base->incomplete_data.size());
  c.long_values = static_cast<int>(d_base->long_value_errors.size());
  c.bad_codes = static_cast<int>(d_base->bad_code_errors.size());
  const int n_db_errors = c.invalid_values + c.incomplete_datum + c.long_values + c.bad_codes;
  if (n_db_errors > 0) output_db_error_messages(d_base, log_file_fp, stream, 1);
  // A data line that begins with a blank is a comment line; in a file of
  // fixed-width numbers it is a lost case, so the count is a warning.
  if (d_base->n_blank_led_lines > 0) {
    // Counts as one warning whatever the number of lines: 12 skipped lines add 1 to the total, and
    // the 12 appears in the message text.
    c.blank_led_lines = 1;
    to_screen_and_log_file(
        format_text("\nWARNING[1]: %d data line(s) beginning with a blank were skipped as\n"
                    "            comment lines; remove the blank to read a case written on one.\n",
                    d_base->n_blank_led_lines),
        log_file_fp, stream, 1);
  }

  // Any type other than ":read" is treated as the pass after expansion. The choice affects the
  // model headings and whether the summary is printed, not what is counted.
  const bool read_p = std::string(output_msg_type) == ":read";
  const bool to_print_p = log_file_fp != nullptr || stream != nullptr;
  for (int i_model = 0; i_model < num_models; ++i_model) {
    model_DS m = models[i_model];
    bool header_printed = false;
    for (int n = 0; n < d_base->n_atts; ++n) {
      const std::string& reason = ignore_reason(m, n);
      // An attribute the model ignores is left out entirely under that model: its warnings and
      // expander errors are neither counted nor printed, though another model that uses it still
      // reports them.
      if (reason == IGNORED_BY_MODEL) continue;
      att_DS attribute = d_base->att_info[static_cast<std::size_t>(n)];
      const warn_err* we = attribute->warnings_and_errors;
      if (!we->unspecified_dummy_warning.empty()) ++c.unspecified_dummy;
      if (reason == TERM_NOT_SPECIFIED) ++c.ignore_model_term;
      if (!we->unused_translators_warning.empty()) ++c.unused_values;
      if (!we->single_valued_warning.empty()) ++c.single_valued;
      // Each expander text counts separately, whereas the conditions above add at most one per
      // attribute; three texts on one attribute make 3 warnings.
      c.expander_warnings += static_cast<int>(we->model_expander_warnings.size());
      c.expander_errors += static_cast<int>(we->model_expander_errors.size());
      // A check with no screen and no log only counts: it builds no text.
      if (!to_print_p) continue;
      const std::string warnings = output_warning_msgs(n, attribute, d_base, m);
      const std::string errors = output_error_msgs(n, attribute);
      if (warnings.empty() && errors.empty()) continue;
      // The heading waits for the first attribute with something to say, so a model without
      // messages leaves no empty section.
      if (!header_printed) {
        header_printed = true;
        to_screen_and_log_file(
            read_p ? format_text("\n****** Error & Warning Messages from READING Model Index = %d "
                                 "******\n\n",
                                 i_model)
                   : format_text("\n** Error & Warning Messages from READING & EXPANDING Model "
                                 "Index = %d **\n\n",
                                 i_model),
            log_file_fp, stream, 1);
      }
      to_screen_and_log_file(warnings, log_file_fp, stream, 1);
      to_screen_and_log_file(errors, log_file_fp, stream, 1);
    }
  }
  // On the read pass the summary is held back unless the database has errors, because the pass
  // after expansion counts the same warnings again and prints them in its own summary. With
  // database errors the run ends before that pass, so the summary has to appear now.
  const int output_p = read_p && n_db_errors == 0 ? 0 : 1;
  output_message_summary(c, total_error_cnt_ptr, total_warning_cnt_ptr, log_file_fp, stream,
                         output_p);
}

// Acts on the totals from output_messages. Errors are handled first and end the run without a
// question; warnings lead to a question only when G_break_on_warnings is 1.
void check_stop_processing(int total_error_cnt, int total_warning_cnt, std::FILE* log_file_fp,
                           std::FILE* stream) {
  if (total_error_cnt > 0) {
    // With no screen stream the messages so far have not been shown to the user, so standard
    // output is used from here on to say why the run stops.
    if (stream == nullptr) {
      to_screen_and_log_file("\nERRORs have occurred!", log_file_fp, stdout, 1);
      stream = stdout;
    }
    to_screen_and_log_file("\nThere is NO continuation possible\n", log_file_fp, stream, 1);
    stop_run();
  }
  if (total_warning_cnt > 0 && G_break_on_warnings == 1) {
    if (stream == nullptr) {
      to_screen_and_log_file("\nWARNINGs have occurred!", log_file_fp, stdout, 1);
      stream = stdout;
    }
    static const char prompt[] = "\nDo you want to EXIT - {y/n}? ";
    // The prompt goes to the log alone here, since y_or_n_p is given the same text for the user.
    to_screen_and_log_file(prompt, log_file_fp, nullptr, 1);
    if (y_or_n_p(prompt) == 1) {
      to_screen_and_log_file("\nEXIT due to warning messages at user's request\n", log_file_fp,
                             stream, 1);
      stop_run();
    }
    // The prompt has no line break at its end; this one closes its line in the log when the run
    // goes on.
    to_screen_and_log_file("\n", log_file_fp, nullptr, 1);
  }
}

// Runs the check twice, around the expansion of the model terms. Errors from reading stop the run
// before any model is expanded. After the second pass nothing is decided here: the caller gets
// that pass's totals and has to act on them, for instance through check_stop_processing.
void process_data_header_model_files(std::FILE* log_file_fp, int regenerate_p, std::FILE* stream,
                                     database_DS d_base, model_DS* models, int num_models,
                                     int* total_error_cnt_ptr, int* total_warning_cnt_ptr) {
  output_messages(d_base, models, num_models, log_file_fp, stream, total_error_cnt_ptr,
                  total_warning_cnt_ptr, ":read");
  check_stop_processing(*total_error_cnt_ptr, *total_warning_cnt_ptr, log_file_fp, stream);
  // The result is dropped because expansion problems are picked up from the attributes'
  // diagnostics records by the next pass.
  for (int i = 0; i < num_models; ++i)
    (void)conditional_expand_model_terms(models[i], regenerate_p, log_file_fp, stream);
  output_messages(d_base, models, num_models, log_file_fp, stream, total_error_cnt_ptr,
                  total_warning_cnt_ptr, ":expand");
  to_screen_and_log_file(
      "\n........................... Input Check Concluded ............................\n",
      log_file_fp, stream, 1);
}

// Checks quietly first and speaks up only if there is something to report: a counting pass without
// streams, then, if either total is above zero, the same pass again on standard error, followed by
// the decision to stop or ask.
void check_errors_and_warnings(database_DS d_base, model_DS* models, int num_models) {
  int n_errors = 0, n_warnings = 0;
  output_messages(d_base, models, num_models, nullptr, nullptr, &n_errors, &n_warnings, ":expand");
  if (n_errors == 0 && n_warnings == 0) return;
  output_messages(d_base, models, num_models, nullptr, stderr, &n_errors, &n_warnings, ":expand");
  check_stop_processing(n_errors, n_warnings, nullptr, stderr);
}

}  // namespace vandrel
