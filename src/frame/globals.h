// frame/globals.h -- the run-wide G_ variables: settings that the search
// parameters copy in, and the state that several subsystems share (the
// screen and log streams, the registries of databases and models, the spare
// classification list). Values at start are those set here and by init().
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// Fixed settings.
constexpr float G_likelihood_tolerance_ratio = 0.00001f;  // update cycle tolerance
constexpr int G_line_cnt_max = 65;  // lines per report page

// After input warnings, ask whether to exit (1). The processes of a search
// that only run trials for another one never ask: that one has asked.
extern int G_break_on_warnings;

// Set from the search parameters.
extern int G_interactive_p;                   // the quit key is honoured
extern unsigned int G_save_compact_p;         // checkpoint files in binary form
extern int G_s_params_n_data;                 // cases to read, 0 for all
// Set by the report driver: 1 in the -reports and -predict modes, which
// re-read a results file's data up to the case count the file records.
extern int G_reports_mode_p;
extern unsigned long G_min_checkpoint_period; // seconds between checkpoints

// Checkpoint bookkeeping; an empty file name switches checkpointing off.
extern std::string G_checkpoint_file;
extern unsigned long G_search_cycle_begin_time;
extern unsigned long G_last_checkpoint_written;

// Streams: the log file of the search and the screen (standard output, or
// none when screen output is off). Either may be null.
extern std::FILE* G_log_file_fp;
extern std::FILE* G_stream;

extern std::string G_data_file_format;  // "binary" or "ascii", set by validate_data_pathname

// Prediction state.
extern int G_prediction_p;         // 1 while a test data file is classified
extern clsf_DS G_training_clsf;    // the trained classification during prediction

extern database_DS G_input_data_base;  // the database being read

// Registries; they own their records until the end of the run.
extern std::vector<database_DS> G_db_list;  // G_db_length is its size
extern std::vector<model_DS> G_model_list;  // G_m_length is its size
extern int G_m_id;                          // counter behind model ids "MODEL-%d"

extern clsf_DS G_clsf_store;  // spare classification records, linked by next

// Tables set by init().
constexpr int N_ATT_TYPES = 5;
constexpr int N_TRANSFORMS = 2;
extern char G_att_type_data[N_ATT_TYPES][SHORT_STR_LEN];  // "dummy" "none" "discrete" "real" "real_and_error"
extern char G_transforms[N_TRANSFORMS][SHORT_STR_LEN];    // "log_transform" "log_odds_transform"

// Current directory with a trailing '/', printed before relative file names.
extern std::string G_absolute_pathname;
constexpr std::size_t ABSOLUTE_PATHNAME_MAX = 77;  // longest directory kept

extern double G_rand_base_normalizer;  // 2^31 - 1, the largest value of the random stream

}  // namespace vandrel
