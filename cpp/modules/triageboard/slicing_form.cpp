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

py::object result_row(py::handle self, py::handle chart_out, py::handle table_out) {
    py::object w = name("widgets");
    py::object vx = name("VxWidget");
    py::object right = w.attr("VBox")(py::make_tuple(vx.attr("margin_top")("40px"), table_out));
    return w.attr("HBox")(py::make_tuple(chart_column(chart_out, self.attr("widget_size")),
                                         vx.attr("margin_right")("30px"), right));
}

py::object form_row(py::handle label0, py::handle label1, py::handle input0, py::handle input1,
                    py::handle label2, py::handle label3, py::handle input2, py::handle input3,
                    py::list right_labels, py::list right_inputs) {
    py::object w = name("widgets");
    py::object vx = name("VxWidget");
    auto column = [&](py::object children, const char* width, bool foot) {
        py::object layout = foot ? w.attr("Layout")("width"_a = width, "justify_content"_a = "flex-end")
                                 : w.attr("Layout")("width"_a = width);
        return w.attr("VBox")(children, "layout"_a = layout);
    };
    return w.attr("HBox")(py::make_tuple(
        column(py::make_tuple(label0, label1), "70px", false),
        column(py::make_tuple(input0, input1), "15%", false), vx.attr("margin_right")("10px"),
        column(py::make_tuple(label2, label3), "70px", false),
        column(py::make_tuple(input2, input3), "15%", false), vx.attr("margin_right")("10px"),
        column(right_labels, "80px", true), column(right_inputs, "15%", true)));
}

}  // namespace vexo::triageboard
