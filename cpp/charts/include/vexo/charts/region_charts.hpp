// The two region charts as whole drawings, parameterised by what differs between the weak-spot
// and the overfit family (texts, label offsets, bar styles, bin cap, fill of the map).
#pragma once
#include "vexo/charts/curve.hpp"
#include "vexo/charts/frame.hpp"
#include "vexo/charts/histogram.hpp"
#include "vexo/charts/region_map.hpp"

#include <functional>
#include <string>
#include <vector>

namespace vexo::charts {

// One region's label on the curve chart: drawn at
// (lb1 + x_frac * (ub1 - lb1) - 0.01 * column range, value + y_frac * curve span).
struct RegionMark {
    double lb1, ub1, value;
};

struct CurveChart {
    py::object plt, fig;
    bind::F64Array column;   // the charted feature, all rows
    py::object rule_list;
    py::object grid;
    double threshold = 0.0;
    py::object flags;        // per-row bool array for the weak share
    py::object bin_cap;      // upper limit of the histogram bin count
    double sign = 1.0;       // legend order
    py::object y_label;      // curve panel's vertical label
    py::object title;
    py::object x_label;      // histogram panel's horizontal label
    std::vector<RegionMark> marks;
    std::function<py::object()> response;  // targets; empty: no response curve
    // The level texts of a categorical feature coded 0 .. n - 1 (code i is entry i), or None.
    // With levels, the chart has one slot per level: the score of each level that holds rows
    // as a short horizontal bar over its slot, one histogram bar per level, the level texts as
    // tick labels, and each region's mark over the middle of the levels it covers.
    py::object levels = py::none();
};

struct CurveChartStyle {
    double mark_x_frac = 0.55;
    double mark_y_frac = 0.02;
    std::string mark_color = "red";
    BarStyle light = light_bars();
    BarStyle dark = dark_bars();
};

// Curve panel (curve, dashed threshold, title, region labels, optional smoothed response on a
// twin axis) above the two-layer histogram panel with its legend; laid out and shown.
void draw_curve_chart(const CurveChart& chart, const CurveChartStyle& style);

struct MapChart {
    py::object plt, fig;
    bind::F64Array col1, col2;  // first and second slicing feature, all rows
    std::vector<RegionBox> boxes;
    py::object grid;
    py::object flags;
    py::object bin_cap;
    py::object title;
    py::object x_label, y_label;  // names of the first and second feature
    // Level texts of a categorical first / second feature (as CurveChart::levels), or None:
    // one raster cell and one marginal bar per level, labelled with its text.
    py::object levels1 = py::none(), levels2 = py::none();
};

struct MapChartStyle {
    double fill = -1.0;                // raster value outside every region
    py::object label_color = py::str("black");
    BarStyle light = light_bars();
    BarStyle dark = dark_bars();
};

// Region map (top right) with the first feature's bars below and the second's to its left,
// each sharing the map's axis; laid out and shown.
void draw_map_chart(const MapChart& chart, const MapChartStyle& style);

}  // namespace vexo::charts
