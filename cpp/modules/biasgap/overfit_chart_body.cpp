/*
 * Draws the region chart of a detector or a record in one sequence: draw_overfit_chart reads
 * entries by name, stops early with a text when there is no region, and otherwise opens a figure
 * and picks a drawing by the number of slicing features. One feature becomes a curve chart, more
 * than one a map over the first two. Each drawing function copies the state into a chart
 * description, sets a style from the look, and leaves the drawing to the charts library.
 */
#include "overfit_chart_body.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/literal_texts.hpp"
#include "vexo/charts/region_charts.hpp"

#include <limits>
#include <vector>

namespace vexo::biasgap {
namespace {

using vexo::bind::F64Array;
using vexo::bind::lib;

// Goes through Python's own "+", so the operands' types decide the result and a mode that cannot
// be added to text raises Python's TypeError.
py::object concat(py::handle a, py::handle b) { return lib("operator").attr("add")(a, b); }

// Column p of x over all rows, as float64 values; x is the test set as the caller gave it
// (an array, a frame or nested lists), so it is read by position through numpy.
F64Array column_values(const py::object& x, py::handle p) {
    py::object arr = vexo::bind::as_numbers(x);
    return vexo::bind::as_f64_flat(arr[py::make_tuple(py::slice(), p)], "x");
}

// Conversion follows Python's float(), so integers and numpy scalars are accepted as well as
// floats.
double as_double(const py::object& v) { return py::float_(v).cast<double>(); }
double entry(py::handle item, const char* key) { return as_double(item[key]); }

py::object levels_at(py::handle levels, py::handle p) {
    // A numpy integer position finds a plain int key here, because the two hash and compare equal.
    if (levels.is_none() || !levels.contains(p)) return py::none();
    return levels[p];
}

// Rows whose gap lies on the detected side of the threshold (equality counts).
py::object detected_rows(const ChartField& field) {
    return charts::threshold_flags(field("score_diff"), as_double(field("_sign")),
                                   as_double(field("threshold")));
}

void draw_one_feature(const ChartField& field, const py::object& plt, const py::object& fig,
                      const py::object& grid, const py::object& plot_response,
                      const OverfitChartLook& look, py::handle levels) {
    py::object x = field("x");
    // The position stays a Python object because it indexes three things: the columns of x, the
    // feature names and the levels.
    py::object p = field("fidx")[py::int_(0)];
    charts::CurveChart chart;
    chart.plt = plt;
    chart.fig = fig;
    chart.column = column_values(x, p);
    chart.rule_list = field("rule_list");
    chart.grid = grid;
    chart.threshold = as_double(field("threshold"));
    chart.flags = detected_rows(field);
    // With n_bins at 20, the detector's look still gives 10 here, while the record's look holds
    // None and gives 20.
    chart.bin_cap = look.bin_cap.is_none() ? field("n_bins") : look.bin_cap;
    chart.sign = as_double(field("_sign"));
    chart.y_label = concat(field("score_name"), py::str(" Gap"));
    chart.title = concat(field("mode"), py::str(" Regions"));
    chart.x_label = field("feature_names")[p];
    chart.levels = levels_at(levels, p);
    for (py::handle item : field("detected_region_stats")) {
        chart.marks.push_back({entry(item, "lb1"), entry(item, "ub1"),
                               entry(item, "Gap")});
    }
    // The response is read only if the chart calls this function, so a state without "y" can be
    // drawn while plot_response is false. The lambda holds its own copy of the reader, which keeps
    // the underlying state alive.
    if (py::bool_(plot_response)) chart.response = [field] { return field("y"); };

    charts::CurveChartStyle style;
    style.mark_x_frac = 0.6;
    style.mark_y_frac = 0.05;
    style.mark_color = "red";
    style.dark.alpha = look.dark_alpha;
    charts::draw_curve_chart(chart, style);
}

void draw_two_features(const ChartField& field, const py::object& plt, const py::object& fig,
                       const py::object& grid, const OverfitChartLook& look,
                       py::handle levels) {
    py::object x = field("x");
    py::object fidx = field("fidx");
    py::object p0 = fidx[py::int_(0)];
    py::object p1 = fidx[py::int_(1)];
    charts::MapChart chart;
    chart.plt = plt;
    chart.fig = fig;
    chart.col1 = column_values(x, p0);
    chart.col2 = column_values(x, p1);
    for (py::handle item : field("detected_region_stats")) {
        // The order is both bounds of the first feature, then both of the second, matching the
        // first feature on the x axis and the second on the y axis.
        chart.boxes.push_back({entry(item, "lb1"), entry(item, "ub1"),
                               entry(item, "lb2"), entry(item, "ub2")});
    }
    chart.grid = grid;
    chart.flags = detected_rows(field);
    chart.bin_cap = look.bin_cap.is_none() ? field("n_bins") : look.bin_cap;
    chart.title = concat(field("mode"), py::str(" Regions"));
    py::object names = field("feature_names");
    chart.x_label = names[p0];
    chart.y_label = names[p1];
    chart.levels1 = levels_at(levels, p0);
    chart.levels2 = levels_at(levels, p1);

    charts::MapChartStyle style;
    style.fill = look.uncovered;
    style.label_color = py::none();  // the library's default text colour
    style.dark.edgecolor.clear();    // the marginal dark bars have no edge
    charts::draw_map_chart(chart, style);
}

}  // namespace

OverfitChartLook detector_chart_look() { return {py::int_(10), 0.8, 0.0}; }
// Values are matched to the struct's fields by position. The last two are both doubles, so
// swapping those fields would still compile and exchange opacity with cell value.
OverfitChartLook record_chart_look() {
    return {py::none(), std::numeric_limits<double>::quiet_NaN(), -1.0};
}

py::object draw_overfit_chart(const ChartField& field, py::object figsize, py::object grid,
                              py::object plot_response, const OverfitChartLook& look,
                              py::object levels) {
    // Tested before matplotlib is imported or a figure is made, so an empty finding leaves no
    // blank figure behind.
    if (py::len(field("detected_region_stats")) == 0) {
        return concat(concat(py::str("No "), field("mode")), py::str(" regions detected."));
    }
    py::object plt = lib("matplotlib.pylab");
    vexo::bind::LiteralTexts literal;
    py::object fig = charts::new_figure(plt, figsize);
    // The other branch reads positions 0 and 1 of fidx, so it needs at least two entries.
    // plot_response has no part in the map.
    if (py::len(field("fidx")) == 1) {
        draw_one_feature(field, plt, fig, grid, plot_response, look, levels);
    } else {
        draw_two_features(field, plt, fig, grid, look, levels);
    }
    return py::none();
}

}  // namespace vexo::biasgap
