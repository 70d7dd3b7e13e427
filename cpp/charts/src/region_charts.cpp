#include "vexo/charts/region_charts.hpp"

#include "vexo/core/slicing.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vexo::charts {

using bind::F64Array;

namespace {

// Half the width of a level's slot that its score bar spans.
constexpr double kLevelHalfWidth = 0.4;

py::ssize_t level_count(py::handle levels) {
    return levels.is_none() ? 0 : static_cast<py::ssize_t>(py::len(levels));
}

// Level texts as tick labels along the x ("x") or y ("y") axis of `ax`, one per slot, with the
// slots' range as the axis limits. Long texts along x are slanted so they do not run together.
void level_ticks(py::handle ax, const char* axis, py::handle levels) {
    const py::ssize_t n = level_count(levels);
    py::list positions, texts;
    std::size_t longest = 0;
    for (py::ssize_t i = 0; i < n; ++i) {
        positions.append(i);
        std::string text = py::str(levels[py::int_(i)]).cast<std::string>();
        longest = std::max(longest, text.size());
        texts.append(text);
    }
    const std::string name(axis);
    ax.attr(("set_" + name + "ticks").c_str())(positions);
    py::dict look;
    if (name == "x" && static_cast<double>(longest) * static_cast<double>(n) > 40) {
        look["rotation"] = 30;
        look["ha"] = "right";
    }
    ax.attr(("set_" + name + "ticklabels").c_str())(texts, **look);
    ax.attr(("set_" + name + "lim").c_str())(-0.5, static_cast<double>(n) - 0.5);
}

// Which level slots hold at least one (non-missing) row of the column.
std::vector<bool> levels_held(const F64Array& column, py::ssize_t n_levels) {
    std::vector<bool> held(static_cast<std::size_t>(n_levels), false);
    const double* v = column.data();
    for (py::ssize_t i = 0; i < column.shape(0); ++i) {
        const double code = std::floor(v[i]);
        if (code == v[i] && code >= 0 && code < static_cast<double>(n_levels)) {
            held[static_cast<std::size_t>(code)] = true;
        }
    }
    return held;
}

// The mean response of the rows at each level that holds rows, drawn as points on `ax`.
void level_response(py::handle ax, const F64Array& column, py::handle response,
                    const std::vector<bool>& held) {
    F64Array y = bind::as_f64_flat(bind::lib("numpy").attr("ravel")(response), "y");
    bind::require_length(y, column.shape(0), "y", "entries, one per row of x");
    const auto n = held.size();
    std::vector<double> sum(n, 0.0), count(n, 0.0);
    const double* v = column.data();
    for (py::ssize_t i = 0; i < column.shape(0); ++i) {
        const double code = std::floor(v[i]);
        if (code != v[i] || code < 0 || code >= static_cast<double>(n)) continue;
        sum[static_cast<std::size_t>(code)] += y.data()[i];
        count[static_cast<std::size_t>(code)] += 1.0;
    }
    py::list xs, ys;
    for (std::size_t k = 0; k < n; ++k) {
        if (!held[k]) continue;
        xs.append(static_cast<double>(k));
        ys.append(sum[k] / count[k]);
    }
    ax.attr("plot")(xs, ys, "linestyle"_a = "none", "marker"_a = "o", "color"_a = "blue",
                    "alpha"_a = 0.8);
}

// The one-feature chart of a categorical feature: see CurveChart::levels.
void draw_level_curve_chart(const CurveChart& c, const CurveChartStyle& style) {
    const py::ssize_t n = level_count(c.levels);
    const double col_max = column_range(c.column).second;
    F64Array slots = F64Array::ensure(bind::lib("numpy").attr("arange")(n, "dtype"_a = "float64"));
    F64Array values = rule_curve(slots, col_max, c.rule_list);
    const std::vector<bool> held = levels_held(c.column, n);

    py::object gs = curve_grid(c.fig);
    py::object ax_main = add_cell(c.fig, gs, 0, 0);
    // A level without rows has no score: it gets no bar, and no say in the vertical range.
    py::list ys, lefts, rights;
    Span span;
    for (py::ssize_t k = 0; k < n; ++k) {
        if (!held[static_cast<std::size_t>(k)]) continue;
        const double v = values.data()[k];
        ys.append(v);
        lefts.append(static_cast<double>(k) - kLevelHalfWidth);
        rights.append(static_cast<double>(k) + kLevelHalfWidth);
        if (!std::isfinite(v)) continue;
        span.lo = span.found ? std::min(span.lo, v) : v;
        span.hi = span.found ? std::max(span.hi, v) : v;
        span.found = true;
    }
    ax_main.attr("hlines")(ys, lefts, rights, "linewidth"_a = 2, "color"_a = "black");
    ax_main.attr("axhline")(c.threshold, "linestyle"_a = "--", "linewidth"_a = 0.5,
                            "color"_a = "red");
    ax_main.attr("set_ylabel")(c.y_label);
    ax_main.attr("set_title")(c.title, "fontsize"_a = 15);

    py::object ax_bottom = add_cell(c.fig, gs, 1, 0);
    ShareHistogram h = share_level_histogram(c.column, c.flags, n);
    draw_share_bars(ax_bottom, h, Orientation::vertical, style.light, style.dark);
    ax_bottom.attr("set_xlabel")(c.x_label);
    share_x(ax_bottom, ax_main);
    ax_bottom.attr("set_ylabel")("Density");
    ax_bottom.attr("legend")(threshold_side_labels(c.sign), "fontsize"_a = 8);
    level_ticks(ax_bottom, "x", c.levels);
    ax_main.attr("set_xticks")(ax_bottom.attr("get_xticks")());
    ax_main.attr("set_xticklabels")(py::list());
    ax_main.attr("yaxis").attr("label").attr("set_color")("black");

    const auto [lo, hi] = curve_limits(span, c.threshold);
    ax_main.attr("set_ylim")(lo, hi);

    const double curve_span = span.found ? span.hi - span.lo : 0.0;
    for (std::size_t idx = 0; idx < c.marks.size(); ++idx) {
        const RegionMark& m = c.marks[idx];
        // The mark stands over the middle of the levels the region covers.
        auto covered = core::select_rows(slots.data(), n, m.lb1, m.ub1, m.ub1 == col_max);
        const double locy = m.value + style.mark_y_frac * curve_span;
        if (covered.empty() || !std::isfinite(locy)) continue;
        const double locx =
            (static_cast<double>(covered.front()) + static_cast<double>(covered.back())) / 2;
        ax_main.attr("annotate")(py::int_(idx), py::make_tuple(locx, locy),
                                 "color"_a = style.mark_color, "ha"_a = "center");
    }

    if (c.response) {
        py::object ax2 = ax_main.attr("twinx")();
        level_response(ax2, c.column, c.response(), held);
        ax2.attr("set_ylabel")("Response Value");
        ax2.attr("yaxis").attr("label").attr("set_color")("blue");
    }
    finish_figure(c.plt, gs, c.fig);
}

}  // namespace

void draw_curve_chart(const CurveChart& c, const CurveChartStyle& style) {
    if (!c.levels.is_none()) {
        draw_level_curve_chart(c, style);
        return;
    }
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
    std::vector<double> distinct;  // read once, when a band needs it
    for (std::size_t idx = 0; idx < c.marks.size(); ++idx) {
        const RegionMark& m = c.marks[idx];
        const double locy = m.value + style.mark_y_frac * curve_span;
        // A region of the largest value alone holds only the last lattice point, a sliver of
        // the curve: its score is drawn as a short bar over a shaded band around the value
        // (the axis of a one-valued feature is its histogram bar's unit), marked at its middle.
        if (m.lb1 == m.ub1 && m.ub1 == col_max) {
            if (!std::isfinite(locy)) continue;
            if (distinct.empty()) distinct = distinct_values(c.column);
            const double axis_lo = col_min == col_max ? col_min - 0.5 : col_min;
            const double axis_hi = col_min == col_max ? col_max + 0.5 : col_max;
            const Band band = point_band(distinct, m.ub1, axis_lo, axis_hi);
            ax_main.attr("axvspan")(band.lo, band.hi, "color"_a = style.mark_color,
                                    "alpha"_a = 0.15, "linewidth"_a = 0);
            ax_main.attr("hlines")(m.value, band.lo, band.hi, "linewidth"_a = 2,
                                   "color"_a = "black");
            ax_main.attr("annotate")(py::int_(idx), py::make_tuple((band.lo + band.hi) / 2, locy),
                                     "color"_a = style.mark_color, "ha"_a = "center");
            continue;
        }
        const double locx =
            m.lb1 + style.mark_x_frac * (m.ub1 - m.lb1) - 0.01 * (col_max - col_min);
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
    const py::ssize_t n1 = level_count(c.levels1), n2 = level_count(c.levels2);
    py::object gs = map_grid(c.fig);
    py::object ax_main = add_cell(c.fig, gs, 0, 1);
    RegionMap map = paint_regions(c.col1, c.col2, c.boxes, c.grid, style.fill, n1, n2);
    draw_region_map(ax_main, map, style.label_color);
    // A categorical axis of the map ticks each level's cell, as its marginal bars do.
    if (n1) ax_main.attr("set_xticks")(bind::lib("numpy").attr("arange")(n1));
    if (n2) ax_main.attr("set_yticks")(bind::lib("numpy").attr("arange")(n2));
    ax_main.attr("set_xticklabels")(py::list());
    ax_main.attr("set_yticklabels")(py::list());
    ax_main.attr("set_title")(c.title, "fontsize"_a = 15);

    py::object ax_bottom = add_cell(c.fig, gs, 1, 1);
    ShareHistogram h1 = n1 ? share_level_histogram(c.col1, c.flags, n1)
                           : share_histogram(c.col1, c.flags, c.bin_cap);
    draw_share_bars(ax_bottom, h1, Orientation::vertical, style.light, style.dark);
    ax_bottom.attr("set_xlim")(py::list(py::make_tuple(map.extent[0], map.extent[1])));
    ax_bottom.attr("set_xlabel")(c.x_label);
    share_x(ax_bottom, ax_main);
    ax_bottom.attr("set_yticklabels")(py::list());
    ax_bottom.attr("autoscale")();
    if (n1) level_ticks(ax_bottom, "x", c.levels1);

    py::object ax_left = add_cell(c.fig, gs, 0, 0);
    ShareHistogram h2 = n2 ? share_level_histogram(c.col2, c.flags, n2)
                           : share_histogram(c.col2, c.flags, c.bin_cap);
    draw_share_bars(ax_left, h2, Orientation::horizontal, style.light, style.dark);
    ax_left.attr("set_xticklabels")(py::list());
    ax_left.attr("set_ylim")(py::list(py::make_tuple(map.extent[2], map.extent[3])));
    ax_left.attr("set_ylabel")(c.y_label);
    share_y(ax_left, ax_main);
    ax_left.attr("autoscale")();
    if (n2) level_ticks(ax_left, "y", c.levels2);

    finish_figure(c.plt, gs, c.fig);
}

}  // namespace vexo::charts
