#include "rivalboard.hpp"

namespace {

py::object import_name(const char* module, const char* name) {
    py::module_ mod = py::module_::import(module);
    if (!py::hasattr(mod, name)) {
        throw py::import_error(std::string("cannot import name '") + name + "' from '" + module +
                               "'");
    }
    return mod.attr(name);
}

}  // namespace

PYBIND11_MODULE(rivalboard, m) {
    // Module-level names, bound in this order; a failed import fails the module's import.
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("display") = import_name("IPython.display", "display");
    m.attr("clear_output") = import_name("IPython.display", "clear_output");
    m.attr("VxWidget") = import_name("vexo.dashboard.widgets", "VxWidget");
    m.attr("expand_colab_cell_height") =
        import_name("vexo.dashboard.util", "expand_colab_cell_height");
    m.attr("np") = py::module_::import("numpy");
    m.attr("is_regressor") = import_name("sklearn.base", "is_regressor");
    m.attr("Rivalkit") = import_name("vexo.workflow.rivalkit", "Rivalkit");

    vexo::rivalboard::register_model_rivalboard(m);
}
