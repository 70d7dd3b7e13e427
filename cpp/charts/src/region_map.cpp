#include "vexo/charts/region_map.hpp"

#include "vexo/charts/curve.hpp"
#include "vexo/core/slicing.hpp"

#include <cmath>
#include <limits>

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

RegionMap paint_regions(const F64Array& col1, const F64Array& col2,
                        const std::vector<RegionBox>& boxes, py::handle grid, double fill) {
    const auto [min1, max1] = column_range(col1);
    const auto [min2, max2] = column_range(col2);
    F64Array x1 = lattice(col1, grid);
    F64Array x2 = lattice(col2, grid);
    const py::ssize_t g = x1.shape(0);
    const double gd = static_cast<double>(g);

    std::vector<double> img(static_cast<std::size_t>(g * g), fill);
    RegionMap map;
    const py::ssize_t n = col1.shape(0);
    for (std::size_t idx = 0; idx < boxes.size(); ++idx) {
        const RegionBox& box = boxes[idx];
        const bool closed1 = box.ub1 == max1;
        auto loc1 = core::select_rows(x1.data(), g, box.lb1, box.ub1, closed1);
        auto rows = core::select_rows(col1.data(), n, box.lb1, box.ub1, closed1);
        // A box whose first-feature range holds no second-feature value has no top to close on.
        bool found = false;
        const double top2 = max_at(col2, rows, found);
        auto loc2 = core::select_rows(x2.data(), g, box.lb2, box.ub2, found && box.ub2 == top2);
        const double code = static_cast<double>(idx % 5 + 1);
        // Displayed row r, column c shows raster cell [c, g - 1 - r].
        for (std::int64_t j : loc2) {
            double* row = img.data() + (g - 1 - j) * g;
            for (std::int64_t i : loc1) row[i] = code;
        }
        map.label_y.push_back((mean_position(loc2) - 0.015 * gd) / gd);
        map.label_x.push_back((mean_position(loc1) - 0.010 * gd) / gd);
    }
    map.image = bind::to_numpy(std::move(img), {g, g});
    // A feature with a single value has no range to stretch the image over; it gets the unit
    // width that its histogram's single bin has, so the map stays visible and aligned.
    auto widen = [](double lo, double hi) {
        return lo == hi ? std::pair<double, double>{lo - 0.5, hi + 0.5} : std::pair{lo, hi};
    };
    const auto [left, right] = widen(min1, max1);
    const auto [bottom, top] = widen(min2, max2);
    map.extent = py::list();
    for (double v : {left, right, bottom, top}) map.extent.append(v);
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
        ax.attr("annotate")(py::int_(idx), py::make_tuple(x, y), **kw);
    }
    ax.attr("imshow")(map.image, "interpolation"_a = "nearest", "cmap"_a = dark2_with_white(),
                      "vmin"_a = -1, "vmax"_a = 6, "aspect"_a = "auto", "extent"_a = map.extent);
}

}  // namespace vexo::charts
