// The explanation panel of vexo.dashboard.reasonboard. A plain class whose state lives in the
// instance dictionary; widgets come from the shared panel helpers, and the outside names the
// module binds (VxWidget, expand_colab_cell_height, Reasonkit) are looked up on the module when
// used, as a Python module's globals would be.
#pragma once
#include "vexo/panels/panels.hpp"

#include <optional>

namespace vexo::reasonboard {

struct Reasonboard {};

void register_reasonboard(py::module_& m);

// Methods, one file each.
py::object local_panel(py::object self);
py::object local_static_panel(py::object self, py::object idx);
py::object global_panel(py::object self);
py::object global_static_panel(py::object self, py::object uni_feature, py::object bi_features);
py::object explain_all_panel(py::object self);
py::object reasonboard(py::object self);

// A name bound by the module body.
inline py::object name(const char* n) {
    return py::module_::import("vexo.dashboard.reasonboard").attr(n);
}
inline py::object vx(const char* fn) { return name("VxWidget").attr(fn); }

// The box holding "All coefficients equal to zero" when the panel's model is one of the
// package's linear models and every coefficient is zero; nothing otherwise.
std::optional<py::object> zero_coefficient_box(py::handle self);

// A new Reasonkit for the panel's experiment and model, stored as the panel's `reasonkit`.
py::object new_reasonkit(py::handle self);

// The local explanations side by side: the LIME column (its items under the "LIME:" heading,
// full width in a column of `widget_size`), then the SHAP one, each item list starting below a
// 10px gap.
py::object local_columns(py::handle self, std::initializer_list<py::object> lime_items,
                         std::initializer_list<py::object> shap_items);

// A Layout with one setting, e.g. sized("width", self.attr("widget_size")).
inline py::object sized(const char* key, py::handle value) {
    return vexo::panels::layout(py::dict(py::arg(key) = value));
}

// Runs a chart callback's drawing; a failure is shown in the current output area (the
// callback's interactive output) as an error notification instead of a raw traceback.
template <class Body>
void draw_or_notify(Body&& body) {
    try {
        body();
    } catch (py::error_already_set& e) {
        vexo::panels::show(vexo::panels::notification(vexo::panels::failure_text(e), "error"));
    }
}

// Whether `reasonkit` explains the pair (feature0, feature1): two different features of the
// model. The two-feature charts share the pair; a pair they would both refuse is said once,
// under them, and the charts draw nothing.
bool pair_fits(py::handle reasonkit, py::handle feature0, py::handle feature1);

}  // namespace vexo::reasonboard
