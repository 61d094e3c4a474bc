// reports/prediction.h -- the -predict mode's classification of test cases
// by a trained classification: the test data are read with the training
// header, statistics, translations and transforms, a test classification
// with the trained classes is made over them, and every test case's class
// memberships come from the trained parameters by the search's weight
// update. The trained classification is never changed.
#pragma once

#include "frame/vandrel.h"

namespace vandrel {

// The test classification of the test data file data_file_ptr under the
// trained classification, which must have its report record; the caller
// owns the result. first_turn_p 0 reads the test data without screen
// output. Values the trained terms cannot score (a discrete value the
// training data did not have, an unknown value under a term that allows
// none), an incompatible test file, or a training header or model file
// that cannot be opened end the run with status 1 after their messages.
[[nodiscard]] clsf_DS vandrel_predict(const char* data_file_ptr, clsf_DS training_clsf,
                                      int first_turn_p);

// 1 when the test and the training classification agree: the same model
// file and index, the same number of attributes and, attribute by
// attribute, the same type, sub-type, description and number of
// properties; else 0. A classification with more than one model ends the
// run with status 1.
[[nodiscard]] int same_model_and_attributes(const classification* clsf1,
                                            const classification* clsf2);

}  // namespace vandrel
