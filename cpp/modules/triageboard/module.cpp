/*
 * Defines the triageboard extension module: it first binds the Python helpers that the panel code
 * looks up by name, such as display and is_regressor, and then registers the panel.
 */
#include "triageboard.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::triageboard;

PYBIND11_MODULE(triageboard, m) {
    m.doc() = "The diagnose panel: one registered model of an experiment in six tabs.";
    // Module-level names, bound in this order; a missing library or sibling fails the import.
    m.attr("is_regressor") = py::module_::import("sklearn.base").attr("is_regressor");
    m.attr("widgets") = py::module_::import("ipywidgets");
    auto ipy_display = py::module_::import("IPython.display");
    m.attr("display") = ipy_display.attr("display");
    m.attr("clear_output") = ipy_display.attr("clear_output");
    m.attr("np") = py::module_::import("numpy");
    m.attr("VxWidget") = py::module_::import("vexo.dashboard.widgets").attr("VxWidget");
    m.attr("expand_colab_cell_height") =
        py::module_::import("vexo.dashboard.util").attr("expand_colab_cell_height");
    m.attr("Triagekit") = py::module_::import("vexo.workflow.triagekit").attr("Triagekit");

    // Registration comes before sign_module, which is given the whole module and so has to run
    // once its contents exist.
    register_triageboard(m);
    vexo::bind::sign_module(m);
}
