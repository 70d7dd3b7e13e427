/*
 * Builds the Python extension module: it first binds the widget, display and JSON names, then
 * registers the three panel groups. The panel code looks up several of these names at run time, so
 * renaming one here breaks those lookups.
 */
#include "trainboard.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::trainboard;

PYBIND11_MODULE(trainboard, m) {
    // Module-level names, bound in this order; a missing library or sibling fails the import.
    m.attr("widgets") = py::module_::import("ipywidgets");
    py::module_ ipy_display = py::module_::import("IPython.display");
    m.attr("display") = ipy_display.attr("display");
    m.attr("clear_output") = ipy_display.attr("clear_output");
    m.attr("HTML") = ipy_display.attr("HTML");
    m.attr("VxWidget") = py::module_::import("vexo.dashboard.widgets").attr("VxWidget");
    m.attr("expand_colab_cell_height") =
        py::module_::import("vexo.dashboard.util").attr("expand_colab_cell_height");
    m.attr("json") = py::module_::import("json");

    register_model_parameter_panel(m);
    register_model_tuning_panel(m);
    register_model_training_panel(m);
    // Runs last, when the classes registered above are already on the module.
    vexo::bind::sign_module(m);
}
