// The piecewise-constant curve of a rule list over an even lattice of one feature, and the
// vertical range that shows it together with its threshold.
#pragma once
#include "vexo/bind/arrays.hpp"

#include <utility>

namespace vexo::charts {

// Smallest and largest value of a column, NaN when it holds NaN (np.min / np.max).
std::pair<double, double> column_range(const bind::F64Array& column);

// np.linspace(np.min(column), np.max(column), grid).
bind::F64Array lattice(const bind::F64Array& column, py::handle grid);

// The curve of `rule_list` on `xgrid`: zeros, then per rule in list order the lattice points with
// lb <= p < ub (<= ub when ub is the column's largest value `col_max`) take the rule's "values".
// The bounds are "splits" -> "f0" -> "lb"/"ub"; a rule without "f0" covers the whole lattice.
bind::F64Array rule_curve(const bind::F64Array& xgrid, double col_max, py::handle rule_list);

// Smallest and largest finite value; `found` is false when there is none.
struct Span {
    double lo = 0.0;
    double hi = 0.0;
    bool found = false;
};
Span finite_span(const bind::F64Array& values);

// Vertical limits of a curve and its threshold: the extremes of both, widened by 15 % of their
// span plus 0.0001 on each side. Curve values that are not finite (an empty cell) are left out.
std::pair<double, double> curve_limits(const Span& curve, double threshold);

}  // namespace vexo::charts
