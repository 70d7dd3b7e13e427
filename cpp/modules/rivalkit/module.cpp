#include "rivalkit.hpp"

#include <string>

namespace {

// `from vexo.<module> import <name>`: a module without the name fails as that statement does.
py::object import_name(const char* module, const char* name) {
    py::module_ mod = py::module_::import(module);
    if (!py::hasattr(mod, name)) {
        throw py::import_error(std::string("cannot import name '") + name + "' from '" + module +
                               "'");
    }
    return mod.attr(name);
}

}  // namespace

PYBIND11_MODULE(rivalkit, m) {
    // The graph classes, in this order; a missing one fails the import before the rest load.
    m.attr("ResilienceGraph") = import_name("vexo.diagnoser.resilience", "ResilienceGraph");
    m.attr("ReliabilityGraph") = import_name("vexo.diagnoser.trustcheck", "ReliabilityGraph");
    m.attr("RobustnessGraph") = import_name("vexo.diagnoser.sturdycheck", "RobustnessGraph");
    m.attr("AccuracyGraph") = import_name("vexo.diagnoser.scorecheck", "AccuracyGraph");
    m.attr("OverfitGraph") = import_name("vexo.diagnoser.biasgap", "OverfitGraph");

    vexo::rivalkit::register_rivalkit(m);
}
