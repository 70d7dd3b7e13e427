/*
 * Builds the residual plot tab, interactive or static. In both forms the kit first computes
 * residuals and then plots them against a chosen feature, with the result passing from one call to
 * the other through the workflow object. The interactive form repeats both steps whenever the
 * dataset or the feature changes.
 */
#include "triageboard.hpp"

namespace vexo::triageboard {

py::object residual_panel(py::object self) {
    py::object vx = pn::vx_widget();
    py::object res_dataset = pn::make(
        "Dropdown", py::dict("options"_a = py::make_tuple("Training", "Testing"),
                             "value"_a = "Training", "disabled"_a = false,
                             "layout"_a = pn::layout(py::dict("width"_a = "30%"))));
    // This list, not the `feature_lis` used by other tabs, supplies the axis choices. It must not
    // be empty, since its first entry is the initial one.
    py::object axes = self.attr("all_feature_lis");
    py::object res_feature_0 = pn::make(
        "Dropdown", py::dict("options"_a = axes, "value"_a = axes[py::int_(0)],
                             "disabled"_a = false,
                             "layout"_a = pn::layout(py::dict("width"_a = "30%"))));
    // Labels keep their text's width: beside two choosers as wide as their options, a label
    // that may shrink broke "X-Axis:" over two lines.
    auto label = [](const char* text, const char* margin) {
        return pn::make("HTML", py::dict("value"_a = text,
                                         "layout"_a = pn::layout(py::dict(
                                             "flex"_a = "0 0 auto", "margin"_a = margin))));
    };
    py::object dataset_label = label("<p>Dataset:</p>", "0 8px 0 0");
    py::object feature_label = label("<p>X-Axis:</p>", "0 8px 0 16px");
    py::object res_ui0 = pn::hbox(
        {dataset_label, res_dataset, vx.attr("margin_top")("10px"), feature_label, res_feature_0},
        py::dict("layout"_a = pn::layout(py::dict("align_items"_a = "center"))));
    py::object res_out0 = tab_output(
        "residual", {{"feature", res_feature_0}, {"dataset", res_dataset}},
        [self](const py::dict& a) {
            // The text must match the drop-down option exactly: "Testing" gives true, and
            // "Training" gives false.
            const bool use_test = py::object(a["dataset"]).equal(py::str("Testing"));
            // Computing and plotting share one callback, so the plot cannot show residuals of the
            // previously chosen dataset.
            kit(self).attr("residual")(use_test);
            kit(self).attr("residual_plot")(a["feature"]);
        });
    py::object res_out0b = pn::box("Box", {res_out0});
    py::object res_name = pn::html("<h4>Residual Plot:</h4>");
    return pn::vbox({res_name, res_ui0, vx.attr("margin_top")("5px"), res_out0b});
}

py::object residual_static_panel(py::object self, py::object feature) {
    py::object made = new_kit(self);
    py::object res_out0 = pn::make("Output");
    // No dataset is passed, so the kit's own default applies. The call must come before the plot
    // that uses its result.
    made.attr("residual")();
    draw_in(res_out0, [&] { made.attr("residual_plot")(feature); });
    py::object res_out0b = pn::box("Box", {res_out0});
    py::object res_name = pn::html("<h4>Residual Plot:</h4>");
    return pn::vbox({res_name, pn::vx_widget().attr("margin_top")("5px"), res_out0b});
}

}  // namespace vexo::triageboard
