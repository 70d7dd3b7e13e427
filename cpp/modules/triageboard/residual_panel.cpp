#include "triageboard.hpp"

namespace vexo::triageboard {

namespace {

py::object heading() { return name("widgets").attr("HTML")("<h4>Residual Plot:</h4>"); }

}  // namespace

py::object residual_panel(py::object self) {
    py::object w = name("widgets");
    py::object vx = name("VxWidget");
    py::cpp_function residual(
        [self](py::object feature, py::object dataset) {
            const bool use_test = dataset.equal(py::str("Testing"));
            kit(self).attr("residual")(use_test);
            kit(self).attr("residual_plot")(feature);
        },
        py::arg("feature"), py::arg("dataset"));
    py::list datasets;
    datasets.append("Training");
    datasets.append("Testing");
    py::object res_dataset = w.attr("Dropdown")(
        "options"_a = datasets, "value"_a = "Training", "disabled"_a = false,
        "layout"_a = w.attr("Layout")("width"_a = "30%"));
    py::object axes = self.attr("all_feature_lis");
    py::object res_feature_0 = w.attr("Dropdown")(
        "options"_a = axes, "value"_a = axes[py::int_(0)], "disabled"_a = false,
        "layout"_a = w.attr("Layout")("width"_a = "30%"));
    py::object dataset_label = w.attr("HTML")("<p>Dataset:</p>");
    py::object feature_label = w.attr("HTML")("<p>X-Axis:</p>");
    py::object res_ui0 = w.attr("HBox")(
        py::make_tuple(dataset_label, res_dataset, vx.attr("margin_top")("10px"), feature_label,
                       res_feature_0),
        "layout"_a = w.attr("Layout")("align_items"_a = "center"));
    py::dict controls;
    controls["feature"] = res_feature_0;
    controls["dataset"] = res_dataset;
    py::object res_out0 = w.attr("interactive_output")(residual, controls);
    py::object res_out0b = w.attr("Box")(py::make_tuple(res_out0));
    return w.attr("VBox")(
        py::make_tuple(heading(), res_ui0, vx.attr("margin_top")("5px"), res_out0b));
}

py::object residual_static_panel(py::object self, py::object feature) {
    py::object w = name("widgets");
    py::object made = new_kit(self);
    py::object res_out0 = w.attr("Output")();
    made.attr("residual")();
    AreaSteps steps;
    steps.run(res_out0, [&] { made.attr("residual_plot")(feature); });
    steps.raise_first();
    py::object res_out0b = w.attr("Box")(py::make_tuple(res_out0));
    return w.attr("VBox")(
        py::make_tuple(heading(), name("VxWidget").attr("margin_top")("5px"), res_out0b));
}

}  // namespace vexo::triageboard
