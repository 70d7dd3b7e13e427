// The main effect view: one chosen active feature's main effect.
#include "insightboard.hpp"

namespace vexo::insightboard {

// Offers the active features under their full names, unlike the ReLU interaction choosers, which
// list names from the truncated table.
py::object main_effect_panel(py::object self) {
    py::list act_fea_lis(self.attr("experiment").attr("act_fea_lis")[self.attr("model")]);
    // Must precede the use of act_fea_lis[0] as the starting value. On this path `main_figsize` is
    // not set.
    if (py::len(act_fea_lis) == 0) return vexo::panels::make("Box");
    self.attr("main_figsize") = class_is(self, {"ReluDNNRegressor", "ReluDNNClassifier"})
                                    ? py::make_tuple(8, 8)
                                    : py::make_tuple(8, 6);
    py::object feature_0 = vexo::panels::make(
        "Dropdown", py::dict("options"_a = act_fea_lis, "value"_a = py::object(act_fea_lis[0]),
                             "description"_a = "Feature:", "disabled"_a = false,
                             "style"_a = py::dict("description_width"_a = "initial")));
    py::object out0 = vexo::panels::interactive_output(
        "Insightboard.main_effect_panel.interpret", kModule, {{"feature", feature_0}},
        [self](const py::dict& a) {
            // The size is read from the panel at each draw, not captured, so a later change to
            // `main_figsize`, such as the one global_static_panel makes, applies from the next
            // choice on.
            kit(self).attr("main_effect")(a["feature"], "figsize"_a = self.attr("main_figsize"));
        });
    return vexo::panels::vbox(
        {feature_0, margin_top("10px"), out0},
        py::dict("layout"_a = vexo::panels::layout(py::dict("width"_a = self.attr("widget_size")))));
}

}  // namespace vexo::insightboard
