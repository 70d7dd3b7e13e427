#include "triageboard.hpp"

namespace vexo::triageboard {

namespace {

bool is_regression_model(py::handle self) {
    return py::bool_(name("is_regressor")(pipeline(self).attr("estimator")));
}

// The chart pair row: left column, 30px gap, right column and the spacer, classed "fix-img".
// `lead` (the tab's computing output) comes first when given.
py::object pair_row(py::handle self, py::handle left, py::handle right, py::object lead) {
    py::object w = name("widgets");
    py::list children;
    if (!lead.is_none()) children.append(lead);
    children.append(chart_column(left, self.attr("widget_size")));
    children.append(name("VxWidget").attr("margin_right")("30px"));
    children.append(chart_column(right, self.attr("widget_size")));
    children.append(
        w.attr("Box")("layout"_a = w.attr("Layout")("width"_a = self.attr("space_size"))));
    py::object row = w.attr("HBox")(
        children, "layout"_a = w.attr("Layout")("width"_a = "100%",
                                                "justify_content"_a = "space-between"));
    row.attr("add_class")("fix-img");
    return row;
}

// The fallback of the classification views: a workflow object without a reliability result is
// given one at the miscoverage of the initial coverage.
void ensure_reliability(py::handle self) {
    if (!kit_has(kit(self), "reliability_obj")) kit(self).attr("reliability")("alpha"_a = 0.1);
}

}  // namespace

py::object reliability_panel(py::object self) {
    py::object w = name("widgets");
    py::object vx = name("VxWidget");
    py::object eight = py::make_tuple(8, 8);
    // The computing callback; the drawing ones take the coverage only to run after it, and
    // compute with it themselves when a static twin left a workflow object without a result.
    auto compute = [self](py::handle alpha) {
        kit(self).attr("reliability")(1.0 - alpha.cast<double>());
    };
    auto ensure = [self, compute](py::handle alpha) {
        if (!kit_has(kit(self), "reliability_obj")) compute(alpha);
    };
    py::cpp_function reliability([compute](py::object alpha) { compute(alpha); },
                                 py::arg("alpha"));
    py::cpp_function reliability_psi(
        [self, ensure](py::object alpha, py::object threshold_ratio) {
            ensure(alpha);
            kit(self).attr("reliability_psi")(threshold_ratio);
        },
        py::arg("alpha"), py::arg("threshold_ratio"));
    py::cpp_function reliability_perf(
        [self, eight](py::object bins) {
            ensure_reliability(self);
            kit(self).attr("reliability_perf")(bins, "figsize"_a = eight);
        },
        py::arg("bins"));
    py::cpp_function reliability_calibration([self]() {
        ensure_reliability(self);
        kit(self).attr("reliability_calibration")();
    });
    py::cpp_function reliability_result(
        [self, ensure](py::object alpha) {
            ensure(alpha);
            kit(self).attr("reliability_result")();
        },
        py::arg("alpha"));
    py::cpp_function reliability_feature(
        [self, ensure, eight](py::object alpha, py::object feature_name, py::object bins,
                              py::object threshold_ratio) {
            ensure(alpha);
            kit(self).attr("reliability_marginal")(feature_name, bins, threshold_ratio,
                                                   "figsize"_a = eight);
        },
        py::arg("alpha"), py::arg("feature_name"), py::arg("bins"), py::arg("threshold_ratio"));

    py::dict initial;
    initial["description_width"] = "initial";
    auto width10 = [&w] { return w.attr("Layout")("width"_a = "10%"); };
    py::object features = self.attr("feature_lis");
    py::object sig_level = w.attr("BoundedFloatText")(
        "value"_a = 0.9, "min"_a = 0, "max"_a = 1, "step"_a = 0.01, "disabled"_a = false,
        "style"_a = initial, "layout"_a = width10());
    py::object psi_ratio = w.attr("BoundedFloatText")(
        "value"_a = 1.1, "min"_a = 0.1, "max"_a = 100, "step"_a = 0.1, "disabled"_a = false,
        "style"_a = initial, "layout"_a = width10());
    py::object show_feature = w.attr("Dropdown")("options"_a = features,
                                                 "value"_a = features[py::int_(0)],
                                                 "disabled"_a = false, "layout"_a = width10());
    py::object bins = w.attr("BoundedIntText")("value"_a = 10, "min"_a = 1, "max"_a = 100,
                                               "step"_a = 1, "disabled"_a = false,
                                               "style"_a = initial, "layout"_a = width10());
    py::object html = w.attr("HTML");
    py::object level_label = html("Expected Coverage:");
    py::object feature_label = html("Feature:");
    py::object bins_label = html("Bins:");

    py::dict on_alpha, on_psi, on_bins, on_all;
    on_alpha["alpha"] = sig_level;
    on_psi["alpha"] = sig_level;
    on_psi["threshold_ratio"] = psi_ratio;
    on_bins["bins"] = bins;
    on_all["alpha"] = sig_level;
    on_all["threshold_ratio"] = psi_ratio;
    on_all["feature_name"] = show_feature;
    on_all["bins"] = bins;
    py::object out = w.attr("interactive_output");
    auto gap = [&vx] { return vx.attr("margin_right")("10px"); };

    py::object reliability_name, reliability_widget, reliability_int_all;
    if (is_regression_model(self)) {
        py::object psi_label = html("Bandwidth Threshold:");
        reliability_name = html("<h4>Conformal Prediction:</h4>");
        reliability_widget = w.attr("HBox")(
            py::make_tuple(level_label, sig_level, gap(), feature_label, show_feature, gap(),
                           bins_label, bins, gap(), psi_label, psi_ratio),
            "layout"_a = w.attr("Layout")("width"_a = "100%"));
        // The computing output first: a change of the coverage recomputes before the redraws.
        py::object reliability_train = out(reliability, on_alpha);
        py::object reliability_interactive = out(reliability_psi, on_psi);
        py::object reliability_result_out = out(reliability_result, on_alpha);
        py::object reliability_single = out(reliability_feature, on_all);
        py::object reliability_right = w.attr("VBox")(
            py::make_tuple(reliability_interactive, reliability_result_out));
        reliability_int_all =
            pair_row(self, reliability_single, reliability_right, reliability_train);
    } else {
        py::object psi_label = html("Threshold:");
        reliability_name = html("");
        reliability_widget = w.attr("HBox")(
            py::make_tuple(feature_label, show_feature, gap(), bins_label, bins, gap(), psi_label,
                           psi_ratio),
            "layout"_a = w.attr("Layout")("width"_a = "100%"));
        py::object reliability_train = out(reliability, on_alpha);
        py::object reliability_interactive = out(reliability_psi, on_psi);
        py::object reliability_perf_out = out(reliability_perf, on_bins);
        py::object reliability_calibration_out = out(reliability_calibration, py::dict());
        py::object reliability_single = out(reliability_feature, on_all);
        py::object reliability_left = w.attr("VBox")(
            py::make_tuple(reliability_perf_out, reliability_calibration_out));
        py::object reliability_right =
            w.attr("VBox")(py::make_tuple(reliability_single, reliability_interactive));
        reliability_int_all =
            pair_row(self, reliability_left, reliability_right, reliability_train);
    }
    return w.attr("VBox")(
        py::make_tuple(reliability_name, reliability_widget, vx.attr("margin_top")("10px"),
                       reliability_int_all),
        "layout"_a = w.attr("Layout")("width"_a = "100%"));
}

py::object reliability_static_panel(py::object self, py::object alpha, py::object threshold_ratio,
                                    py::object feature_name, py::object bins) {
    py::object w = name("widgets");
    py::object made = new_kit(self);
    py::object eight = py::make_tuple(8, 8);
    AreaSteps steps;
    py::object reliability_name, reliability_int_all;
    if (is_regression_model(self)) {
        reliability_name = w.attr("HTML")("<h4>Conformal Prediction:</h4>");
        py::object reliability_interactive = w.attr("Output")();
        py::object reliability_result = w.attr("Output")();
        py::object reliability_single = w.attr("Output")();
        made.attr("reliability")(alpha);
        steps.run(reliability_interactive, [&] { made.attr("reliability_psi")(threshold_ratio); });
        steps.run(reliability_result, [&] { made.attr("reliability_result")(); });
        steps.run(reliability_single, [&] {
            made.attr("reliability_marginal")(feature_name, bins, threshold_ratio,
                                              "figsize"_a = eight);
        });
        steps.raise_first();
        py::object reliability_right =
            w.attr("VBox")(py::make_tuple(reliability_interactive, reliability_result));
        reliability_int_all = pair_row(self, reliability_single, reliability_right, py::none());
    } else {
        reliability_name = w.attr("HTML")("");
        py::object class_perf = w.attr("Output")();
        py::object class_calibration = w.attr("Output")();
        py::object class_marginal = w.attr("Output")();
        py::object class_psi = w.attr("Output")();
        made.attr("reliability")(alpha);
        steps.run(class_perf, [&] { made.attr("reliability_perf")(bins); });
        steps.run(class_calibration, [&] { made.attr("reliability_calibration")(); });
        steps.run(class_marginal, [&] {
            made.attr("reliability_marginal")(feature_name, bins, threshold_ratio,
                                              "figsize"_a = eight);
        });
        steps.run(class_psi, [&] { made.attr("reliability_psi")(threshold_ratio); });
        steps.raise_first();
        py::object reliability_left = w.attr("VBox")(py::make_tuple(class_perf, class_calibration));
        py::object reliability_right = w.attr("VBox")(py::make_tuple(class_marginal, class_psi));
        reliability_int_all = pair_row(self, reliability_left, reliability_right, py::none());
    }
    return w.attr("VBox")(
        py::make_tuple(reliability_name, name("VxWidget").attr("margin_top")("10px"),
                       reliability_int_all),
        "layout"_a = w.attr("Layout")("width"_a = "100%"));
}

}  // namespace vexo::triageboard
