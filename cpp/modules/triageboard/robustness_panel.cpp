#include "triageboard.hpp"

namespace vexo::triageboard {

namespace {

// Chart pair row with the spacer as fourth child, classed "fix-img".
py::object robust_row(py::handle self, py::handle left, py::handle right) {
    py::object w = name("widgets");
    py::object space_layout =
        w.attr("Box")("layout"_a = w.attr("Layout")("width"_a = self.attr("space_size")));
    py::object row = w.attr("HBox")(
        py::make_tuple(chart_column(left, self.attr("widget_size")),
                       name("VxWidget").attr("margin_right")("30px"),
                       chart_column(right, self.attr("widget_size")), space_layout),
        "layout"_a = w.attr("Layout")("justify_content"_a = "space-between"));
    row.attr("add_class")("fix-img");
    return row;
}

}  // namespace

py::object robustness_panel(py::object self) {
    py::object w = name("widgets");
    py::object vx = name("VxWidget");
    py::object numeric = self.attr("numer_feature_lis");
    py::object all_value = lead_value("All Features", numeric);
    // A chosen feature reaches the computation as a list of one name; the leading choice as
    // the text that stands for every feature.
    auto compute = [self, all_value](py::handle feature, py::handle step) {
        py::object chosen = py::reinterpret_borrow<py::object>(feature);
        if (!chosen.equal(all_value)) {
            py::list one;
            one.append(chosen);
            chosen = one;
        } else {
            chosen = py::str("All Features");
        }
        kit(self).attr("robustness")(chosen, step);
    };
    py::cpp_function robust(
        [self, compute](py::object feature, py::object step) {
            compute(feature, step);
            kit(self).attr("robustness_perf")();
        },
        py::arg("feature"), py::arg("step"));
    py::cpp_function per_resilience(
        [self, compute](py::object feature, py::object step, py::object std_) {
            // A static twin may have left a workflow object without a robustness result.
            if (!kit_has(kit(self), "robustness_obj")) compute(feature, step);
            kit(self).attr("robustness_perf_worst")(std_);
        },
        py::arg("feature"), py::arg("step"), py::arg("std_"));

    py::dict initial;
    initial["description_width"] = "initial";
    py::object perturb_feature = w.attr("Dropdown")(
        "options"_a = lead_options("All Features", numeric), "value"_a = all_value,
        "disabled"_a = false, "style"_a = initial,
        "layout"_a = w.attr("Layout")("width"_a = "15%"));
    py::object rob_step = w.attr("BoundedFloatText")("value"_a = 0.01, "min"_a = 0,
                                                     "max"_a = 100, "step"_a = 0.01,
                                                     "disabled"_a = false, "style"_a = initial);
    py::list resi_list = ratio_choices();
    py::object std_ = w.attr("Dropdown")("options"_a = resi_list, "value"_a = resi_list[1],
                                         "disabled"_a = false, "style"_a = initial,
                                         "layout"_a = w.attr("Layout")("width"_a = "15%"));
    py::object html = w.attr("HTML");
    py::object step_label = html("Noise Step:");
    py::object perturb_feature_label = html("Perturb:");
    py::object alpha_label = html("Worst Sample Ratio:");
    py::object robust_widget = w.attr("HBox")(py::make_tuple(
        perturb_feature_label, perturb_feature, vx.attr("margin_right")("10px"), step_label,
        w.attr("Box")(py::make_tuple(rob_step), "layout"_a = w.attr("Layout")("width"_a = "15%")),
        vx.attr("margin_right")("10px"), alpha_label, std_));

    py::dict on_compute, on_worst;
    on_compute["feature"] = perturb_feature;
    on_compute["step"] = rob_step;
    on_worst["feature"] = perturb_feature;
    on_worst["step"] = rob_step;
    on_worst["std_"] = std_;
    py::object robust_interactive = w.attr("interactive_output")(robust, on_compute);
    py::object robust_resi = w.attr("interactive_output")(per_resilience, on_worst);
    py::object robust_result = robust_row(self, robust_interactive, robust_resi);
    return w.attr("VBox")(
        py::make_tuple(robust_widget, vx.attr("margin_top")("10px"), robust_result),
        "layout"_a = w.attr("Layout")("width"_a = "100%"));
}

py::object robustness_static_panel(py::object self, py::object feature, py::object step,
                                   py::object std_) {
    py::object w = name("widgets");
    py::object made = new_kit(self);
    py::object robust_interactive = w.attr("Output")();
    py::object robust_resi = w.attr("Output")();
    made.attr("robustness")(feature, step);
    AreaSteps steps;
    steps.run(robust_interactive, [&] { made.attr("robustness_perf")(); });
    steps.run(robust_resi, [&] { made.attr("robustness_perf_worst")(std_); });
    steps.raise_first();
    py::object robust_result = robust_row(self, robust_interactive, robust_resi);
    return w.attr("VBox")(py::make_tuple(robust_result),
                          "layout"_a = w.attr("Layout")("width"_a = "100%"));
}

}  // namespace vexo::triageboard
