// Sums and means that round exactly as numpy's reductions do, so thresholds and ties agree
// with the plain numpy formulation of every scan.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo::core {

// numpy's pairwise summation of a contiguous float64 run (blocks of 128, unrolled by 8).
double pairwise_sum(const double* a, std::ptrdiff_t n);

// np.sum of a contiguous float64 vector: 0.0 + pairwise_sum (numpy starts from the identity).
inline double numpy_sum(const double* a, std::ptrdiff_t n) { return 0.0 + pairwise_sum(a, n); }

// np.mean of a contiguous float64 vector; NaN for an empty one, as numpy gives.
double numpy_mean(const double* a, std::ptrdiff_t n);

// np.mean(values[rows]): gathers the rows (in the given order) and averages them as numpy would.
double numpy_mean_at(const double* values, const std::int64_t* rows, std::ptrdiff_t n);

}  // namespace vexo::core
