#include "slicing_form.hpp"

namespace vexo::triageboard {

namespace {

// One weak-spot search on the panel's workflow object with the tab's control values.
void search(py::handle self, py::handle feature1, py::handle feature2, py::handle approach,
            py::handle threshold, py::handle support, py::handle use_test) {
    const ChartShape shape = tab_chart_shape(self, feature1, feature2);
    const bool testing = use_test.equal(py::str("Testing"));
    py::object method = method_text(approach, true);
    kit(self).attr("duzidide")(feature1, feature2, method, threshold, support, shape.n_bins,
                               testing);
}

}  // namespace

py::object duzidide_panel(py::object self) {
    py::object w = name("widgets");
    py::cpp_function bifea_input(
        [self](py::object feature1, py::object feature2, py::object approach,
               py::object threshold, py::object support, py::object use_test) {
            search(self, feature1, feature2, approach, threshold, support, use_test);
            kit(self).attr("duzidide_plot")(
                "figsize"_a = tab_chart_shape(self, feature1, feature2).figsize);
        },
        py::arg("feature1"), py::arg("feature2"), py::arg("approach"), py::arg("threshold"),
        py::arg("support"), py::arg("use_test"));
    py::cpp_function df_out(
        [self](py::object feature1, py::object feature2, py::object approach,
               py::object threshold, py::object support, py::object use_test) {
            // A static twin may have left a workflow object without a search of its own.
            if (!kit_has(kit(self), "duzidide_obj")) {
                search(self, feature1, feature2, approach, threshold, support, use_test);
            }
            kit(self).attr("duzidide_result")();
        },
        py::arg("feature1"), py::arg("feature2"), py::arg("approach"), py::arg("threshold"),
        py::arg("support"), py::arg("use_test"));

    auto auto_width = [&w] { return w.attr("Layout")("width"_a = "auto"); };
    py::dict initial;
    initial["description_width"] = "initial";
    py::object features = self.attr("feature_lis");
    py::object bi_weekness_approach = w.attr("Dropdown")(
        "options"_a = py::make_tuple("Histogram slicing", "Tree slicing", "Ensemble slicing"),
        "value"_a = "Histogram slicing", "disabled"_a = false, "layout"_a = auto_width());
    py::object bi_feature_0 = w.attr("Dropdown")("options"_a = features,
                                                 "value"_a = features[py::int_(0)],
                                                 "disabled"_a = false, "layout"_a = auto_width());
    py::object bi_feature_1 = w.attr("Dropdown")(
        "options"_a = lead_options("None", features), "value"_a = lead_value("None", features),
        "disabled"_a = false, "layout"_a = auto_width());
    py::object sup_value = min_sample_default(self);
    py::object bi_thres = w.attr("BoundedFloatText")(
        "value"_a = 1.2, "min"_a = 0, "max"_a = 100, "step"_a = 0.1, "disabled"_a = false,
        "style"_a = initial, "layout"_a = auto_width());
    py::object bi_sup = w.attr("BoundedIntText")("value"_a = sup_value, "min"_a = 0,
                                                 "max"_a = 10000, "disabled"_a = false,
                                                 "style"_a = initial, "layout"_a = auto_width());
    py::object bi_use_test = w.attr("Dropdown")(
        "options"_a = py::make_tuple("Training", "Testing"), "value"_a = "Training",
        "disabled"_a = false, "layout"_a = auto_width());
    py::object html = w.attr("HTML");
    py::object approach_label = html("Method:");
    py::object feature_0_label = html("Feature 1:");
    py::object thres_label = html("Threshold:");
    py::object feature_1_label = html("Feature 2:");
    py::object sup_label = html("Min Sample:");
    py::object use_test_label = html("Dataset:");
    py::list right_labels, right_inputs;
    right_labels.append(use_test_label);
    right_labels.append(sup_label);
    right_inputs.append(bi_use_test);
    right_inputs.append(bi_sup);
    py::object bi_ui0 = form_row(feature_0_label, approach_label, bi_feature_0,
                                 bi_weekness_approach, feature_1_label, thres_label, bi_feature_1,
                                 bi_thres, right_labels, right_inputs);

    // The chart output is made first: its observers run first, so the table shown after a
    // change belongs to the search just made.
    py::dict controls;
    controls["feature1"] = bi_feature_0;
    controls["feature2"] = bi_feature_1;
    controls["approach"] = bi_weekness_approach;
    controls["threshold"] = bi_thres;
    controls["support"] = bi_sup;
    controls["use_test"] = bi_use_test;
    py::object bi_out0 = w.attr("interactive_output")(bifea_input, controls);
    py::object bi_df = w.attr("interactive_output")(df_out, controls);
    py::object bi_out = result_row(self, bi_out0, bi_df);
    return w.attr("VBox")(py::make_tuple(bi_ui0, name("VxWidget").attr("margin_top")("10px"),
                                         bi_out),
                          "layout"_a = w.attr("Layout")("width"_a = "100%"));
}

py::object duzidide_static_panel(py::object self, py::object feature1, py::object feature2,
                                 py::object approach, py::object threshold, py::object support,
                                 py::object n_bins, py::object use_test) {
    py::object w = name("widgets");
    py::object made = new_kit(self);
    py::object bi_out0 = w.attr("Output")();
    py::object bi_df = w.attr("Output")();
    made.attr("duzidide")(feature1, feature2, approach, threshold, support, n_bins, use_test);
    AreaSteps steps;
    steps.run(bi_out0, [&] { made.attr("duzidide_plot")("figsize"_a = twin_figsize(feature2)); });
    steps.run(bi_df, [&] { made.attr("duzidide_result")(); });
    steps.raise_first();
    py::object bi_out = result_row(self, bi_out0, bi_df);
    return w.attr("VBox")(py::make_tuple(bi_out), "layout"_a = w.attr("Layout")("width"_a = "100%"));
}

}  // namespace vexo::triageboard
