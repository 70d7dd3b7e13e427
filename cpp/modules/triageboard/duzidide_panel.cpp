#include "slicing_form.hpp"

namespace vexo::triageboard {

namespace {

// One weak-spot search on the panel's workflow object with the tab's control values.
void search(py::handle self, const py::dict& a) {
    const ChartShape shape = tab_chart_shape(self, a["feature1"], a["feature2"]);
    const bool testing = py::object(a["use_test"]).equal(py::str("Testing"));
    py::object method = method_text(a["approach"], true);
    kit(self).attr("duzidide")(a["feature1"], a["feature2"], method, a["threshold"],
                               a["support"], shape.n_bins, testing);
}

}  // namespace

py::object duzidide_panel(py::object self) {
    py::object features = self.attr("feature_lis");
    py::object bi_weekness_approach = slicing_control(
        "Dropdown",
        py::dict("options"_a = py::make_tuple("Histogram slicing", "Tree slicing", "Ensemble slicing"),
                 "value"_a = "Histogram slicing"));
    py::object bi_feature_0 =
        slicing_control("Dropdown", py::dict("options"_a = features, "value"_a = features[py::int_(0)]));
    py::object bi_feature_1 = slicing_control(
        "Dropdown", py::dict("options"_a = lead_options("None", features),
                             "value"_a = lead_value("None", features)));
    py::object sup_value = min_sample_default(self);
    py::object bi_thres = slicing_control(
        "BoundedFloatText", py::dict("value"_a = 1.2, "min"_a = 0, "max"_a = 100, "step"_a = 0.1));
    py::object bi_sup = slicing_control(
        "BoundedIntText", py::dict("value"_a = sup_value, "min"_a = 0, "max"_a = 10000));
    py::object bi_use_test = slicing_control(
        "Dropdown", py::dict("options"_a = py::make_tuple("Training", "Testing"), "value"_a = "Training"));
    FormColumns form;
    form.left_labels.append(pn::html("Feature 1:"));
    form.left_labels.append(pn::html("Method:"));
    form.left_inputs.append(bi_feature_0);
    form.left_inputs.append(bi_weekness_approach);
    form.mid_labels.append(pn::html("Feature 2:"));
    form.mid_labels.append(pn::html("Threshold:"));
    form.mid_inputs.append(bi_feature_1);
    form.mid_inputs.append(bi_thres);
    form.right_labels.append(pn::html("Dataset:"));
    form.right_labels.append(pn::html("Min Sample:"));
    form.right_inputs.append(bi_use_test);
    form.right_inputs.append(bi_sup);
    py::object bi_ui0 = form_row(form);

    const std::vector<pn::Binding> bindings = {
        {"feature1", bi_feature_0}, {"feature2", bi_feature_1}, {"approach", bi_weekness_approach},
        {"threshold", bi_thres},    {"support", bi_sup},        {"use_test", bi_use_test}};
    // The chart output is made first: its observers run first, so the table shown after a
    // change belongs to the search just made.
    py::object bi_out0 = tab_output("bifea_input", bindings, [self](const py::dict& a) {
        search(self, a);
        kit(self).attr("duzidide_plot")(
            "figsize"_a = tab_chart_shape(self, a["feature1"], a["feature2"]).figsize);
    });
    py::object bi_df = tab_output("df_out", bindings, [self](const py::dict& a) {
        // A static twin may have left a workflow object without a search of its own.
        if (!kit_has(kit(self), "duzidide_obj")) search(self, a);
        kit(self).attr("duzidide_result")();
    });
    py::object bi_out = result_row(self, bi_out0, bi_df);
    return pn::vbox({bi_ui0, pn::vx_widget().attr("margin_top")("10px"), bi_out},
                    py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

py::object duzidide_static_panel(py::object self, py::object feature1, py::object feature2,
                                 py::object approach, py::object threshold, py::object support,
                                 py::object n_bins, py::object use_test) {
    py::object made = new_kit(self);
    py::object bi_out0 = pn::make("Output");
    py::object bi_df = pn::make("Output");
    made.attr("duzidide")(feature1, feature2, approach, threshold, support, n_bins, use_test);
    draw_in(bi_out0, [&] { made.attr("duzidide_plot")("figsize"_a = twin_figsize(feature2)); });
    draw_in(bi_df, [&] { made.attr("duzidide_result")(); });
    py::object bi_out = result_row(self, bi_out0, bi_df);
    return pn::vbox({bi_out}, py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

}  // namespace vexo::triageboard
