// The importance view: feature importance beside effect importance or coefficients.
#include "insightboard.hpp"

namespace vexo::insightboard {

using vexo::panels::make;

// Builds two columns: feature importance on the left, and on the right a GLM's coefficients,
// redrawn when the dropdown changes, or another model's effect importance, drawn once.
py::object vi_panel(py::object self, py::object space_layout) {
    py::object widget_size = self.attr("widget_size"), space_style = self.attr("space_style");
    py::object vi_output = make("Output");
    py::object ei_output;
    py::object widget_ui;
    py::list fea;
    const bool glm = class_is(self, {"GLMRegressor", "GLMClassifier"});
    if (glm) {
        py::object experiment = self.attr("experiment");
        py::object names = module_name("np").attr("array")(
            experiment.attr("registered_pipeline")[self.attr("model")].attr(
                "get_feature_names")());
        // `names` is a NumPy array so that a whole list of positions can index it at once;
        // `tolist` then gives plain Python values for the dropdown.
        fea = names[py::list(experiment.attr("data").attr("cfeature_index_list"))].attr(
            "tolist")();
        // "Numeric" is added before the categorical features and is the starting value, so the
        // selection is valid even when `fea` is empty.
        py::list options;
        options.append("Numeric");
        for (py::handle f : fea) options.append(f);
        py::object feature_0 =
            make("Dropdown", py::dict("options"_a = options, "value"_a = "Numeric",
                                      "description"_a = "Feature:", "disabled"_a = false,
                                      "style"_a = py::dict("description_width"_a = "initial")));
        widget_ui = vexo::panels::hbox(
            {spacer(widget_size), margin_right("30px"), feature_0, space_layout},
            py::dict("layout"_a = vexo::panels::layout(
                         py::dict("justify_content"_a = space_style))));
        ei_output = vexo::panels::interactive_output(
            "Insightboard.vi_panel.show_ei", kModule, {{"feature", feature_0}},
            [self](const py::dict& a) {
                // `self` is captured by value because the callback can run again after vi_panel
                // has returned.
                kit(self).attr("coef")("show_feature"_a = a["feature"],
                                       "figsize"_a = py::make_tuple(8, 6));
            });
    } else {
        ei_output = make("Output");
        // For these four classes the output stays empty but is still placed below, so the layout
        // keeps its two columns.
        if (!class_is(self, {"VxDecisionTreeRegressor", "VxDecisionTreeClassifier",
                             "GAMRegressor", "GAMClassifier"})) {
            draw_in(ei_output, [&] { kit(self).attr("ei")(); });
        }
    }
    draw_in(vi_output, [&] { kit(self).attr("fi")(); });
    auto column = [&](py::object child) {
        return vexo::panels::box(
            "Box", {child},
            py::dict("layout"_a = vexo::panels::layout(py::dict("width"_a = widget_size))));
    };
    py::object vi_out = vexo::panels::hbox(
        {column(vi_output), margin_right("30px"), column(ei_output), space_layout},
        py::dict("layout"_a = vexo::panels::layout(
                     py::dict("justify_content"_a = space_style, "height"_a = widget_size))));
    // With no categorical feature the dropdown would hold "Numeric" alone, so its row is left out;
    // the coefficient chart is still shown for that value.
    if (glm && py::len(fea) > 0) return vexo::panels::vbox({widget_ui, vi_out});
    return vexo::panels::vbox({vi_out});
}

}  // namespace vexo::insightboard
