// bench/allocation_count.h -- the benchmark program counts every operator new
// (the counting replacement lives in multi_normal_cn_bench.cpp), so that a
// benchmark can report the allocations made inside what it times.
#pragma once

#include <cstddef>

// operator new calls since the program started.
[[nodiscard]] std::size_t bench_allocations();
