// ModelRivalboard, the comparison panel: an entry card with three model choosers, an all-tabs
// view over the chosen models and five tabs (accuracy, overfit, reliability, robustness,
// resilience) with their static twins. Every computation and drawing goes through a Rivalkit:
// a tab keeps the panel's `rivalkit` of the moment it was built, so its controls go on
// comparing the models its charts name after a static twin or a new choice replaced it.
#pragma once
#include "vexo/panels/panels.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexo::rivalboard {

namespace pn = vexo::panels;

// The panel's state lives in the instance dictionary (py::dynamic_attr).
struct ModelRivalboard {};

void register_model_rivalboard(py::module_& m);

// A module-level name of vexo.dashboard.rivalboard (Rivalkit, VxWidget, np, is_regressor, ...).
py::object name(const char* n);

// Texts that stand for no model: "Select Model" and the empty text.
bool is_no_model(py::handle value);

// The chosen models of three texts, each once, in chooser order, without "Select Model" or "".
py::list chosen_models(py::handle m1, py::handle m2, py::handle m3);

// Those of `chosen` that are registered with the panel's experiment.
py::list registered_models(py::handle self, py::handle chosen);

// A new Rivalkit over model1, model2, model3 stored as the panel's `rivalkit`, after checking
// that they name at least two different registered models (ValueError otherwise).
py::object new_kit(py::handle self);

// The panel's current Rivalkit (the all-tabs view's, or the last static twin's).
inline py::object kit(py::handle self) { return self.attr("rivalkit"); }

// A control's keyword arguments completed: enabled, labels at their own width, `width` wide.
inline py::dict control(py::dict kwargs, const char* width) {
    kwargs["disabled"] = false;
    kwargs["style"] = py::dict("description_width"_a = "initial");
    kwargs["layout"] = pn::layout(py::dict("width"_a = width));
    return kwargs;
}

// The first of model1, model2, model3 that names a registered model (no-model texts and
// unregistered names skipped); ValueError when there is none.
py::object first_chosen(py::handle self);

// True when the first chosen model is a regressor.
bool first_is_regressor(py::handle self);

// The chart pair row: two chart columns of `widget_size` with a 30px gap and the spacer.
py::object chart_pair(py::handle self, py::handle left, py::handle right);

// An interactive output whose callback (ModelRivalboard.<name>) runs at once and after every
// change of a bound control, in the cleared output; a failure of the body is shown there as an
// error notification and the controls stay usable.
py::object tab_output(const char* name, const std::vector<pn::Binding>& bindings,
                      std::function<void(const py::dict&)> body);

// A static twin's drawing step with `area` current: a failure is shown there and raised to the
// caller, so that no view is returned with a chart missing.
template <class Body>
void draw_in(py::object area, Body&& body) {
    pn::run_guarded(std::move(area), std::forward<Body>(body));
}

// A tab builder's drawing step with `area` current: a failure is shown there and the build goes
// on, so one failing chart does not lose the rest of the comparison. True when it finished.
template <class Body>
bool draw_or_show(py::object area, Body&& body) {
    return pn::guarded(std::move(area), std::forward<Body>(body));
}

// The text shown when a choice names fewer than two different registered models.
inline constexpr const char* kTooFewModels =
    "Choose at least two different registered models to compare.";

// Tab builders and static twins (one file each tab) and the roads.
py::object accuracy_panel(py::object self);
py::object accuracy_static_panel(py::object self);
py::object overfit_panel(py::object self);
py::object overfit_static_panel(py::object self, py::object feature1, py::object approach,
                                py::object threshold, py::object n_bins);
py::object robustness_panel(py::object self);
py::object robustness_static_panel(py::object self, py::object feature, py::object alpha_step,
                                   py::object std_);
py::object reliability_panel(py::object self);
py::object reliability_static_panel(py::object self, py::object alpha, py::object bins);
py::object resilience_panel(py::object self);
py::object resilience_static_panel(py::object self, py::object sample_feature, py::object alpha);
py::object compare_all_panel(py::object self);
py::object rivalboard(py::object self);
py::object compare_high_code_panel(py::object self, py::object m1, py::object m2, py::object m3);

}  // namespace vexo::rivalboard
