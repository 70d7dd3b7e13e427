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
    return pn::hbox({pn::column(chart_out, self.attr("widget_size")),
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

SlicingControls slicing_controls(py::handle self, py::tuple methods) {
    py::object sup_value = min_sample_default(self);
    py::object features = self.attr("feature_lis");
    SlicingControls c;
    c.approach = slicing_control(
        "Dropdown", py::dict("options"_a = methods, "value"_a = "Histogram slicing"));
    c.feature1 = slicing_control(
        "Dropdown", py::dict("options"_a = features, "value"_a = features[py::int_(0)]));
    c.feature2 = slicing_control(
        "Dropdown", py::dict("options"_a = lead_options("None", features),
                             "value"_a = lead_value("None", features)));
    c.threshold = slicing_control(
        "BoundedFloatText", py::dict("value"_a = 1.2, "min"_a = 0, "max"_a = 100, "step"_a = 0.1));
    c.support = slicing_control(
        "BoundedIntText", py::dict("value"_a = sup_value, "min"_a = 0, "max"_a = 10000));
    return c;
}

py::object slicing_form(const SlicingControls& c, py::list extra_labels, py::list extra_inputs) {
    FormColumns form;
    form.left_labels.append(pn::html("Feature 1:"));
    form.left_labels.append(pn::html("Method:"));
    form.left_inputs.append(c.feature1);
    form.left_inputs.append(c.approach);
    form.mid_labels.append(pn::html("Feature 2:"));
    form.mid_labels.append(pn::html("Threshold:"));
    form.mid_inputs.append(c.feature2);
    form.mid_inputs.append(c.threshold);
    for (py::handle label : extra_labels) form.right_labels.append(label);
    for (py::handle input : extra_inputs) form.right_inputs.append(input);
    form.right_labels.append(pn::html("Min Sample:"));
    form.right_inputs.append(c.support);
    return form_row(form);
}

std::vector<pn::Binding> slicing_bindings(const SlicingControls& c,
                                          const std::vector<pn::Binding>& extra) {
    std::vector<pn::Binding> out = {{"feature1", c.feature1},
                                    {"feature2", c.feature2},
                                    {"approach", c.approach},
                                    {"threshold", c.threshold},
                                    {"support", c.support}};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

py::object slicing_tab(py::object self, py::object form, const std::vector<pn::Binding>& bindings,
                       const char* chart_callback, const char* table_callback,
                       const SlicingSteps& steps) {
    // The chart output is made first: its observers run first, so the table shown after a
    // change belongs to the search just made.
    py::object chart = tab_output(chart_callback, bindings, [self, steps](const py::dict& a) {
        steps.search(self, a);
        kit(self).attr(steps.plot)(
            "figsize"_a = tab_chart_shape(self, a["feature1"], a["feature2"]).figsize);
    });
    py::object table = tab_output(table_callback, bindings, [self, steps](const py::dict& a) {
        // A static twin may have left a workflow object without a search of its own.
        if (!pn::holds(kit(self), steps.result)) steps.search(self, a);
        kit(self).attr(steps.table)();
    });
    py::object row = result_row(self, chart, table);
    return pn::vbox({std::move(form), pn::vx_widget().attr("margin_top")("10px"), row},
                    py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

py::object slicing_static_tab(py::object self, py::object made, const SlicingSteps& steps,
                              py::handle feature2) {
    py::object chart = pn::make("Output");
    py::object table = pn::make("Output");
    draw_in(chart, [&] { made.attr(steps.plot)("figsize"_a = twin_figsize(feature2)); });
    draw_in(table, [&] { made.attr(steps.table)(); });
    py::object row = result_row(self, chart, table);
    return pn::vbox({row}, py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

}  // namespace vexo::triageboard
