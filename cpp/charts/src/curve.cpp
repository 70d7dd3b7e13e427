/*
 * Turns a feature column and a rule list into the numbers a curve panel plots. The column's
 * non-missing range fixes the ends of an even lattice, and each rule then writes its value onto
 * the lattice points inside its bounds. The finite extremes of such a curve, taken together with
 * the threshold, give the vertical limits. Separately, a presence mask built from one column
 * filters any per-row array down to the rows where that column holds a value.
 */
#include "vexo/charts/curve.hpp"

#include "vexo/core/slicing.hpp"

#include <cmath>
#include <limits>

namespace vexo::charts {

using bind::F64Array;

std::pair<double, double> column_range(const F64Array& column) {
    const double* v = column.data();
    const py::ssize_t n = column.shape(0);
    if (n == 0) bind::raise_value_error("cannot chart a feature without rows");
    bool found = false;
    double lo = 0.0, hi = 0.0;
    for (py::ssize_t i = 0; i < n; ++i) {
        if (std::isnan(v[i])) continue;
        // Seeding both ends from the first present value keeps the initial 0.0 out of the range,
        // so a column of 3 and 5 gives 3 to 5.
        if (!found) {
            lo = hi = v[i];
            found = true;
        }
        if (v[i] < lo) lo = v[i];
        if (v[i] > hi) hi = v[i];
    }
    if (!found) bind::raise_value_error("cannot chart a feature whose values are all missing");
    return {lo, hi};
}

PresentRows present_rows(const F64Array& column) {
    PresentRows rows;
    const double* v = column.data();
    const py::ssize_t n = column.shape(0);
    py::ssize_t first_missing = 0;
    while (first_missing < n && !std::isnan(v[first_missing])) ++first_missing;
    // Reached without a NaN, also by an empty column, so no mask is allocated and keep_present
    // passes its input through.
    if (first_missing == n) return rows;
    rows.complete = false;
    rows.mask = py::array_t<bool>(n);
    bool* m = rows.mask.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) m[i] = !std::isnan(v[i]);
    return rows;
}

py::object keep_present(py::handle values, const PresentRows& rows) {
    py::object out = py::reinterpret_borrow<py::object>(values);
    if (rows.complete) return out;
    py::array arr = bind::lib("numpy").attr("asarray")(values);
    // The dimension test comes first because a scalar has no shape(0) to compare.
    if (arr.ndim() < 1 || arr.shape(0) != rows.mask.shape(0)) return out;
    return arr[rows.mask];
}

F64Array lattice(const F64Array& column, py::handle grid) {
    auto [lo, hi] = column_range(column);
    return F64Array::ensure(bind::lib("numpy").attr("linspace")(lo, hi, grid));
}

namespace {

double bound(py::handle split, const char* key) { return py::float_(split[key]).cast<double>(); }

}  // namespace

F64Array rule_curve(const F64Array& xgrid, double col_max, py::handle rule_list) {
    const py::ssize_t n = xgrid.shape(0);
    std::vector<double> curve(static_cast<std::size_t>(n), 0.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (py::handle rule : rule_list) {
        py::object splits = rule["splits"];
        // Infinite defaults let a rule without "f0" reach every lattice point.
        double lb = -inf, ub = inf;
        if (splits.contains("f0")) {
            py::object f0 = splits["f0"];
            lb = bound(f0, "lb");
            ub = bound(f0, "ub");
        }
        const double value = py::float_(rule["values"]).cast<double>();
        // Closing the top at col_max keeps the last lattice point, which lies exactly there, from
        // staying 0. Where rules overlap, the later one overwrites.
        for (std::int64_t pos : core::select_rows(xgrid.data(), n, lb, ub, ub == col_max)) {
            curve[static_cast<std::size_t>(pos)] = value;
        }
    }
    return bind::to_numpy(std::move(curve));
}

Span finite_span(const F64Array& values) {
    Span s;
    const double* v = values.data();
    for (py::ssize_t i = 0; i < values.shape(0); ++i) {
        if (!std::isfinite(v[i])) continue;
        if (!s.found) {
            s.lo = s.hi = v[i];
            s.found = true;
        } else {
            if (v[i] < s.lo) s.lo = v[i];
            if (v[i] > s.hi) s.hi = v[i];
        }
    }
    return s;
}

std::pair<double, double> curve_limits(const Span& curve, double threshold) {
    // Without a finite curve value the threshold alone sets both ends.
    double lo = threshold, hi = threshold;
    if (curve.found) {
        lo = threshold < curve.lo ? threshold : curve.lo;
        hi = threshold > curve.hi ? threshold : curve.hi;
    }
    // Threshold 0.5 with a curve from 0.6 to 0.9 spans 0.4, giving 0.4399 to 0.9601; the 0.0001
    // keeps the limits apart when the span is 0.
    const double span = hi - lo;
    return {lo - 0.15 * span - 0.0001, hi + 0.15 * span + 0.0001};
}

}  // namespace vexo::charts
