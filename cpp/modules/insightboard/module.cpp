/*
 * Fills the Python module at import time: library and package objects go on as attributes, then
 * register_insightboard adds the bindings, and sign_module runs over the result.
 */
#include "insightboard.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::insightboard;

PYBIND11_MODULE(insightboard, m) {
    // Module-level names, bound in this order; a missing module or name fails the import.
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("VxWidget") = py::module_::import("vexo.dashboard.widgets").attr("VxWidget");
    py::module_ display = py::module_::import("IPython.display");
    m.attr("display") = display.attr("display");
    m.attr("clear_output") = display.attr("clear_output");
    m.attr("expand_colab_cell_height") =
        py::module_::import("vexo.dashboard.util").attr("expand_colab_cell_height");
    m.attr("np") = py::module_::import("numpy");
    m.attr("Insightkit") = py::module_::import("vexo.workflow.insightkit").attr("Insightkit");

    register_insightboard(m);
    // Must stay after the registration above, so that the bound functions are already on the
    // module when it is passed on.
    vexo::bind::sign_module(m);
}
