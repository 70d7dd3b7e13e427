#include "vexo/charts/region_charts.hpp"

#include <cmath>

namespace vexo::charts {

using bind::F64Array;

void draw_curve_chart(const CurveChart& c, const CurveChartStyle& style) {
    const auto [col_min, col_max] = column_range(c.column);
    F64Array xgrid = lattice(c.column, c.grid);
    F64Array ygrid = rule_curve(xgrid, col_max, c.rule_list);

    py::object gs = curve_grid(c.fig);
    py::object ax_main = add_cell(c.fig, gs, 0, 0);
    ax_main.attr("plot")(xgrid, ygrid, "linewidth"_a = 1, "color"_a = "black");
    ax_main.attr("axhline")(c.threshold, "linestyle"_a = "--", "linewidth"_a = 0.5,
                            "color"_a = "red");
    ax_main.attr("set_xticklabels")(py::list());
    ax_main.attr("set_ylabel")(c.y_label);
    ax_main.attr("set_title")(c.title, "fontsize"_a = 15);

    py::object ax_bottom = add_cell(c.fig, gs, 1, 0);
    ShareHistogram h = share_histogram(c.column, c.flags, c.bin_cap);
    draw_share_bars(ax_bottom, h, Orientation::vertical, style.light, style.dark);
    ax_bottom.attr("set_xlabel")(c.x_label);
    share_x(ax_bottom, ax_main);
    ax_bottom.attr("set_ylabel")("Density");
    ax_bottom.attr("legend")(threshold_side_labels(c.sign), "fontsize"_a = 8);
    ax_bottom.attr("autoscale")();
    ax_main.attr("yaxis").attr("label").attr("set_color")("black");

    // An empty grid cell has no mean score (NaN): the range is taken over the finite values.
    const Span span = finite_span(ygrid);
    const auto [lo, hi] = curve_limits(span, c.threshold);
    ax_main.attr("set_ylim")(lo, hi);

    const double curve_span = span.found ? span.hi - span.lo : 0.0;
    for (std::size_t idx = 0; idx < c.marks.size(); ++idx) {
        const RegionMark& m = c.marks[idx];
        const double locx =
            m.lb1 + style.mark_x_frac * (m.ub1 - m.lb1) - 0.01 * (col_max - col_min);
        const double locy = m.value + style.mark_y_frac * curve_span;
        // A region without rows on the scored side has no mean to stand at.
        if (!std::isfinite(locx) || !std::isfinite(locy)) continue;
        ax_main.attr("annotate")(py::int_(idx), py::make_tuple(locx, locy),
                                 "color"_a = style.mark_color);
    }

    if (c.response) {
        py::object ax2 = ax_main.attr("twinx")();
        // Smoothed over the rows that hold the feature, as the curve and bars are.
        const PresentRows present = present_rows(c.column);
        py::object y = keep_present(bind::lib("numpy").attr("ravel")(c.response()), present);
        py::object xy = bind::lib("statsmodels.nonparametric.smoothers_lowess")
                            .attr("lowess")(y, keep_present(c.column, present), "frac"_a = 0.1);
        py::object cols = xy.attr("T");
        ax2.attr("plot")(cols[py::int_(0)], cols[py::int_(1)], "linewidth"_a = 1,
                         "color"_a = "blue", "alpha"_a = 0.8);
        ax2.attr("set_ylabel")("Response Value");
        ax2.attr("yaxis").attr("label").attr("set_color")("blue");
    }
    finish_figure(c.plt, gs, c.fig);
}

void draw_map_chart(const MapChart& c, const MapChartStyle& style) {
    py::object gs = map_grid(c.fig);
    py::object ax_main = add_cell(c.fig, gs, 0, 1);
    RegionMap map = paint_regions(c.col1, c.col2, c.boxes, c.grid, style.fill);
    draw_region_map(ax_main, map, style.label_color);
    ax_main.attr("set_xticklabels")(py::list());
    ax_main.attr("set_yticklabels")(py::list());
    ax_main.attr("set_title")(c.title, "fontsize"_a = 15);

    py::object ax_bottom = add_cell(c.fig, gs, 1, 1);
    ShareHistogram h1 = share_histogram(c.col1, c.flags, c.bin_cap);
    draw_share_bars(ax_bottom, h1, Orientation::vertical, style.light, style.dark);
    ax_bottom.attr("set_xlim")(py::list(py::make_tuple(map.extent[0], map.extent[1])));
    ax_bottom.attr("set_xlabel")(c.x_label);
    share_x(ax_bottom, ax_main);
    ax_bottom.attr("set_yticklabels")(py::list());
    ax_bottom.attr("autoscale")();

    py::object ax_left = add_cell(c.fig, gs, 0, 0);
    ShareHistogram h2 = share_histogram(c.col2, c.flags, c.bin_cap);
    draw_share_bars(ax_left, h2, Orientation::horizontal, style.light, style.dark);
    ax_left.attr("set_xticklabels")(py::list());
    ax_left.attr("set_ylim")(py::list(py::make_tuple(map.extent[2], map.extent[3])));
    ax_left.attr("set_ylabel")(c.y_label);
    share_y(ax_left, ax_main);
    ax_left.attr("autoscale")();

    finish_figure(c.plt, gs, c.fig);
}

}  // namespace vexo::charts
