/*
 * Sums and averages doubles by pairwise summation, which keeps rounding error low on long arrays
 * and fixes the order of additions.
 */
#include "vexo/core/numeric.hpp"

#include <limits>

namespace vexo::core {

double pairwise_sum(const double* a, std::ptrdiff_t n) {
    if (n < 8) {
        double res = 0.0;
        for (std::ptrdiff_t i = 0; i < n; ++i) res += a[i];
        return res;
    }
    if (n <= 128) {
        double r[8];
        for (int j = 0; j < 8; ++j) r[j] = a[j];
        std::ptrdiff_t i = 8;
        // Whole blocks of eight go to the eight running sums; for n = 20 this stops at 16 and the
        // last four are added singly.
        for (; i < n - (n % 8); i += 8)
            for (int j = 0; j < 8; ++j) r[j] += a[i + j];
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += a[i];
        return res;
    }
    std::ptrdiff_t n2 = n / 2;
    // The left part is kept a multiple of 8: n = 200 splits into 96 and 104.
    n2 -= n2 % 8;
    return pairwise_sum(a, n2) + pairwise_sum(a + n2, n - n2);
}

double numpy_mean(const double* a, std::ptrdiff_t n) {
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    return numpy_sum(a, n) / static_cast<double>(n);
}

double numpy_mean_at(const double* values, const std::int64_t* rows, std::ptrdiff_t n) {
    std::vector<double> gathered(static_cast<std::size_t>(n));
    for (std::ptrdiff_t i = 0; i < n; ++i) gathered[i] = values[rows[i]];
    return numpy_mean(gathered.data(), n);
}

}  // namespace vexo::core
