// The summary tab of a ReLU network's local linear models, and its static twin.
#include "insightboard.hpp"

namespace vexo::insightboard {

py::object llm_panel(py::object self) {
    py::object out = vexo::panels::make("Output"), out2 = vexo::panels::make("Output");
    py::object row;
    // Any failure of the Exception family gives the fallback; an interrupt goes through.
    auto build = [&] {
        draw_in(out, [&] { kit(self).attr("llm_df")(); });
        draw_in(out2, [&] { kit(self).attr("llm_violin")(); });
        row = vexo::panels::hbox(
            {out2, margin_right("1px"), out},
            py::dict("layout"_a = vexo::panels::layout(
                         py::dict("justify_content"_a = "space-around", "width"_a = "90%"))));
    };
    try {
        build();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        row = py::object();
    } catch (std::exception&) {
        row = py::object();
    }
    if (!row) return vexo::panels::box("Box", {vexo::panels::html("Not supported")});
    return row;
}

py::object llm_static_panel(py::object self) {
    renew_insightkit(self);
    return llm_panel(self);
}

}  // namespace vexo::insightboard
