#include "vexo/charts/region_map.hpp"

#include "vexo/charts/curve.hpp"
#include "vexo/core/slicing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vexo::charts {

using bind::F64Array;

namespace {

double mean_position(const std::vector<std::int64_t>& positions) {
    if (positions.empty()) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;  // small integers: the sum is exact, as numpy's is
    for (std::int64_t p : positions) sum += static_cast<double>(p);
    return sum / static_cast<double>(positions.size());
}

// Largest non-missing value of `column` among `rows`; `found` false when none holds a value.
double max_at(const F64Array& column, const std::vector<std::int64_t>& rows, bool& found) {
    found = false;
    double hi = 0.0;
    const double* v = column.data();
    for (std::int64_t r : rows) {
        if (std::isnan(v[r])) continue;
        if (!found || v[r] > hi) hi = v[r];
        found = true;
    }
    return hi;
}

}  // namespace

std::vector<double> distinct_values(const F64Array& column) {
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(column.shape(0)));
    const double* v = column.data();
    for (py::ssize_t i = 0; i < column.shape(0); ++i) {
        if (!std::isnan(v[i])) values.push_back(v[i]);
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

Band point_band(const std::vector<double>& distinct, double value, double axis_lo,
                double axis_hi) {
    const double reach = kBandReach * (axis_hi - axis_lo);
    double below = reach, above = reach;
    auto lower = std::lower_bound(distinct.begin(), distinct.end(), value);
    if (lower != distinct.begin()) below = std::min(below, (value - *(lower - 1)) / 2);
    auto upper = std::upper_bound(distinct.begin(), distinct.end(), value);
    if (upper != distinct.end()) above = std::min(above, (*upper - value) / 2);
    return {std::max(axis_lo, value - below), std::min(axis_hi, value + above)};
}

namespace {

// One raster axis: the positions painted along it, where a position sits on the axes (as a
// fraction of its length) and the data range the image is stretched over.
struct RasterAxis {
    F64Array points;
    double lo = 0.0, hi = 0.0;  // extent
    bool levels = false;
    bool constant = false;  // one value: every lattice point is that value

    // Axes fraction of the mean covered position, moved `shift` of the axes towards the origin.
    double fraction(double mean, double shift) const {
        const double g = static_cast<double>(points.shape(0));
        return levels ? (mean + 0.5) / g - shift : (mean - shift * g) / g;
    }

    // Whether a region with these bounds (the upper one included or not) is a single value that
    // the raster cannot show: a level's cell and a one-valued axis are painted whole anyway.
    bool needs_band(double lb, double ub, bool closed) const {
        return lb == ub && closed && !levels && !constant;
    }

    // The drawn extent of a region along this axis: its band, or its bounds within the extent.
    Band drawn(double lb, double ub, bool band, const std::vector<double>& distinct) const {
        if (band) return point_band(distinct, lb, lo, hi);
        return {std::max(lb, lo), std::min(ub, hi)};
    }

    // Where a drawn extent's label stands along this axis (axes fraction) and how it aligns
    // there: at the middle, or just inside the axis end that the extent reaches alone.
    std::pair<double, const char*> label_at(const Band& b, const char* low, const char* high) const {
        constexpr double pad = 0.002;
        const bool at_lo = b.lo <= lo, at_hi = b.hi >= hi;
        if (at_hi && !at_lo) return {1.0 - pad, high};
        if (at_lo && !at_hi) return {pad, low};
        return {((b.lo + b.hi) / 2 - lo) / (hi - lo), "center"};
    }
};

RasterAxis raster_axis(const F64Array& column, py::handle grid, py::ssize_t n_levels) {
    RasterAxis axis;
    if (n_levels > 0) {
        axis.points = F64Array::ensure(bind::lib("numpy").attr("arange")(n_levels, "dtype"_a = "float64"));
        axis.lo = -0.5;
        axis.hi = static_cast<double>(n_levels) - 0.5;
        axis.levels = true;
        return axis;
    }
    const auto [lo, hi] = column_range(column);
    axis.points = lattice(column, grid);
    // A feature with a single value has no range to stretch the image over; it gets the unit
    // width that its histogram's single bin has, so the map stays visible and aligned.
    axis.lo = lo == hi ? lo - 0.5 : lo;
    axis.hi = lo == hi ? hi + 0.5 : hi;
    axis.constant = lo == hi;
    return axis;
}

}  // namespace

RegionMap paint_regions(const F64Array& col1, const F64Array& col2,
                        const std::vector<RegionBox>& boxes, py::handle grid, double fill,
                        py::ssize_t n_levels1, py::ssize_t n_levels2) {
    const double max1 = column_range(col1).second;
    const RasterAxis axis1 = raster_axis(col1, grid, n_levels1);
    const RasterAxis axis2 = raster_axis(col2, grid, n_levels2);
    const py::ssize_t g1 = axis1.points.shape(0);
    const py::ssize_t g2 = axis2.points.shape(0);

    std::vector<double> img(static_cast<std::size_t>(g1 * g2), fill);
    RegionMap map;
    std::vector<double> distinct1, distinct2;  // read once, when a band needs them
    const py::ssize_t n = col1.shape(0);
    for (std::size_t idx = 0; idx < boxes.size(); ++idx) {
        const RegionBox& box = boxes[idx];
        const bool closed1 = box.ub1 == max1;
        auto loc1 = core::select_rows(axis1.points.data(), g1, box.lb1, box.ub1, closed1);
        auto rows = core::select_rows(col1.data(), n, box.lb1, box.ub1, closed1);
        // A box whose first-feature range holds no second-feature value has no top to close on.
        bool found = false;
        const double top2 = max_at(col2, rows, found);
        const bool closed2 = found && box.ub2 == top2;
        auto loc2 = core::select_rows(axis2.points.data(), g2, box.lb2, box.ub2, closed2);
        const double code = static_cast<double>(idx % 5 + 1);
        // Displayed row r, column c shows raster cell [c, g2 - 1 - r].
        for (std::int64_t j : loc2) {
            double* row = img.data() + (g2 - 1 - j) * g1;
            for (std::int64_t i : loc1) row[i] = code;
        }
        const bool band1 = axis1.needs_band(box.lb1, box.ub1, closed1);
        const bool band2 = axis2.needs_band(box.lb2, box.ub2, closed2);
        if (band1 || band2) {
            if (band1 && distinct1.empty()) distinct1 = distinct_values(col1);
            if (band2 && distinct2.empty()) distinct2 = distinct_values(col2);
            const Band x = axis1.drawn(box.lb1, box.ub1, band1, distinct1);
            const Band y = axis2.drawn(box.lb2, box.ub2, band2, distinct2);
            map.drawn.push_back({x.lo, x.hi, y.lo, y.hi, code});
            const auto [label_x, ha] = axis1.label_at(x, "left", "right");
            const auto [label_y, va] = axis2.label_at(y, "bottom", "top");
            map.label_x.push_back(label_x);
            map.label_y.push_back(label_y);
            map.label_ha.push_back(ha);
            map.label_va.push_back(va);
            continue;
        }
        map.label_y.push_back(axis2.fraction(mean_position(loc2), 0.015));
        map.label_x.push_back(axis1.fraction(mean_position(loc1), 0.010));
        map.label_ha.push_back("");
        map.label_va.push_back("");
    }
    map.image = bind::to_numpy(std::move(img), {g2, g1});
    map.extent = py::list();
    for (double v : {axis1.lo, axis1.hi, axis2.lo, axis2.hi}) map.extent.append(v);
    return map;
}

py::object dark2_with_white() {
    py::list colours;
    colours.append(py::make_tuple(1, 1, 1));
    py::object dark2 = bind::lib("matplotlib").attr("colormaps")["Dark2"];
    py::object listed = dark2.attr("colors");
    for (int k = 0; k < 5; ++k) colours.append(listed[py::int_(k)]);
    return bind::lib("matplotlib.colors").attr("LinearSegmentedColormap").attr("from_list")(
        "Dark2withWhite", colours, "N"_a = 6, "gamma"_a = 1);
}

void draw_region_map(py::handle ax, const RegionMap& map, py::handle label_color) {
    for (std::size_t idx = 0; idx < map.label_x.size(); ++idx) {
        const double x = map.label_x[idx], y = map.label_y[idx];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        py::dict kw;
        kw["xycoords"] = "axes fraction";
        if (!label_color.is_none()) kw["color"] = label_color;
        if (*map.label_ha[idx]) kw["ha"] = map.label_ha[idx];
        if (*map.label_va[idx]) kw["va"] = map.label_va[idx];
        ax.attr("annotate")(py::int_(idx), py::make_tuple(x, y), **kw);
    }
    py::object image = ax.attr("imshow")(map.image, "interpolation"_a = "nearest",
                                         "cmap"_a = dark2_with_white(), "vmin"_a = -1,
                                         "vmax"_a = 6, "aspect"_a = "auto",
                                         "extent"_a = map.extent);
    py::object rectangle = bind::lib("matplotlib.patches").attr("Rectangle");
    for (const DrawnBox& b : map.drawn) {
        py::object colour = image.attr("cmap")(image.attr("norm")(b.code));
        // The edge keeps a band next to close neighbours at least a line wide.
        ax.attr("add_patch")(rectangle(py::make_tuple(b.x0, b.y0), b.x1 - b.x0, b.y1 - b.y0,
                                       "facecolor"_a = colour, "edgecolor"_a = colour,
                                       "linewidth"_a = 1));
    }
}

}  // namespace vexo::charts
