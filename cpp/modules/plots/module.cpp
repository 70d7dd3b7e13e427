#include "plots.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::plots;

PYBIND11_MODULE(plots, m) {
    // Module-level names, bound in this order; a missing library fails the import.
    m.attr("np") = py::module_::import("numpy");
    m.attr("plt") = py::module_::import("matplotlib.pyplot");
    m.attr("gridspec") = py::module_::import("matplotlib.gridspec");
    m.attr("Patch") = py::module_::import("matplotlib.patches").attr("Patch");
    m.attr("Line2D") = py::module_::import("matplotlib.lines").attr("Line2D");

    register_plot_hbar(m);
    register_plot_heatmap(m);
    register_plot_effect(m);
    vexo::bind::sign_module(m);
}
