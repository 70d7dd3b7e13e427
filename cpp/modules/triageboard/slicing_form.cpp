#include "slicing_form.hpp"

namespace vexo::triageboard {

ChartShape tab_chart_shape(py::handle self, py::handle feature1, py::handle feature2) {
    const bool one = feature2.equal(lead_value("None", self.attr("feature_lis"))) ||
                     feature2.equal(feature1);
    return one ? ChartShape{py::make_tuple(8, 8), 20} : ChartShape{py::make_tuple(8, 9), 10};
}

py::object twin_figsize(py::handle feature2) {
    return feature2.is_none() ? py::make_tuple(8, 8) : py::make_tuple(8, 9);
}

py::object method_text(py::handle approach, bool with_ensemble) {
    py::dict method_dict;
    method_dict["Histogram slicing"] = "histogram";
    method_dict["Tree slicing"] = "tree";
    if (with_ensemble) method_dict["Ensemble slicing"] = "xgb";
    return method_dict[approach];
}

py::object result_row(py::handle self, py::object chart_out, py::object table_out) {
    py::object vx = pn::vx_widget();
    py::object right = pn::vbox({vx.attr("margin_top")("40px"), std::move(table_out)});
    return pn::hbox({chart_column(chart_out, self.attr("widget_size")),
                     vx.attr("margin_right")("30px"), right});
}

py::object form_row(const FormColumns& c) {
    py::object vx = pn::vx_widget();
    auto column = [](py::list items, const char* width, bool foot) {
        py::dict look("width"_a = width);
        if (foot) look["justify_content"] = "flex-end";
        return pn::make("VBox", py::dict("children"_a = items, "layout"_a = pn::layout(look)));
    };
    return pn::hbox({column(c.left_labels, "70px", false), column(c.left_inputs, "15%", false),
                     vx.attr("margin_right")("10px"), column(c.mid_labels, "70px", false),
                     column(c.mid_inputs, "15%", false), vx.attr("margin_right")("10px"),
                     column(c.right_labels, "80px", true), column(c.right_inputs, "15%", true)});
}

py::object slicing_control(const char* type, py::dict settings) {
    settings["disabled"] = false;
    settings["layout"] = pn::layout(py::dict("width"_a = "auto"));
    if (std::string(type) != "Dropdown") settings["style"] = py::dict("description_width"_a = "initial");
    return pn::make(type, settings);
}

}  // namespace vexo::triageboard
