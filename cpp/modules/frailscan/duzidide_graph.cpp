#include "frailscan.hpp"
#include "docs.hpp"
#include "weak_chart_body.hpp"

namespace vexo::frailscan {

void register_duzidide_graph(py::module_& m) {
    py::class_<DuzidideGraph> cls(m, "DuzidideGraph", py::dynamic_attr(),
        docs::duzidide_graph_class);
    // Only static methods; instances are plain objects, so the methods answer on them too.
    cls.def(py::init<>());
    cls.def_static(
        "plot_duzidide",
        [](py::object diagnose_result, py::object figsize, py::object grid,
           py::object plot_response) {
            return draw_weak_chart(ChartSource{bind::record_value(diagnose_result, "diagnose_result"), true}, figsize, grid,
                                   plot_response);
        },
        py::arg("diagnose_result"), py::arg("figsize") = py::make_tuple(6, 6),
        py::arg("grid") = 1000, py::arg("plot_response") = false,
        docs::duzidide_graph_plot_duzidide);
    cls.def_static(
        "plot_result",
        [](py::object diagnose_result) {
            py::object summary = bind::record_value(diagnose_result, "diagnose_result");
            py::object builtins = py::module_::import("builtins");
            // Both entries are read and formatted before anything is printed.
            py::str score_name = py::str(summary["score_name"]);
            py::object threshold = builtins.attr("format")(summary["threshold"], "0.5f");
            // The rows the cut-off was computed on; a summary that does not say is read as the
            // test rows, as such summaries always were.
            const bool train = summary.contains("use_test") && !truthy(summary["use_test"]);
            builtins.attr("print")(py::str("Weak Regions cut-off at ") +
                                   py::str(train ? "train " : "test ") + score_name +
                                   py::str(": ") + threshold);
            py::object data = summary["data"];
            py::object display = bind::module_name("vexo.diagnoser.frailscan", "display");
            if (Py_IS_TYPE(data.ptr(), &PyUnicode_Type)) {  // exact type: a str subclass is displayed
                display(bind::module_name("vexo.diagnoser.frailscan", "widgets").attr("HTML")(""));
            } else {
                display(data);
            }
        },
        py::arg("diagnose_result"), docs::duzidide_graph_plot_result);
}

}  // namespace vexo::frailscan
