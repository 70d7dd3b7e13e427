/*
 * Defines the Python extension module: it binds the Python names the panel needs as module
 * attributes, then adds the panel class, and last hands the filled module to `sign_module`.
 */
#include "rivalboard.hpp"
#include "vexo/bind/readable_signatures.hpp"

using vexo::bind::from_import;

PYBIND11_MODULE(rivalboard, m) {
    // Module-level names, bound in this order; a failed import fails the module's import.
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("display") = from_import("IPython.display", "display");
    m.attr("clear_output") = from_import("IPython.display", "clear_output");
    m.attr("VxWidget") = from_import("vexo.dashboard.widgets", "VxWidget");
    m.attr("expand_colab_cell_height") =
        from_import("vexo.dashboard.util", "expand_colab_cell_height");
    m.attr("np") = py::module_::import("numpy");
    m.attr("is_regressor") = from_import("sklearn.base", "is_regressor");
    m.attr("Rivalkit") = from_import("vexo.workflow.rivalkit", "Rivalkit");

    // Follows the imports, so a missing dependency stops the import before the class is
    // registered.
    vexo::rivalboard::register_model_rivalboard(m);
    vexo::bind::sign_module(m);
}
