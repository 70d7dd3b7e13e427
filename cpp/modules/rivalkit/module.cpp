#include "rivalkit.hpp"
#include "vexo/bind/readable_signatures.hpp"

using vexo::bind::from_import;

PYBIND11_MODULE(rivalkit, m) {
    // The graph classes, in this order; a missing one fails the import before the rest load.
    m.attr("ResilienceGraph") = from_import("vexo.diagnoser.resilience", "ResilienceGraph");
    m.attr("ReliabilityGraph") = from_import("vexo.diagnoser.trustcheck", "ReliabilityGraph");
    m.attr("RobustnessGraph") = from_import("vexo.diagnoser.sturdycheck", "RobustnessGraph");
    m.attr("AccuracyGraph") = from_import("vexo.diagnoser.scorecheck", "AccuracyGraph");
    m.attr("OverfitGraph") = from_import("vexo.diagnoser.biasgap", "OverfitGraph");

    vexo::rivalkit::register_rivalkit(m);
    vexo::bind::sign_module(m);
}
