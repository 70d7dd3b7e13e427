// The diagnose panel of vexo.dashboard.triageboard. The panel keeps its state in the instance
// dictionary (py::dynamic_attr), so the C++ type is an empty tag; every tab builder is one
// function in a file of its own, and every computation goes through the panel's `triagekit`.
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/panels/panels.hpp"

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vexo::triageboard {

struct Triageboard {};

void register_triageboard(py::module_& m);

// A name bound by the module body (widgets, display, np, VxWidget, Triagekit, ...), looked up
// when it is used so that the module's own binding is the one called.
py::object name(const char* n);

// The entry card and the all-tabs view.
py::object entry_card(py::object self);
py::object diagnose_all_panel(py::object self);

// Tab builders and their static twins.
py::object performance_panel(py::object self);
py::object accuracy_static_panel(py::object self, py::object feature);
py::object residual_panel(py::object self);
py::object residual_static_panel(py::object self, py::object feature);
py::object duzidide_panel(py::object self);
py::object duzidide_static_panel(py::object self, py::object feature1, py::object feature2,
                                 py::object approach, py::object threshold, py::object support,
                                 py::object n_bins, py::object use_test);
py::object overfit_panel(py::object self);
py::object overfit_static_panel(py::object self, py::object feature1, py::object feature2,
                                py::object approach, py::object threshold, py::object support,
                                py::object n_bins);
py::object reliability_panel(py::object self);
py::object reliability_static_panel(py::object self, py::object alpha, py::object threshold_ratio,
                                    py::object feature_name, py::object bins);
py::object robustness_panel(py::object self);
py::object robustness_static_panel(py::object self, py::object feature, py::object step,
                                   py::object std_);
py::object resilience_panel(py::object self);
py::object resilience_static_panel(py::object self, py::object sample_feature,
                                   py::object show_feature, py::object alpha);

// --- shared by the tab builders --------------------------------------------------------------

// The panel's current workflow object, looked up at every call so that a replacement by a
// static twin is followed.
inline py::object kit(py::handle self) { return self.attr("triagekit"); }

// A new Triagekit for the panel's experiment and model, stored as the panel's `triagekit`.
py::object new_kit(py::handle self);

// The pipeline registered under the panel's model.
py::object pipeline(py::handle self);

// The option list of a feature chooser led by a choice that stands for none or all ("None",
// "All Features"): (label, value) pairs. The leading value is its label, unless a feature
// carries that very name; then it is the empty text, so the two stay apart.
py::list lead_options(const char* lead, py::handle names);

// The value behind the leading choice of lead_options.
py::object lead_value(const char* lead, py::handle names);

// The Min Sample default: min(20, round(n_test / 50)), halves to even.
py::object min_sample_default(py::handle self);

}  // namespace vexo::triageboard

namespace vexo::triageboard {

namespace pn = vexo::panels;

// Widget keyword arguments giving a layout of width `w`.
inline py::dict width(py::object w) {
    return py::dict("layout"_a = pn::layout(py::dict("width"_a = w)));
}

// The interactive output of a tab callback (qualified as Triageboard.<name>): the callback runs
// at once and after every change of a bound control. A failure of the body is shown in the
// output as an error notification; the controls stay usable.
py::object tab_output(const char* name, const std::vector<pn::Binding>& bindings,
                      std::function<void(const py::dict&)> body);

// A static view's drawing step: run with `area` current; a failure is shown there and raised to
// the caller, so that no view is returned with a chart missing.
template <class Body>
void draw_in(py::object area, Body&& body) {
    pn::run_guarded(std::move(area), std::forward<Body>(body));
}

}  // namespace vexo::triageboard
