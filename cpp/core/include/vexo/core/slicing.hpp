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

namespace vexo::core {

// Largest non-missing value of x; NaN when every value is missing (or n is 0).
double nan_max(const double* x, std::ptrdiff_t n);

// Largest non-missing value of y among the rows whose x lies in the slice (lb, ub, right);
// NaN when no such row has a value.
double nan_max_within(const double* y, const double* x, std::ptrdiff_t n, double lb, double ub,
                      bool right);

// Ascending positions of the rows inside both slices: x0 in (lb0, ub0, right0) and x1 in
// (lb1, ub1, right1).
std::vector<std::int64_t> select_rows_both(const double* x0, const double* x1, std::ptrdiff_t n,
                                           double lb0, double ub0, bool right0, double lb1,
                                           double ub1, bool right1);

}  // namespace vexo::core
