/*
 * Builds the Python extension module by binding libraries and workflow classes on the module
 * object, then registering the panel classes, whose code looks such bindings up by string when a
 * panel runs, so a renamed one still compiles.
 */
#include "sourceboard.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::sourceboard;

PYBIND11_MODULE(sourceboard, m) {
    // Module-level names, bound in this order; a missing module or name fails the import.
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    py::module_ display = py::module_::import("IPython.display");
    m.attr("display") = display.attr("display");
    m.attr("clear_output") = display.attr("clear_output");
    m.attr("HTML") = display.attr("HTML");
    m.attr("copy") = py::module_::import("copy");
    m.attr("VxWidget") = py::module_::import("vexo.dashboard.widgets").attr("VxWidget");
    m.attr("DataSet") = py::module_::import("vexo.data.base").attr("DataSet");
    // Holds the function as it was at import: replacing it in vexo.data.fetchery later changes
    // nothing here, while rebinding this attribute does.
    m.attr("load_online_data") = py::module_::import("vexo.data.fetchery").attr("load_online_data");
    py::module_ sourcekit = py::module_::import("vexo.workflow.sourcekit");
    m.attr("Sourcekit") = sourcekit.attr("Sourcekit");
    m.attr("DataLoadAPI") = sourcekit.attr("DataLoadAPI");
    m.attr("io") = py::module_::import("io");

    register_fetchery_panel(m);
    register_sourceboard(m);
    // Comes last so that both registrations have already run on the module it receives.
    vexo::bind::sign_module(m);
}
