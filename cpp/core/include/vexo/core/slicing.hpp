// Row selection of one slice: lb <= v < ub, or lb <= v <= ub when the upper bound is included.
// Missing values (NaN) fail both comparisons, so they fall in no slice.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo::core {

// Ascending positions of the rows of `x` (length n, contiguous) inside the slice.
std::vector<std::int64_t> select_rows(const double* x, std::ptrdiff_t n, double lb, double ub,
                                      bool right);

// The same, on a strided column (stride counted in elements).
std::vector<std::int64_t> select_rows_strided(const double* x, std::ptrdiff_t n,
                                              std::ptrdiff_t stride, double lb, double ub,
                                              bool right);

}  // namespace vexo::core
