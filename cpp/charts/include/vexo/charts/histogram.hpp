// Density histograms of one feature drawn in two layers: the density of all rows, and over it the
// part of each bar that flagged rows (weak, or passing a gap test) make up.
#pragma once
#include "vexo/bind/arrays.hpp"

#include <limits>
#include <string>

namespace vexo::charts {

// The per-row flags sign * value <= sign * threshold, as a numpy bool array (NaN never flags).
// `argname` names the values in the error for a non-numeric array.
py::array threshold_flags(py::handle values, double sign, double threshold,
                          const char* argname = "scores");

struct ShareHistogram {
    py::object density;  // np.histogram(column, bins=k, density=True)[0]
    py::object edges;    // its k + 1 edges
    py::object centres;  // the k bin centres
    py::object share;    // binned_statistic(column, flags, "mean", bins=edges).statistic
    double size = 0.0;   // bar width (or height): see bar_size
};

// min(cap, number of distinct values of the column) as numpy's unique counts them.
py::object bin_count(py::handle column, py::handle cap);

// Distance between the first two bin centres; a single bin has no second centre, so its own
// width (from its two edges) is used.
double bar_size(const double* edges, py::ssize_t n_edges);

// Histogram of `column` (one-dimensional) with min(cap, distinct values) bins and the share of
// flagged rows per bin (NaN for a bin without rows), over the rows where the column holds a
// value (not NaN).
ShareHistogram share_histogram(py::handle column, py::handle flags, py::handle cap);

// The same two layers for a categorical feature coded 0 .. n_levels - 1: one bin per level,
// centred on its code and one unit wide (so the density is the level's share of the rows);
// `size` is the bar width that leaves a gap between neighbouring levels.
ShareHistogram share_level_histogram(py::handle column, py::handle flags, py::ssize_t n_levels);

// Style of one bar layer; an empty edgecolor or a NaN alpha leaves that keyword out.
struct BarStyle {
    std::string color;
    std::string edgecolor;
    double alpha;
};
inline BarStyle light_bars() { return {"#c0dbec", "black", std::numeric_limits<double>::quiet_NaN()}; }
inline BarStyle dark_bars() { return {"#69a5cf", "black", std::numeric_limits<double>::quiet_NaN()}; }

enum class Orientation { vertical, horizontal };

// Light bars of the densities, then dark bars of density * share, at the centres with the bar
// size as width (vertical, `bar`) or height (horizontal, `barh`). Returns the two containers.
py::tuple draw_share_bars(py::handle ax, const ShareHistogram& h, Orientation orientation,
                          const BarStyle& light, const BarStyle& dark);

// Legend texts of the two layers in drawing order: the dark layer names the flagged side.
py::list threshold_side_labels(double sign);

}  // namespace vexo::charts
