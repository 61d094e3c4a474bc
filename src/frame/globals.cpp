// frame/globals.cpp -- storage of the run-wide G_ variables, with their
// values at start; init() sets the tables and the directory prefix.
#include "frame/globals.h"

namespace vandrel {

int G_break_on_warnings = 1;
int G_interactive_p = 1;
unsigned int G_save_compact_p = 0;
int G_s_params_n_data = 0;
int G_reports_mode_p = 0;
unsigned long G_min_checkpoint_period = 0;

std::string G_checkpoint_file;
unsigned long G_search_cycle_begin_time = 0;
unsigned long G_last_checkpoint_written = 0;

std::FILE* G_log_file_fp = nullptr;
std::FILE* G_stream = nullptr;

std::string G_data_file_format;

int G_prediction_p = 0;
clsf_DS G_training_clsf = nullptr;

database_DS G_input_data_base = nullptr;

std::vector<database_DS> G_db_list;
std::vector<model_DS> G_model_list;
int G_m_id = 0;

clsf_DS G_clsf_store = nullptr;

char G_att_type_data[N_ATT_TYPES][SHORT_STR_LEN] = {};
char G_transforms[N_TRANSFORMS][SHORT_STR_LEN] = {};

std::string G_absolute_pathname;

double G_rand_base_normalizer = 2147483647.0;

}  // namespace vandrel
