// The weak-region chart, drawn by one routine from either a fitted slicer (its attributes) or a
// stored region_chart_state (its entries): BaseSlicing.global_visualize and
// DuzidideGraph.plot_duzidide both end here.
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/bind/inputs.hpp"

namespace vexo::frailscan {

// Where the chart inputs are read: attributes of a slicer, or items of a chart-state dictionary.
// Each input is read when the chart needs it, so a missing one fails with the interpreter's
// own attribute or key error, and inputs the chart does not need are never touched.
struct ChartSource {
    py::object obj;
    bool record = false;
    py::object get(const char* name) const {
        return record ? vexo::bind::record_entry(obj, name, "diagnose_result[\"value\"]")
                      : py::object(obj.attr(name));
    }
    // An input that older records and the slicers may lack: None when absent.
    py::object optional(const char* name) const {
        if (!record) return py::getattr(obj, name, py::none());
        return obj.contains(py::str(name)) ? py::object(obj[py::str(name)]) : py::none();
    }
};

inline constexpr const char* kNoWeakRegions = "No weak regions detected.";

// Python truth value of `h`.
bool truthy(py::handle h);

// float(h).
double as_number(py::handle h);

// Column `pos` of the two-dimensional feature matrix `x` (numpy indexing rules), as float64.
py::array feature_column(py::handle x, py::handle pos, bool keep_2d = false);

// "No weak regions detected." when there is no region (no figure made); otherwise draws the
// one-feature chart (fidx of length 1) or the two-feature chart into a new figure of `figsize`,
// shows it and returns None.
py::object draw_weak_chart(const ChartSource& src, py::handle figsize, py::handle grid,
                           py::handle plot_response);

}  // namespace vexo::frailscan
