/*
 * Draws the SHAP and LIME explanations of one sample a single time, through a newly stored kit.
 * Each has its own guarded output, so a failure in one doesn't stop the other from being drawn.
 */
#include "reasonboard.hpp"

namespace vexo::reasonboard {

using namespace vexo::panels;

py::object local_static_panel(py::object self, py::object idx) {
    if (auto guard = zero_coefficient_box(self)) return *guard;
    py::object reasonkit = new_reasonkit(self);
    py::object shap_out0 = make("Output");
    guarded(shap_out0, [&] { reasonkit.attr("local_shap")(idx); });
    py::object lime_out0 = make("Output");
    guarded(lime_out0, [&] { reasonkit.attr("lime")(idx); });
    py::object graphs = local_columns(self, {lime_out0}, {shap_out0});
    return vbox({graphs}, py::dict("layout"_a = layout(py::dict("justify_content"_a = "space-between"))));
}

}  // namespace vexo::reasonboard
