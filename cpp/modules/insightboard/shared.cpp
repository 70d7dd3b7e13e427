/*
 * Helpers for the dashboard panels: some reach the fitted estimator behind the dashboard's model
 * and branch on its class, others build notices and spacing widgets. The estimator is looked up
 * through `self` on each call, so a changed `model` attribute counts from the next call on.
 */
#include "insightboard.hpp"

namespace vexo::insightboard {

py::object estimator_of(py::handle self) {
    return self.attr("experiment").attr("registered_pipeline")[self.attr("model")].attr(
        "estimator");
}

std::string class_name(py::handle self) {
    return py::type::of(estimator_of(self)).attr("__name__").cast<std::string>();
}

// Compares the exact class name, so a subclass of a listed class does not match.
bool class_is(py::handle self, std::initializer_list<const char*> names) {
    const std::string cls = class_name(self);
    for (const char* n : names) {
        if (cls == n) return true;
    }
    return false;
}

bool zero_coefficients(py::handle self) {
    // Tested first, so that `coef_` is read only from the two classes named here.
    if (!class_is(self, {"GLMRegressor", "GLMClassifier"})) return false;
    py::object np = module_name("np");
    return py::bool_(np.attr("all")(np.attr("equal")(estimator_of(self).attr("coef_"), 0)));
}

py::object zero_coefficient_notice() {
    return vexo::panels::box("Box", {vexo::panels::html("All coefficients equal to zero")});
}

void renew_insightkit(py::handle self) {
    py::object k = module_name("Insightkit")("experiment"_a = self.attr("experiment"),
                                             "model"_a = self.attr("model"));
    self.attr("insightkit") = k;
}

py::object margin_top(const char* size) {
    return module_name("VxWidget").attr("margin_top")(size);
}

py::object margin_right(const char* size) {
    return module_name("VxWidget").attr("margin_right")(size);
}

py::object divider() { return module_name("VxWidget").attr("divider")(); }

py::object spacer(py::handle width) {
    return vexo::panels::make(
        "Box", py::dict("layout"_a = vexo::panels::layout(py::dict("width"_a = width))));
}

}  // namespace vexo::insightboard
