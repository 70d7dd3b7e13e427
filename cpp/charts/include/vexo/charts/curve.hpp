// The piecewise-constant curve of a rule list over an even lattice of one feature, and the
// vertical range that shows it together with its threshold.
#pragma once
#include "vexo/bind/arrays.hpp"

#include <utility>

namespace vexo::charts {

// Missing values (NaN) of a charted feature take no part in what is drawn for that feature:
// its range, lattice, histogram and smoothed response use the rows that hold a value, as the
// slicing itself does.

// Smallest and largest non-missing value of a column (np.nanmin / np.nanmax); a ValueError when
// the column has no row or no value.
std::pair<double, double> column_range(const bind::F64Array& column);

// np.linspace(np.nanmin(column), np.nanmax(column), grid).
bind::F64Array lattice(const bind::F64Array& column, py::handle grid);

// Which rows of a column hold a value; `complete` when none is missing (`mask` is then unset).
struct PresentRows {
    bool complete = true;
    py::array_t<bool> mask;
};
PresentRows present_rows(const bind::F64Array& column);

// values[mask] for a column with missing values and one entry of `values` per row; otherwise
// `values` as it is (a length mismatch is left for the drawing call to report).
py::object keep_present(py::handle values, const PresentRows& rows);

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
