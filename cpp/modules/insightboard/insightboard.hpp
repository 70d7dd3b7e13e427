// The interpretation panel of vexo.dashboard.insightboard: Insightboard explores one registered,
// inherently interpretable model through an Insightkit, in a global tab, a local tab and, for
// ReLU networks, a summary of their local linear models. Its state lives in the instance
// dictionary; every builder reads it there, and every drawing callback reads `insightkit` and
// the figure sizes from the panel when it runs.
#pragma once
#include "vexo/panels/panels.hpp"

#include <initializer_list>
#include <string>

namespace vexo::insightboard {

struct Insightboard {};

inline constexpr const char* kModule = "vexo.dashboard.insightboard";

// A name the module body bound (looked up at each use, so a rebinding is seen).
inline py::object module_name(const char* name) { return vexo::bind::module_name(kModule, name); }

void register_insightboard(py::module_& m);

// The builders, one per file; each takes the panel object.
py::object vi_panel(py::object self, py::object space_layout);
py::object tree_panel(py::object self);
py::object main_effect_panel(py::object self);
py::object interaction_effect_panel(py::object self);
py::object global_panel(py::object self);
py::object global_static_panel(py::object self, py::object uni_feature, py::object bi_features);
py::object local_panel(py::object self);
py::object local_static_panel(py::object self, py::object idx);
py::object llm_panel(py::object self);
py::object llm_static_panel(py::object self);
py::object interpret_all_panel(py::object self);
py::object insightboard(py::object self);

// The chosen model's estimator and the name of its class, read anew at every call.
py::object estimator_of(py::handle self);
std::string class_name(py::handle self);
bool class_is(py::handle self, std::initializer_list<const char*> names);

// A GLM-family model whose coefficients all equal zero: its tabs show only the notice.
bool zero_coefficients(py::handle self);
py::object zero_coefficient_notice();

// The panel's Insightkit, looked up when a request is made.
inline py::object kit(py::handle self) { return self.attr("insightkit"); }

// A new Insightkit of the panel's model, stored on the panel (the static twins' first step).
void renew_insightkit(py::handle self);

// VxWidget's gaps and separator.
py::object margin_top(const char* size);
py::object margin_right(const char* size);
py::object divider();

// An empty Box of the given CSS width: the spacer of the side-by-side rows.
py::object spacer(py::handle width);

// Runs `body` with `area` as the current output; a failure of the Exception family is shown
// there as an error notification and the build goes on. An interrupt passes on.
template <class Body>
void draw_in(py::object area, Body&& body) {
    try {
        vexo::panels::CurrentOutput in(area);
        body();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        vexo::panels::show_failure(area, e);
    } catch (std::exception& e) {
        vexo::panels::show_failure(area, e);
    }
}

}  // namespace vexo::insightboard
