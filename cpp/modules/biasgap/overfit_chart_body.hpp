// The overfit chart, drawn by one routine for a fitted detector and for a stored chart state.
// The two callers differ only in where the entries come from (the detector's attributes or the
// record's dictionary) and in a few deliberate details of the look, gathered in OverfitChartLook.
#pragma once
#include "vexo/bind/common.hpp"

#include <functional>

namespace vexo::biasgap {

// Reads one entry of the chart state by name, at the moment it is needed: a missing one fails
// with the source's own error (AttributeError for a detector, KeyError for a record).
using ChartField = std::function<py::object(const char*)>;

struct OverfitChartLook {
    // Largest number of histogram bins: a fixed number, or None to take the state's "n_bins".
    py::object bin_cap;
    // Opacity of the dark bars of the one-feature histogram; NaN draws them opaque.
    double dark_alpha;
    // Value of map cells outside every region (both show white).
    double uncovered;
};

// The detector's own chart (at most 10 bins, translucent dark bars, zeros off the regions).
OverfitChartLook detector_chart_look();
// The chart of a record (the state's "n_bins", opaque dark bars, -1 off the regions).
OverfitChartLook record_chart_look();

// Returns "No <mode> regions detected." when there is no region, else draws and shows the chart
// and returns None. `levels` maps the column positions of categorical slicing features to their
// level texts (None: every slicing feature is drawn as a number).
py::object draw_overfit_chart(const ChartField& field, py::object figsize, py::object grid,
                              py::object plot_response, const OverfitChartLook& look,
                              py::object levels = py::none());

}  // namespace vexo::biasgap
