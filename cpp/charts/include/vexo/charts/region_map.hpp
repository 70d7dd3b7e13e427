// The region map of two features: a grid x grid raster in which every region is painted as a
// box in one of five colours (cycling) and labelled with its position.
#pragma once
#include "vexo/bind/arrays.hpp"

#include <vector>

namespace vexo::charts {

struct RegionBox {
    double lb1, ub1, lb2, ub2;
};

// A region of a single value (lb == ub, the upper bound included) has no width to draw, so it
// is drawn as a narrow band around its value: reaching kBandReach of the axis to each side, but
// never past halfway to the neighbouring distinct values (so it covers no other value's rows),
// and clipped to the axis (so at the axis ends it ends at the value).
inline constexpr double kBandReach = 0.05;

struct Band {
    double lo = 0.0, hi = 0.0;
};

// The sorted distinct non-missing values of a column.
std::vector<double> distinct_values(const bind::F64Array& column);

// The band of `value` on an axis from `axis_lo` to `axis_hi`, among the sorted `distinct` values.
Band point_band(const std::vector<double>& distinct, double value, double axis_lo, double axis_hi);

// A region of a single value on a numeric axis of the map, drawn as a rectangle over the raster
// (one raster cell would be all it paints): its bounds on each axis, a band where it is a single
// value, and its colour code.
struct DrawnBox {
    double x0, x1, y0, y1;
    double code;
};

struct RegionMap {
    py::array image;     // the raster as displayed: img.T[::-1, :] (second feature upwards)
    py::list extent;     // [min1, max1, min2, max2] over the non-missing values (-+ 0.5 if
                         // constant; -0.5, n_levels - 0.5 for a categorical feature)
    std::vector<double> label_x, label_y;  // axes fractions; NaN where a box covers no point
    // Alignment of each label ("" where the library's default stands): a drawn box's label is
    // centred in it, or set against the axis end it reaches, so that it stays inside the axes.
    std::vector<const char*> label_ha, label_va;
    std::vector<DrawnBox> drawn;           // regions of a single value, in region order
};

// Paints `boxes` in order (later ones overwrite) with colour code idx % 5 + 1 on a raster filled
// with `fill`. A box side is closed at the top when its upper bound is the largest value: of the
// whole first column for the first feature, of the rows inside the box's first-feature range
// for the second (missing values left out of both). Label anchors sit 0.010 (x) and 0.015 (y)
// of the axes left of / below the mean covered lattice position.
// A feature with `n_levels` > 0 is categorical, coded 0 .. n_levels - 1: its raster axis has
// one cell per level instead of `grid` lattice points, and its extent runs from -0.5 to
// n_levels - 0.5 so that each cell is centred on its code.
// A box that is a single value on a numeric axis with more than one value (see Band) is also
// listed in `drawn`, and its label stands in that rectangle: centred, or against the axis end
// it reaches.
RegionMap paint_regions(const bind::F64Array& col1, const bind::F64Array& col2,
                        const std::vector<RegionBox>& boxes, py::handle grid, double fill,
                        py::ssize_t n_levels1 = 0, py::ssize_t n_levels2 = 0);

// "Dark2withWhite": white, then the first five colours of "Dark2" (N 6, gamma 1).
py::object dark2_with_white();

// Labels each box with its position (skipping boxes that cover no lattice point), then shows
// the raster with imshow (nearest, vmin -1, vmax 6, aspect auto, extent) and draws the boxes of
// `drawn` over it as rectangles in their raster colour. `label_color` None leaves the library's
// default text colour.
void draw_region_map(py::handle ax, const RegionMap& map, py::handle label_color);

}  // namespace vexo::charts
