// The explanation panel of vexo.dashboard.reasonboard. A plain class whose state lives in the
// instance dictionary; every outside name (widgets, VxWidget, display, clear_output,
// expand_colab_cell_height, Reasonkit) is looked up on the module when used, as a Python
// module's globals would be.
#pragma once
#include "vexo/bind/common.hpp"

#include <functional>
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
inline py::object widget(const char* cls) { return name("widgets").attr(cls); }
inline py::object vx(const char* fn) { return name("VxWidget").attr(fn); }

// The box holding "All coefficients equal to zero" when the panel's model is one of the
// package's linear models and every coefficient is zero; nothing otherwise.
std::optional<py::object> zero_coefficient_box(py::handle self);

// A new Reasonkit for the panel's experiment and model, stored as the panel's `reasonkit`.
py::object new_reasonkit(py::handle self);

}  // namespace vexo::reasonboard

namespace vexo::reasonboard {

// PROVISIONAL until the shared panel layer lands.
inline bool in_area(py::object out, const std::function<void()>& step) {
    out.attr("__enter__")();
    try {
        step();
    } catch (py::error_already_set& e) {
        py::object handled = out.attr("__exit__")(e.type(), e.value(), e.trace());
        if (py::bool_(handled)) return false;
        throw;
    }
    out.attr("__exit__")(py::none(), py::none(), py::none());
    return true;
}

inline py::list children(std::initializer_list<py::handle> items) {
    py::list out;
    for (py::handle h : items) out.append(h);
    return out;
}

}  // namespace vexo::reasonboard
