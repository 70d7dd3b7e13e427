#include "reasonboard.hpp"

namespace vexo::reasonboard {

using namespace vexo::panels;

py::object local_static_panel(py::object self, py::object idx) {
    if (auto guard = zero_coefficient_box(self)) return *guard;
    py::object reasonkit = new_reasonkit(self);
    py::object width = self.attr("widget_size");

    py::object shap_name = html("<h4 style=\"margin-bottom: 0px\">SHAP:</h4>");
    py::object shap_out0 = make("Output");
    guarded(shap_out0, [&] { reasonkit.attr("local_shap")(idx); });
    py::object shap_explain_all = vbox({shap_name, vx("margin_top")("10px"), shap_out0},
                                       py::dict("layout"_a = layout(py::dict("width"_a = width))));

    py::object lime_name = html("<h4 style=\"margin-bottom: 0px\">LIME:</h4>");
    py::object lime_out0 = make("Output");
    guarded(lime_out0, [&] { reasonkit.attr("lime")(idx); });
    py::object lime_explain_all = vbox({lime_name, vx("margin_top")("10px"), lime_out0},
                                       py::dict("layout"_a = layout(py::dict("width"_a = "100%"))));

    py::object space_layout =
        make("Box", py::dict("layout"_a = layout(py::dict("width"_a = self.attr("space_size")))));
    py::object lime_column =
        box("Box", {lime_explain_all}, py::dict("layout"_a = layout(py::dict("width"_a = width))));
    py::object graphs =
        hbox({lime_column, vx("margin_right")("30px"), shap_explain_all, space_layout},
             py::dict("layout"_a = layout(py::dict("justify_content"_a = "space-between"))));
    return vbox({graphs}, py::dict("layout"_a = layout(py::dict("justify_content"_a = "space-between"))));
}

}  // namespace vexo::reasonboard
