/*
 * Selects row numbers, or the largest value, by testing columns against intervals in a plain
 * serial scan. The lower bound is always included and the upper one only when right is set. Row
 * numbers come back ascending.
 */
#include "vexo/core/slicing.hpp"

#include <limits>

namespace vexo::core {

std::vector<std::int64_t> select_rows_strided(const double* x, std::ptrdiff_t n,
                                              std::ptrdiff_t stride, double lb, double ub,
                                              bool right) {
    std::vector<std::int64_t> rows;
    // The flag is tested once, outside the loops, rather than for each row.
    if (right) {
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            // The stride counts doubles, not bytes: with stride 3, row 2 reads x[6].
            const double v = x[i * stride];
            if (v >= lb && v <= ub) rows.push_back(i);
        }
    } else {
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const double v = x[i * stride];
            if (v >= lb && v < ub) rows.push_back(i);
        }
    }
    return rows;
}

std::vector<std::int64_t> select_rows(const double* x, std::ptrdiff_t n, double lb, double ub,
                                      bool right) {
    return select_rows_strided(x, n, 1, lb, ub, right);
}

}  // namespace vexo::core

namespace vexo::core {

namespace {
// A NaN value fails v >= lb and is therefore outside, whatever the bounds.
inline bool inside(double v, double lb, double ub, bool right) {
    return v >= lb && (right ? v <= ub : v < ub);
}
}  // namespace

double nan_max(const double* x, std::ptrdiff_t n) {
    bool seen = false;
    double best = 0.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (v != v) continue;
        // seen lets the first number replace the 0.0 start: {-3, NaN, -5} gives -3, not 0.
        if (!seen || v > best) best = v;
        seen = true;
    }
    return seen ? best : std::numeric_limits<double>::quiet_NaN();
}

// x decides which rows count and y supplies the values; a NaN in y is passed over.
double nan_max_within(const double* y, const double* x, std::ptrdiff_t n, double lb, double ub,
                      bool right) {
    bool seen = false;
    double best = 0.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (!inside(x[i], lb, ub, right)) continue;
        const double v = y[i];
        if (v != v) continue;
        if (!seen || v > best) best = v;
        seen = true;
    }
    return seen ? best : std::numeric_limits<double>::quiet_NaN();
}

// A row must lie in both intervals, and each has its own flag for the upper bound.
std::vector<std::int64_t> select_rows_both(const double* x0, const double* x1, std::ptrdiff_t n,
                                           double lb0, double ub0, bool right0, double lb1,
                                           double ub1, bool right1) {
    std::vector<std::int64_t> rows;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (inside(x0[i], lb0, ub0, right0) && inside(x1[i], lb1, ub1, right1)) rows.push_back(i);
    }
    return rows;
}

}  // namespace vexo::core
