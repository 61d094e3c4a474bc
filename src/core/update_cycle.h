// core/update_cycle.h -- one update cycle moves a classification one step
// towards a local maximum: new case weights from the parameters (expectation),
// empty classes removed, parameters from the weights (maximisation), and the
// score, an approximation of the log marginal probability of the data.
#pragma once

#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

// ln(max(G_likelihood_tolerance_ratio, 1.1102230246255157e-16)), about -11.5129
[[nodiscard]] double log_tolerance();

// The weight at or below which a class of J = n_classes over n_data cases
// is empty: N x 0.001 / J, or 2.1 when that is below 2.1.
[[nodiscard]] float min_class_wt_for(int n_data, int n_classes);

// Cases per block of the weight update with n_classes classes (the blocks
// never change a result; they are shared out over the threads).
[[nodiscard]] int weight_block_cases(int n_classes);

// Cases per range of the parameter update, over which each share of a
// class's statistics goes in turn, in case order (the ranges never change
// a result either).
[[nodiscard]] int statistics_range_cases();

// The values of the data (cases x attributes) from which, when the classes
// are cut into several pieces for the threads, the parameter update's
// threads take ranges of cases in turn rather than pieces (a result is the
// same either way); and its setting, for tests (a negative value goes back
// to the measured one).
[[nodiscard]] double shared_range_values();
void set_shared_range_values(double values);

// The work a piece of the parameter update must keep for a class of much
// weight to be cut into more pieces (see update_cycle.cpp, ROW_UNITS); and
// its setting, for tests (a value below 1 goes back to the measured one).
[[nodiscard]] int row_units();
void set_row_units(int units);

[[nodiscard]] double base_cycle(clsf_DS clsf, std::FILE* stream, int converge_cycle_p);
// The expectation step: every case of test_clsf's database gets its weight
// in each class of test_clsf from the likelihoods of training_clsf's classes
// (one classification in both roles during a search; prediction passes the
// trained one and a test one with as many classes). The previous weights
// that set each case's visiting order, log_p_x_h_pi_theta and the class
// weights w_j and log_w_j are those of test_clsf.
void update_wts(clsf_DS training_clsf, clsf_DS test_clsf);
int delete_null_classes(clsf_DS clsf);
void update_parameters(clsf_DS clsf);
void update_approximations(clsf_DS clsf);
void update_ln_p_x_pi_theta(clsf_DS clsf, int no_change);
[[nodiscard]] int most_probable_class_for_datum_i(int i, const class_DS* classes, int n_classes);

// Frees the working storage the cycle keeps from call to call; the next
// cycle makes it again. For a caller that runs many classifications in one
// process and must end each run holding nothing.
void release_cycle_workspace();

// Writes a checkpoint of the classification (search/search_file.cpp).
void checkpoint_clsf(clsf_DS clsf);

}  // namespace vandrel
