// Figure frame of the region charts: the new figure, the grid layouts, axis sharing, the final
// layout and display. Weak-spot and overfit charts draw through these so both look alike.
#pragma once
#include "vexo/bind/common.hpp"

namespace vexo::charts {

// plt.figure(figsize=figsize): a new figure, made current.
py::object new_figure(py::handle plt, py::handle figsize);

// Grid of a one-feature chart: 2 rows x 1 column, wspace/hspace 0.1, height ratios [2, 1]
// (curve panel above, histogram panel below).
py::object curve_grid(py::handle fig);

// Grid of a two-feature chart: 2 x 2, wspace/hspace 0.1, height ratios [6, 1], width ratios
// [1, 6] (map top right, first-feature bars below it, second-feature bars left of it).
py::object map_grid(py::handle fig);

// fig.add_subplot(gs[row, col]).
py::object add_cell(py::handle fig, py::handle gs, int row, int col);

// Joins the x (or y) axis of `ax` to that of `with`: limits and autoscaling are shared, while
// `ax` keeps its own tick locator and formatter, so emptied tick labels of one panel stay on
// that panel (what the shared-axes grouper's join did before it was removed).
void share_x(py::handle ax, py::handle with);
void share_y(py::handle ax, py::handle with);

// gs.tight_layout(fig), then plt.show().
void finish_figure(py::handle plt, py::handle gs, py::handle fig);

}  // namespace vexo::charts
