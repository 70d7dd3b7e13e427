/*
 * Thin wrappers over matplotlib calls that build a chart's figure, divide it into a grid, place
 * panels in its cells, and link panel axes. Layout and display come last, once the panels have
 * been drawn.
 */
#include "vexo/charts/frame.hpp"

#include "vexo/bind/inputs.hpp"

#include <initializer_list>

namespace vexo::charts {

namespace {

py::list int_list(std::initializer_list<int> values) {
    py::list out;
    for (int v : values) out.append(v);
    return out;
}

// Shares one axis of `ax` with `with` through the public sharex/sharey, then gives `ax` back
// its own tickers: sharing them would carry the other panel's emptied tick labels over.
void share_axis(py::handle ax, py::handle with, const char* axis_name, const char* share) {
    // These references must be taken before the share call, which replaces the axis's tickers with
    // those of the other panel. Putting them back afterwards leaves limits shared but tick labels
    // separate.
    py::object axis = ax.attr(axis_name);
    py::object major = axis.attr("major");
    py::object minor = axis.attr("minor");
    ax.attr(share)(with);
    axis.attr("major") = major;
    axis.attr("minor") = minor;
}

}  // namespace

py::object new_figure(py::handle plt, py::handle figsize) {
    return vexo::bind::checked_figure(plt, figsize);
}

py::object curve_grid(py::handle fig) {
    return fig.attr("add_gridspec")(2, 1, "wspace"_a = 0.1, "hspace"_a = 0.1,
                                    "height_ratios"_a = int_list({2, 1}));
}

py::object map_grid(py::handle fig) {
    // Row 0, column 1 takes the 6 of both ratios and so is the largest cell.
    return fig.attr("add_gridspec")(2, 2, "wspace"_a = 0.1, "hspace"_a = 0.1,
                                    "height_ratios"_a = int_list({6, 1}),
                                    "width_ratios"_a = int_list({1, 6}));
}

py::object add_cell(py::handle fig, py::handle gs, int row, int col) {
    return fig.attr("add_subplot")(gs[py::make_tuple(row, col)]);
}

void share_x(py::handle ax, py::handle with) { share_axis(ax, with, "xaxis", "sharex"); }
void share_y(py::handle ax, py::handle with) { share_axis(ax, with, "yaxis", "sharey"); }

void finish_figure(py::handle plt, py::handle gs, py::handle fig) {
    // The layout has to be settled before show, which may block until the window is closed.
    gs.attr("tight_layout")(fig);
    plt.attr("show")();
}

}  // namespace vexo::charts
