#include "reasonboard.hpp"

namespace vexo::reasonboard {

py::object local_static_panel(py::object self, py::object idx) {
    if (auto box = zero_coefficient_box(self)) return *box;
    py::object reasonkit = new_reasonkit(self);
    py::object Box = widget("Box"), HBox = widget("HBox"), VBox = widget("VBox");
    py::object HTML = widget("HTML"), Layout = widget("Layout"), Output = widget("Output");
    py::object width = self.attr("widget_size");

    py::object shap_name = HTML("<h4 style=\"margin-bottom: 0px\">SHAP:</h4>");
    py::object shap_out0 = Output();
    in_area(shap_out0, [&] { reasonkit.attr("local_shap")(idx); });
    py::object shap_explain_all = VBox(children({shap_name, vx("margin_top")("10px"), shap_out0}),
                                       "layout"_a = Layout("width"_a = width));

    py::object lime_name = HTML("<h4 style=\"margin-bottom: 0px\">LIME:</h4>");
    py::object lime_out0 = Output();
    in_area(lime_out0, [&] { reasonkit.attr("lime")(idx); });
    py::object lime_explain_all = VBox(children({lime_name, vx("margin_top")("10px"), lime_out0}),
                                       "layout"_a = Layout("width"_a = "100%"));

    py::object space_layout = Box("layout"_a = Layout("width"_a = self.attr("space_size")));
    py::object lime_column = Box(children({lime_explain_all}), "layout"_a = Layout("width"_a = width));
    py::object graphs = HBox(children({lime_column, vx("margin_right")("30px"), shap_explain_all, space_layout}),
                             "layout"_a = Layout("justify_content"_a = "space-between"));
    return VBox(children({graphs}), "layout"_a = Layout("justify_content"_a = "space-between"));
}

}  // namespace vexo::reasonboard
