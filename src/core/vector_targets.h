// core/vector_targets.h -- the instruction sets the vector loops of the
// update cycle are built for. The program picks the best one the processor
// runs, once, at its first cycle; the choice never changes a result, and
// tests and benchmarks force each in turn to show that.
#pragma once

#include <cstdint>
#include <vector>

namespace vandrel {

// The instruction sets built and run by this processor, best first.
[[nodiscard]] std::vector<std::int64_t> vector_targets();

// The name of one of them ("AVX3", "AVX2", "SSE4", "SSSE3", "EMU128", ...).
[[nodiscard]] const char* vector_target_name(std::int64_t target);

// From now on the loops use target (one of vector_targets()); 0 goes back
// to the best one.
void use_vector_target(std::int64_t target);

// The instruction set the loops use now.
[[nodiscard]] std::int64_t current_vector_target();

}  // namespace vandrel
