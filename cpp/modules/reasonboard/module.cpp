/*
 * Prepares the extension module in two stages: it binds the Python names that the panel code later
 * looks up by string, such as VxWidget and Reasonkit, then registers the Reasonboard class.
 * Signature handling runs last, once the class exists.
 */
#include "reasonboard.hpp"
#include "vexo/bind/readable_signatures.hpp"

PYBIND11_MODULE(reasonboard, m) {
    // Module-level names, bound in this order; a missing library or sibling fails the import.
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("VxWidget") = py::module_::import("vexo.dashboard.widgets").attr("VxWidget");
    py::module_ ipy_display = py::module_::import("IPython.display");
    m.attr("display") = ipy_display.attr("display");
    m.attr("clear_output") = ipy_display.attr("clear_output");
    m.attr("expand_colab_cell_height") =
        py::module_::import("vexo.dashboard.util").attr("expand_colab_cell_height");
    m.attr("Reasonkit") = py::module_::import("vexo.workflow.reasonkit").attr("Reasonkit");

    vexo::reasonboard::register_reasonboard(m);
    vexo::bind::sign_module(m);
}
