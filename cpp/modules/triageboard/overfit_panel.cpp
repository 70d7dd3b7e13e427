#include "slicing_form.hpp"

namespace vexo::triageboard {

namespace {

// One overfit search on the panel's workflow object with the tab's control values.
void search(py::handle self, py::handle feature1, py::handle feature2, py::handle approach,
            py::handle threshold, py::handle support) {
    const ChartShape shape = tab_chart_shape(self, feature1, feature2);
    py::object method = method_text(approach, false);
    kit(self).attr("overfitting")(feature1, feature2, method, threshold, support, shape.n_bins);
}

}  // namespace

py::object overfit_panel(py::object self) {
    py::object w = name("widgets");
    py::cpp_function bifea_over(
        [self](py::object feature1, py::object feature2, py::object approach,
               py::object threshold, py::object support) {
            search(self, feature1, feature2, approach, threshold, support);
            kit(self).attr("overfitting_plot")(
                "figsize"_a = tab_chart_shape(self, feature1, feature2).figsize);
        },
        py::arg("feature1"), py::arg("feature2"), py::arg("approach"), py::arg("threshold"),
        py::arg("support"));
    py::cpp_function result_over(
        [self](py::object feature1, py::object feature2, py::object approach,
               py::object threshold, py::object support) {
            // A static twin may have left a workflow object without a search of its own.
            if (!kit_has(kit(self), "overfit_obj")) {
                search(self, feature1, feature2, approach, threshold, support);
            }
            kit(self).attr("overfitting_result")();
        },
        py::arg("feature1"), py::arg("feature2"), py::arg("approach"), py::arg("threshold"),
        py::arg("support"));

    py::object sup_value = min_sample_default(self);
    auto auto_width = [&w] { return w.attr("Layout")("width"_a = "auto"); };
    py::dict initial;
    initial["description_width"] = "initial";
    py::object features = self.attr("feature_lis");
    py::object bi_weekness_approach = w.attr("Dropdown")(
        "options"_a = py::make_tuple("Histogram slicing", "Tree slicing"),
        "value"_a = "Histogram slicing", "disabled"_a = false, "layout"_a = auto_width());
    py::object bi_feature_0 = w.attr("Dropdown")("options"_a = features,
                                                 "value"_a = features[py::int_(0)],
                                                 "disabled"_a = false, "layout"_a = auto_width());
    py::object bi_feature_1 = w.attr("Dropdown")(
        "options"_a = lead_options("None", features), "value"_a = lead_value("None", features),
        "disabled"_a = false, "layout"_a = auto_width());
    py::object bi_thres = w.attr("BoundedFloatText")(
        "value"_a = 1.2, "min"_a = 0, "max"_a = 100, "step"_a = 0.1, "disabled"_a = false,
        "style"_a = initial, "layout"_a = auto_width());
    py::object bi_sup = w.attr("BoundedIntText")("value"_a = sup_value, "min"_a = 0,
                                                 "max"_a = 10000, "disabled"_a = false,
                                                 "style"_a = initial, "layout"_a = auto_width());
    py::object html = w.attr("HTML");
    py::object approach_label = html("Method:");
    py::object feature_0_label = html("Feature 1:");
    py::object thres_label = html("Threshold:");
    py::object feature_1_label = html("Feature 2:");
    py::object sup_label = html("Min Sample:");
    py::list right_labels, right_inputs;
    right_labels.append(sup_label);
    right_inputs.append(bi_sup);
    py::object bi_ui0 = form_row(feature_0_label, approach_label, bi_feature_0,
                                 bi_weekness_approach, feature_1_label, thres_label, bi_feature_1,
                                 bi_thres, right_labels, right_inputs);

    // The chart output first, so that the table follows the search just made.
    py::dict controls;
    controls["feature1"] = bi_feature_0;
    controls["feature2"] = bi_feature_1;
    controls["approach"] = bi_weekness_approach;
    controls["threshold"] = bi_thres;
    controls["support"] = bi_sup;
    py::object bi_out0 = w.attr("interactive_output")(bifea_over, controls);
    py::object bi_df_out0 = w.attr("interactive_output")(result_over, controls);
    py::object bi_out_0 = result_row(self, bi_out0, bi_df_out0);
    return w.attr("VBox")(py::make_tuple(bi_ui0, name("VxWidget").attr("margin_top")("10px"),
                                         bi_out_0),
                          "layout"_a = w.attr("Layout")("width"_a = "100%"));
}

py::object overfit_static_panel(py::object self, py::object feature1, py::object feature2,
                                py::object approach, py::object threshold, py::object support,
                                py::object n_bins) {
    py::object w = name("widgets");
    py::object made = new_kit(self);
    py::object bi_out0 = w.attr("Output")();
    py::object bi_df_out0 = w.attr("Output")();
    made.attr("overfitting")(feature1, feature2, approach, threshold, support, n_bins);
    AreaSteps steps;
    steps.run(bi_out0,
              [&] { made.attr("overfitting_plot")("figsize"_a = twin_figsize(feature2)); });
    steps.run(bi_df_out0, [&] { made.attr("overfitting_result")(); });
    steps.raise_first();
    py::object bi_out_0 = result_row(self, bi_out0, bi_df_out0);
    return w.attr("VBox")(py::make_tuple(bi_out_0),
                          "layout"_a = w.attr("Layout")("width"_a = "100%"));
}

}  // namespace vexo::triageboard
