#include "reasonboard.hpp"

namespace vexo::reasonboard {

using namespace vexo::panels;

py::object local_panel(py::object self) {
    if (auto guard = zero_coefficient_box(self)) return *guard;

    py::object n_rows = self.attr("experiment").attr("data").attr("x").attr("shape")[py::int_(0)];
    py::object ex_index = make(
        "BoundedIntText",
        py::dict("value"_a = 0, "min"_a = 0, "max"_a = n_rows - py::int_(1), "disabled"_a = false,
                 "style"_a = py::dict("description_width"_a = "initial"),
                 "layout"_a = layout(py::dict("width"_a = "30%"))));
    // The boxes take the width of their tick (a check box is as wide as a text field by
    // default) and the label keeps the width of its text: squeezed, the label ran on under the
    // tick.
    auto tick_layout = [] { return layout(py::dict("width"_a = "auto", "margin"_a = "0 0 0 6px")); };
    py::object centered =
        make("Checkbox", py::dict("value"_a = true, "indent"_a = false, "layout"_a = tick_layout()));
    // Set and greyed out: Shapley values have no centring choice; the tick mirrors the LIME row.
    py::object fake_centered =
        make("Checkbox", py::dict("disabled"_a = true, "value"_a = true, "indent"_a = false,
                                  "layout"_a = tick_layout()));

    py::object index_label = html("<p>Sample Index:</p>");
    py::object centered_label = html("<p>Centered:</p>");
    centered_label.attr("layout").attr("flex") = "0 0 auto";
    auto row = [](std::initializer_list<py::object> items) {
        return box("HBox", items,
                   py::dict("layout"_a = layout(py::dict("width"_a = "50%", "align_items"_a = "center"))));
    };
    py::object ui0 = row({index_label, vx("margin_right")("5px"), with_note(ex_index)});
    py::object lime_ui = row({centered_label, centered});
    py::object shap_ui = row({centered_label, fake_centered});

    // Both callbacks draw through the panel's current `reasonkit`, read afresh on every run;
    // the SHAP area observes the index first, so it redraws first.
    const std::string where = "Reasonboard.local_panel.<locals>.";
    py::object shap_out0 = interactive_output(
        where + "shap_explain", "vexo.dashboard.reasonboard", {{"idx", ex_index}},
        [self](const py::dict& a) {
            draw_or_notify([&] { self.attr("reasonkit").attr("local_shap")(a["idx"]); });
        });
    py::object lime_out0 = interactive_output(
        where + "lime_explain", "vexo.dashboard.reasonboard",
        {{"idx", ex_index}, {"centered", centered}}, [self](const py::dict& a) {
            draw_or_notify([&] { self.attr("reasonkit").attr("lime")(a["idx"], a["centered"]); });
        });
    py::object graphs = local_columns(self, {lime_ui, lime_out0}, {shap_ui, shap_out0});
    return vbox({ui0, vx("margin_top")("10px"), graphs},
                py::dict("layout"_a = layout(py::dict("justify_content"_a = "space-between"))));
}

}  // namespace vexo::reasonboard
