#include "vexo/core/slicing.hpp"

namespace vexo::core {

std::vector<std::int64_t> select_rows_strided(const double* x, std::ptrdiff_t n,
                                              std::ptrdiff_t stride, double lb, double ub,
                                              bool right) {
    std::vector<std::int64_t> rows;
    if (right) {
        for (std::ptrdiff_t i = 0; i < n; ++i) {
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
