// model/model_file.cpp -- reads model files. Each definition is read whole
// (its header line, then the announced number of lines) before any model is
// made; a fault in the file ends the run at once with an ERROR[3] message, so
// no partly read model is ever used.
#include "model/model_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/classes.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "data/tokenizer.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/record_ledger.h"
#include "model/model_registry.h"
#include "model/term_expansion.h"
#include "model/term_params.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

// Items are separated by blanks or tabs; a line that begins with one of
// these characters, and an empty line, is a comment.
constexpr char MODEL_SEPARATOR_CHAR = ' ';
// The blank and the newline belong to the set, so a line that starts with a blank is passed over
// as a comment; the keyword of a definition line has to stand in the first column.
constexpr char MODEL_COMMENT_CHARS[] = "!#; \n";
// Counts the characters of MODEL_COMMENT_CHARS without its terminator, so the two have to change
// together.
constexpr int MODEL_N_COMMENT_CHARS = 5;

// Reports a fault of the model file and ends the run. A caller that passes
// neither stream (a model read back for results) still gets the message, on
// standard error.
[[noreturn]] void model_file_error(const std::string& msg, std::FILE* log_file_fp,
                                   std::FILE* stream) {
  // The checks in this file rely on this call not coming back: after a failed test they go
  // straight on to use the number or token as valid, with no return of their own.
  stop_with_message(msg, log_file_fp, stream);
}

// Gives 0 for an attribute whose entry is null. The number is not checked here, so n must already
// lie within att_info.
[[nodiscard]] int dummy_att_p(const database* d_base, int n) {
  const att* a = d_base->att_info[static_cast<std::size_t>(n)];
  return (a != nullptr && std::strcmp(a->type, "dummy") == 0) ? 1 : 0;
}

// An attribute made by a transform: its subtype names the transform.
[[nodiscard]] bool derived_att_p(const database* d_base, int n) {
  const att* a = d_base->att_info[static_cast<std::size_t>(n)];
  return a != nullptr && find_str_in_table(a->sub_type, G_transforms, N_TRANSFORMS) >= 0;
}

// Checks one attribute number of a term line and marks it as covered by the
// term about to be appended (index n_terms). A dummy attribute stays
// unmarked but is still returned, so the term check refuses it.
int check_term_att(const std::string& item, const char* set_type, model_DS m, int model_index,
                   database_DS d_base, std::FILE* log_file_fp, std::FILE* stream) {
  int integer_p = 0;
  // The number is checked in three steps whose order matters: it must be an integer before its
  // range means anything, and within range before it may index att_locs.
  const int n = atoi_p(item.c_str(), &integer_p);
  const int n_att_locs = static_cast<int>(m->att_locs.size());
  if (integer_p == 0) {
    model_file_error(format_text("ERROR[3]: for model index = %d, model term type = %s, \n"
                                 "          attribute number read, %s, was not an integer\n",
                                 model_index, set_type, item.c_str()),
                     log_file_fp, stream);
  }
  if (n < 0 || n >= n_att_locs) {
    model_file_error(format_text("ERROR[3]: for model index = %d, model term type = %s, \n"
                                 "          %d is an invalid attribute number, must be less "
                                 "than %d\n",
                                 model_index, set_type, n, n_att_locs),
                     log_file_fp, stream);
  }
  std::string& loc = m->att_locs[static_cast<std::size_t>(n)];
  // An empty text means that no line has claimed the attribute yet. One test therefore catches a
  // number used by an earlier term, by an ignore line, or earlier in the same term: for the items
  // 3 3 the first marks attribute 3 and the second stops the run.
  if (!loc.empty()) {
    model_file_error(format_text("ERROR[3]: for model index = %d, model term type = %s, \n"
                                 "          attempt to re-use attribute %d\n",
                                 model_index, set_type, n),
                     log_file_fp, stream);
  }
  // The term is not in the model yet, so the present number of terms is the index it will get:
  // with two terms already there, the attribute is marked "2".
  if (dummy_att_p(d_base, n) == 0) loc = std::to_string(model_n_terms(m));
  return n;
}

// Checks the items and appends one term over them.
void append_term(const char* set_type, const std::vector<std::string>& items, model_DS m,
                 int model_index, database_DS d_base, std::FILE* log_file_fp,
                 std::FILE* stream) {
  std::vector<int> atts;
  atts.reserve(items.size());
  // The term is pushed after the loop, so the number of terms stands still while the items are
  // checked and all marks made here carry the same term index.
  for (const std::string& item : items) {
    atts.push_back(check_term_att(item, set_type, m, model_index, d_base, log_file_fp, stream));
  }
  m->terms.push_back(create_term_DS(set_type, atts));
}

// Marks the listed attributes as left out of the model. The mark goes into att_locs, the same
// place that term lines use, so an attribute cannot be both ignored and covered by a term,
// whichever line comes first.
void ignore_atts(const std::vector<std::string>& list, model_DS m, int model_index,
                 std::FILE* log_file_fp, std::FILE* stream) {
  const int n_att_locs = static_cast<int>(m->att_locs.size());
  // Item 0 is the keyword itself; the attribute numbers start at 1.
  for (std::size_t i = 1; i < list.size(); ++i) {
    int integer_p = 0;
    const int n = atoi_p(list[i].c_str(), &integer_p);
    if (integer_p == 0) {
      model_file_error(format_text("ERROR[3]: for model index = %d, model term type = ignore, "
                                   "attribute \n          number read, %s, was not an "
                                   "integer\n",
                                   model_index, list[i].c_str()),
                       log_file_fp, stream);
    }
    if (n < 0 || n >= n_att_locs) {
      model_file_error(format_text("ERROR[3]: for model index = %d, %d is an invalid model term "
                                   "type = ignore \n          attribute number, must be less "
                                   "than %d\n",
                                   model_index, n, n_att_locs),
                       log_file_fp, stream);
    }
    const std::size_t at = static_cast<std::size_t>(n);
    if (!m->att_locs[at].empty()) {
      model_file_error(format_text("ERROR[3]: for model index = %d, model term type = ignore, "
                                   "\n          attempt to re-use attribute %d\n",
                                   model_index, n),
                       log_file_fp, stream);
    }
    m->att_locs[at] = "ignore";
    // This reason tells an attribute the model file ignores by name from those that
    // set_ignore_att_info fills in later with reasons of its own.
    m->att_ignore_ids[at] = "ignore_model";
  }
}

}  // namespace

// Makes a term of the given type over the attribute numbers, in the order given. The caller takes
// it over and releases it with free_term_DS. The term does not mark its attributes in att_locs;
// whoever appends it to a model does that.
term_DS create_term_DS(const char* type, const std::vector<int>& atts) {
  // Made through make_record so that, while stops unwind, the ledger knows the term and can delete
  // it if a later fault stops the run with the model half built.
  const term_DS t = make_record<term>();
  std::snprintf(t->type, sizeof t->type, "%s", type);
  t->n_atts = static_cast<int>(atts.size());
  t->att_list.reserve(atts.size());
  // The numbers are held as floats, which are exact for whole numbers up to 16777216.
  for (const int a : atts) t->att_list.push_back(static_cast<float>(a));
  return t;
}

// The parameters go first, while the term still points to them: delete_record deletes the term
// alone and would leave them behind. The term must not be null.
void free_term_DS(term_DS t) {
  if (t->tparm != nullptr) free_tparm_DS(t->tparm);
  delete_record(t);
}

std::vector<model_DS> read_model_file(std::FILE* model_file_fp, std::FILE* log_file_fp,
                                      database_DS d_base, int regenerate_p, int expand_p,
                                      std::FILE* stream, const char* model_file_ptr) {
  std::vector<model_definition> definitions;
  // k is both the count of definitions read so far and the index the next header has to carry. The
  // loop ends when no further header line is found; a faulty one stops the run instead.
  for (int k = 0;; ++k) {
    model_definition lines;
    if (read_model_doit(model_file_fp, &lines, k, k == 0 ? 1 : 0, log_file_fp, stream) == 0) {
      break;
    }
    definitions.push_back(std::move(lines));
  }
  // The two flags change places here: this function takes regenerate_p before expand_p,
  // define_models the other way round. Both are ints, so the compiler would not notice a swap.
  std::vector<model_DS> models = define_models(definitions, d_base, model_file_ptr, stream,
                                               expand_p, regenerate_p, log_file_fp);
  const int n_defs = static_cast<int>(definitions.size());
  to_screen_and_log_file(format_text("ADVISORY[3]: read %d model def%s from \n"
                                     "             %s%s\n",
                                     n_defs, n_defs > 1 ? "s" : "", dir_prefix(model_file_ptr),
                                     model_file_ptr),
                         log_file_fp, stream, 1);
  return models;
}

// Reads one definition into lines and returns 1, or returns 0 when there is no header line left.
// These are its two results, since a malformed definition does not return. The header has the form
// model_index 0 4: the keyword, the index and the number of lines that follow.
int read_model_doit(std::FILE* model_file_fp, model_definition* lines, int model_index,
                    int first_read, std::FILE* log_file_fp, std::FILE* stream) {
  lines->clear();
  std::vector<std::string> tokens;
  if (get_line_tokens(model_file_fp, MODEL_SEPARATOR_CHAR, MODEL_N_COMMENT_CHARS,
                      MODEL_COMMENT_CHARS, first_read, &tokens) == 0) {
    return 0;
  }
  const int n_items = static_cast<int>(tokens.size());
  // Requiring exactly three items makes the uses of tokens[1] and tokens[2] below valid. The
  // message itself has to test the count again, as it may be printing a header of one or two
  // items.
  if (n_items != 3) {
    model_file_error(format_text("ERROR[3]: expected 3 items: model_index <index_num> "
                                 "<num_model_def_lines>, \n          read %d: %s %s %s %s\n",
                                 n_items, tokens[0].c_str(),
                                 n_items > 1 ? tokens[1].c_str() : "",
                                 n_items > 2 ? tokens[2].c_str() : "",
                                 n_items > 3 ? "<...>" : ""),
                     log_file_fp, stream);
  }
  if (tokens[0] != "model_index") {
    model_file_error(format_text("ERROR[3]: expected model_index, read %s\n", tokens[0].c_str()),
                     log_file_fp, stream);
  }
  int integer_p = 0;
  const int index = atoi_p(tokens[1].c_str(), &integer_p);
  if (integer_p == 0) {
    model_file_error(format_text("ERROR[3]: model index read, %s, was not an integer\n",
                                 tokens[1].c_str()),
                     log_file_fp, stream);
  }
  // The indices have to run 0, 1, 2 and so on without a gap, because a model is later identified
  // by its source and its position there.
  if (index != model_index) {
    model_file_error(format_text("ERROR[3]: expected model index %d, read %d\n", model_index,
                                 index),
                     log_file_fp, stream);
  }
  // A count of 0 is accepted: the loop below reads nothing, the check after it passes, and the
  // definition stays empty. Its model then has no terms and all its attributes ignored.
  const int n_lines = atoi_p(tokens[2].c_str(), &integer_p);
  if (integer_p == 0) {
    model_file_error(format_text("ERROR[3]: num model definition lines read, %s, was not an "
                                 "integer\n",
                                 tokens[2].c_str()),
                     log_file_fp, stream);
  }
  // A read that yields nothing still counts as one of the announced lines;
  // once the file has ended nothing more can be kept.
  for (int i = 0; i < n_lines; ++i) {
    if (get_line_tokens(model_file_fp, MODEL_SEPARATOR_CHAR, MODEL_N_COMMENT_CHARS,
                        MODEL_COMMENT_CHARS, 0, &tokens) == 1) {
      lines->push_back(tokens);
    } else if (std::feof(model_file_fp) != 0) {
      break;
    }
  }
  const int n_kept = static_cast<int>(lines->size());
  // Fewer lines are kept than announced when the file ends early or when a read yields nothing.
  // With 4 announced and one such read among them, 3 are kept and the run stops.
  if (n_kept < n_lines) {
    model_file_error(format_text("ERROR[3]: expected %d model definition lines, only read %d\n",
                                 n_lines, n_kept),
                     log_file_fp, stream);
  }
  return 1;
}

// Turns each definition into a model and returns the models in the order of the definitions. The
// position i of a definition serves as its file index, so a caller must pass the whole list of a
// source, in its order.
std::vector<model_DS> define_models(const std::vector<model_definition>& model_groups,
                                    database_DS d_base, const char* source, std::FILE* stream,
                                    int expand_p, int regenerate_p, std::FILE* log_file_fp) {
  std::vector<model_DS> models;
  const int n_groups = static_cast<int>(model_groups.size());
  for (int i = 0; i < n_groups; ++i) {
    // A model already known for this source, position and database is taken as it stands: its
    // definition is not worked through again, though it may still be expanded below.
    model_DS m = find_similar_model(source, i, d_base);
    if (m == nullptr) {
      m = create_model_DS();
      m->model_file = source;
      m->file_index = i;
      m->database = d_base;
      // Both lists get one empty text per attribute before any line is applied. Their size is the
      // bound the attribute numbers are checked against, and the empty text is what marks an
      // attribute as still free.
      m->att_locs.assign(static_cast<std::size_t>(d_base->n_atts), std::string());
      m->att_ignore_ids.assign(static_cast<std::size_t>(d_base->n_atts), std::string());
      generate_attribute_info(m, model_groups[static_cast<std::size_t>(i)], i, d_base,
                              log_file_fp, stream);
    }
    // Expansion can add transformed attributes to the database, so a later definition of the same
    // source may start with more attributes than an earlier one.
    if (expand_p == 1) {
      (void)conditional_expand_model_terms(m, regenerate_p, log_file_fp, stream);
    }
    register_model(m);
    models.push_back(m);
  }
  // An empty list of definitions ends the run here, so a caller that gets a result has at least
  // one model.
  if (models.empty()) {
    model_file_error(format_text("ERROR[3]: No models read from model source: %s\n", source),
                     log_file_fp, stream);
  }
  return models;
}

// Applies a definition in three passes: the lines that name attributes, then the default type for
// those still free, then an ignore mark for what is left. With five attributes, ignore 0, a multi
// line over 1 2 and a default, the multi term is term 0 and attributes 3 and 4 become terms 1 and
// 2.
void generate_attribute_info(model_DS m, const model_definition& model_group, int i_model,
                             database_DS d_base, std::FILE* log_file_fp, std::FILE* stream) {
  std::string default_type;
  for (const std::vector<std::string>& list : model_group) {
    const char* set_type = list[0].c_str();
    if (list.size() > 1 && list[1] == "default") {
      if (!default_type.empty()) {
        model_file_error(format_text("ERROR[3]: for model index = %d, default model term type, "
                                     "%s, \n          specified twice.\n",
                                     i_model, set_type),
                         log_file_fp, stream);
      }
      // The default is set aside until all lines are done. It may thus stand anywhere in the
      // definition without taking attributes that a later line names.
      default_type = list[0];
      continue;
    }
    if (model_type(set_type) == UNKNOWN) {
      model_file_error(format_text("ERROR[3]: for model index = %d, model term type = %s, \n"
                                   "          is not handled\n",
                                   i_model, set_type),
                       log_file_fp, stream);
    }
    // A keyword alone names no attribute: refused rather than read as an
    // empty term.
    if (list.size() == 1) {
      model_file_error(format_text("ERROR[3]: for model index = %d, model term type = %s, \n"
                                   "          names no attribute numbers and is not "
                                   "\"default\"\n",
                                   i_model, set_type),
                       log_file_fp, stream);
    }
    // The type name decides how the numbers are grouped: a single type makes a term of each number
    // or bracketed group, a multi type makes one term of the whole line.
    if (prefix(set_type, "ignore") == 1) {
      ignore_atts(list, m, i_model, log_file_fp, stream);
    } else if (prefix(set_type, "single") == 1) {
      extend_terms_single(set_type, list, m, i_model, log_file_fp, d_base, stream);
    } else if (prefix(set_type, "multi") == 1) {
      extend_terms_multi(set_type, list, m, i_model, log_file_fp, d_base, stream);
    } else {
      user_error("ERROR: No method for generating attribute sets for set_type %s\n", set_type);
    }
  }
  if (!default_type.empty()) {
    extend_default_terms(default_type.c_str(), i_model, m, d_base, log_file_fp, stream);
  }
  // One free attribute is enough to make the call, and the call deals with all of them, hence the
  // break. Even after a default some can be left: dummy and derived attributes are not given
  // default terms.
  for (const std::string& loc : m->att_locs) {
    if (loc.empty()) {
      set_ignore_att_info(m, d_base);
      break;
    }
  }
}

// Walks the items after the keyword and appends terms in the order they stand: 0 ( 1 2 ) 3 gives
// three terms, over 0, over 1 and 2, and over 3.
void extend_terms_single(const char* set_type, const std::vector<std::string>& list, model_DS m,
                         int model_index, std::FILE* log_file_fp, database_DS d_base,
                         std::FILE* stream) {
  std::size_t i = 1;
  while (i < list.size()) {
    if (list[i][0] == '(') {
      // The items strictly between "(" and ")" form one term; a group left
      // open at the end of the line, or an empty one, forms none.
      std::size_t close = i + 1;
      while (close < list.size() && list[close][0] != ')') ++close;
      // Terms made earlier on the line remain. For 0 ( 1 2 the term over 0 stays, while attributes
      // 1 and 2 are still unmarked and fall to the default type or are ignored.
      if (close >= list.size()) return;
      const std::vector<std::string> group(list.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                           list.begin() + static_cast<std::ptrdiff_t>(close));
      if (!group.empty()) {
        append_term(set_type, group, m, model_index, d_base, log_file_fp, stream);
      }
      i = close + 1;
    } else {
      append_term(set_type, {list[i]}, m, model_index, d_base, log_file_fp, stream);
      ++i;
    }
  }
}

void extend_terms_multi(const char* set_type, const std::vector<std::string>& list, model_DS m,
                        int model_index, std::FILE* log_file_fp, database_DS d_base,
                        std::FILE* stream) {
  // Needs a list with at least its keyword. The caller has already refused a keyword standing
  // alone, so the term gets one attribute or more.
  const std::vector<std::string> items(list.begin() + 1, list.end());
  append_term(set_type, items, m, model_index, d_base, log_file_fp, stream);
}

void extend_default_terms(const char* set_type, int i_model, model_DS m, database_DS d_base,
                          std::FILE* log_file_fp, std::FILE* stream) {
  // Past this point the type would go to create_term_DS and give terms of type ignore, instead of
  // leaving the attributes out. Leaving out the unnamed attributes needs no default at all, as
  // set_ignore_att_info does it.
  if (std::strcmp(set_type, "ignore") == 0) {
    model_file_error(format_text("ERROR[3]: for model index = %d, ignore is not a valid default "
                                 "model term type\n",
                                 i_model),
                     log_file_fp, stream);
  }
  // Derived attributes are left out: they exist here only when an earlier
  // model of the file was expanded as it was read (results read back), and
  // the terms that need them reach them through their source attributes.
  // Covering one would give a model other terms than the same file gives
  // before any transform.
  std::vector<int> defaulted;
  const int n_att_locs = static_cast<int>(m->att_locs.size());
  for (int n = 0; n < n_att_locs; ++n) {
    // A dummy attribute is passed over with its location still empty, so that set_ignore_att_info
    // can record why it is left out.
    if (m->att_locs[static_cast<std::size_t>(n)].empty() && dummy_att_p(d_base, n) == 0 &&
        !derived_att_p(d_base, n)) {
      defaulted.push_back(n);
    }
  }
  for (const int n : defaulted) {
    // The location has to be taken before the push, while the number of terms is still the index
    // of the new term. With two terms present and attributes 3 and 5 free, they are marked "2" and
    // "3".
    m->att_locs[static_cast<std::size_t>(n)] = std::to_string(model_n_terms(m));
    m->terms.push_back(create_term_DS(set_type, {n}));
  }
  if (defaulted.empty()) return;
  std::string msg = format_text("ADVISORY[3]: the default model term type, %s, \n"
                                "             will be used for these attributes:\n",
                                set_type);
  for (const int n : defaulted) {
    msg += format_text("             #%d: \"%s\"\n", n,
                       d_base->att_info[static_cast<std::size_t>(n)]->dscrp);
  }
  to_screen_and_log_file(msg, log_file_fp, stream, 1);
}

namespace {

// The texts set_ignore_att_info gives, as strings made at start and copied
// string to string: a header may leave a hundred thousand attributes to it,
// per model.
const std::string IGNORE_LOC = "ignore";
const std::string REASON_NOT_SPECIFIED = "model_term_not_specified";
const std::string REASON_DERIVED = "transformed-attribute-ignored";
const std::string REASON_TYPE_NOT_SPECIFIED = "att_type_not_specified";
const std::string REASON_DUMMY = "att_type_is_dummy";

}  // namespace

// Marks the attributes still free as ignored, each with a reason. It has to run after the terms
// and the default are in place, since it leaves no location empty and a term line would then find
// each number in use.
void set_ignore_att_info(model_DS m, database_DS d_base) {
  const int n_att_locs = static_cast<int>(m->att_locs.size());
  for (int n = 0; n < n_att_locs; ++n) {
    const std::size_t at = static_cast<std::size_t>(n);
    if (!m->att_locs[at].empty()) continue;
    m->att_locs[at] = IGNORE_LOC;
    const att* a = n < d_base->n_atts ? d_base->att_info[at] : nullptr;
    const std::string* reason = &REASON_NOT_SPECIFIED;
    if (a != nullptr) {
      // The first reason that fits is kept, so the order of the tests counts: an attribute that is
      // a dummy and also carries the warning about an unspecified type is recorded under the
      // warning, not as a plain dummy.
      if (derived_att_p(d_base, n)) {
        reason = &REASON_DERIVED;
      } else if (a->warnings_and_errors != nullptr &&
                 !a->warnings_and_errors->unspecified_dummy_warning.empty()) {
        reason = &REASON_TYPE_NOT_SPECIFIED;
      } else if (std::strcmp(a->type, "dummy") == 0) {
        reason = &REASON_DUMMY;
      }
    }
    m->att_ignore_ids[at] = *reason;
  }
}

}  // namespace vandrel
