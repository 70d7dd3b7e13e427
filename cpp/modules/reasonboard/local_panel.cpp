#include "reasonboard.hpp"

#include "vexo/bind/signature.hpp"

namespace vexo::reasonboard {

py::object local_panel(py::object self) {
    if (auto box = zero_coefficient_box(self)) return *box;
    py::object Box = widget("Box"), HBox = widget("HBox"), VBox = widget("VBox");
    py::object HTML = widget("HTML"), Layout = widget("Layout"), Checkbox = widget("Checkbox");
    py::object width = self.attr("widget_size");

    const py::ssize_t n_rows =
        self.attr("experiment").attr("data").attr("x").attr("shape")[py::int_(0)].cast<py::ssize_t>();
    py::dict style;
    style["description_width"] = "initial";
    py::object ex_index = widget("BoundedIntText")(
        "value"_a = 0, "min"_a = 0, "max"_a = n_rows - 1, "disabled"_a = false, "style"_a = style,
        "layout"_a = Layout("width"_a = "30%"));
    py::object centered = Checkbox("value"_a = true, "indent"_a = false);
    // Set and greyed out: SHAP has no centring choice, the tick only mirrors the LIME row.
    py::object fake_centered = Checkbox("disabled"_a = true, "value"_a = true, "indent"_a = false);

    using vexo::bind::param;
    const std::string where = "Reasonboard.local_panel.<locals>.";
    py::object shap_explain = vexo::bind::signed_function(
        where + "shap_explain", "vexo.dashboard.reasonboard", {param("idx")},
        [self](const py::dict& a) {
            self.attr("reasonkit").attr("local_shap")(a["idx"]);
            return py::object(py::none());
        });
    py::object lime_explain = vexo::bind::signed_function(
        where + "lime_explain", "vexo.dashboard.reasonboard",
        {param("idx"), param("centered", py::bool_(true))}, [self](const py::dict& a) {
            self.attr("reasonkit").attr("lime")(a["idx"], a["centered"]);
            return py::object(py::none());
        });

    py::object index_label = HTML("<p>Sample Index:</p>");
    py::object centered_label = HTML("<p>Centered:</p>");
    auto row = [&](std::initializer_list<py::handle> items) {
        return HBox(children(items), "layout"_a = Layout("width"_a = "50%", "align_items"_a = "center"));
    };
    py::object ui0 = row({index_label, vx("margin_right")("5px"), ex_index});
    py::object lime_ui = row({centered_label, centered});
    py::object shap_ui = row({centered_label, fake_centered});

    py::object interactive_output = name("widgets").attr("interactive_output");
    py::object shap_name = HTML("<h4 style=\"margin-bottom: 0px\">SHAP:</h4>");
    py::dict shap_controls;
    shap_controls["idx"] = ex_index;
    py::object shap_out0 = interactive_output(shap_explain, shap_controls);
    py::object shap_explain_all = VBox(children({shap_name, vx("margin_top")("10px"), shap_ui, shap_out0}),
                                       "layout"_a = Layout("width"_a = width));

    py::object lime_name = HTML("<h4 style=\"margin-bottom: 0px\">LIME:</h4>");
    py::dict lime_controls;
    lime_controls["idx"] = ex_index;
    lime_controls["centered"] = centered;
    py::object lime_out0 = interactive_output(lime_explain, lime_controls);
    py::object lime_explain_all = VBox(children({lime_name, vx("margin_top")("10px"), lime_ui, lime_out0}),
                                       "layout"_a = Layout("width"_a = "100%"));

    py::object space_layout = Box("layout"_a = Layout("width"_a = self.attr("space_size")));
    py::object lime_column = Box(children({lime_explain_all}), "layout"_a = Layout("width"_a = width));
    py::object graphs = HBox(children({lime_column, vx("margin_right")("30px"), shap_explain_all, space_layout}),
                             "layout"_a = Layout("justify_content"_a = "space-between"));
    return VBox(children({ui0, vx("margin_top")("10px"), graphs}),
                "layout"_a = Layout("justify_content"_a = "space-between"));
}

}  // namespace vexo::reasonboard
