// core/initial_clsf.h -- the first classification of a run, built from the
// input files, and the two ways of seeding J classes before a trial
// converges them: the random start (each class centred on one random case)
// and the block start (each class a contiguous block of cases).
#pragma once

#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

[[nodiscard]] clsf_DS generate_clsf(int n_classes, std::FILE* header_file_fp,
                                    std::FILE* model_file_fp, std::FILE* log_file_fp,
                                    std::FILE* stream, int reread_p, int regenerate_p,
                                    const char* data_file_ptr, const char* header_file_ptr,
                                    const char* model_file_ptr, const char* log_file_ptr,
                                    int restart_p, const char* start_fn_type,
                                    int initial_cycles_p, int max_data);
[[nodiscard]] clsf_DS set_up_clsf(int n_classes, database_DS d_base, model_DS* model_set,
                                  int n_models);
int random_set_clsf(clsf_DS clsf, int n_classes, int initial_cycles_p, std::FILE* log_file_fp,
                    std::FILE* stream);
int block_set_clsf(clsf_DS clsf, int n_classes, int block_size, int initial_cycles_p,
                   std::FILE* log_file_fp, std::FILE* stream);
int initialize_parameters(clsf_DS clsf, int initial_cycles_p, std::FILE* log_file_fp,
                          std::FILE* stream);

}  // namespace vandrel
