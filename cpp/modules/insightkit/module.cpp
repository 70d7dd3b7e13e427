/*
 * Builds the Python extension module. It first binds the libraries and plot helpers as module
 * attributes, then registers the functions, and last hands the module to sign_module. The chart
 * code asks name() for the same keys, such as "np" and "sns", so a key renamed here must change
 * there too.
 */
#include "insightkit.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::insightkit;

PYBIND11_MODULE(insightkit, m) {
    // Module-level names, bound in this order; a missing library fails the import.
    m.attr("plt") = py::module_::import("matplotlib.pyplot");
    auto plots = py::module_::import("vexo.workflow.plots");
    m.attr("PlotHeatmap") = plots.attr("PlotHeatmap");
    m.attr("PlotEffect") = plots.attr("PlotEffect");
    m.attr("PlotHBar") = plots.attr("PlotHBar");
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("display") = py::module_::import("IPython.display").attr("display");
    m.attr("sns") = py::module_::import("seaborn");
    m.attr("gridspec") = py::module_::import("matplotlib.gridspec");
    m.attr("lowess") =
        py::module_::import("statsmodels.nonparametric.smoothers_lowess").attr("lowess");
    m.attr("plot_tree") = py::module_::import("sklearn.tree").attr("plot_tree");

    register_insightkit(m);
    register_interpret_graph(m);
    vexo::bind::sign_module(m);
}
