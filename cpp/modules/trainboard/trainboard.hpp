// The model training and tuning panels of vexo.dashboard.trainboard. The panels keep their state
// in the instance dictionary (py::dynamic_attr), so the C++ types are empty tags; each form or
// tab builder is one function in a file of its own, and all training, tuning and registering is
// the experiment object's work.
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/panels/panels.hpp"

#include <functional>
#include <string>

namespace vexo::trainboard {

namespace pn = vexo::panels;

struct ModelParameterPanel {};
struct ModelTrainingPanel {};

void register_model_parameter_panel(py::module_& m);
void register_model_training_panel(py::module_& m);

// A name bound by the module body (widgets, display, VxWidget, ...).
py::object name(const char* n);
// A widget class of ipywidgets by its name ("Button", "Layout", ...).
py::object w(const char* type);
// The text of a Python object, as str() gives it.
std::string text_of(py::handle h);

// ModelParameterPanel builders.
py::object widget_render(py::object self, py::object lis, py::object describe);
py::tuple train_panel(py::object self);
py::tuple tune_panel(py::object self, py::object model_sig);

// ModelTrainingPanel builders.
py::tuple train_box_panel(py::object self);
py::tuple train_register_panel(py::object self, py::object model_to_train,
                               py::object tunesheet_dict, py::object model_tuning_name_dict);
py::object train_register_row(py::object self, py::object cap_out, py::object d_out,
                              py::object metric);
py::object train_all_panel(py::object self);

// The typed text of a list-valued training parameter ("<key>_<parameter>") as its value.
// Malformed text raises ValueError naming the field; `feature_names` is read only for the two
// feature lists, and only when their text is not blank. Names outside the table give None.
py::object param_render(const std::string& model_param_name, const std::string& text,
                        const std::function<py::list()>& feature_names);

// Whether the parameter of the model key is typed as a list and goes through param_render.
bool is_converted(const std::string& key, const std::string& param);

// The first option of every model chooser, standing for no choice.
inline constexpr const char* kPlaceholder = "Select Model";

// {"description_width": "initial"}, the style of every labelled control.
inline py::dict initial_style() { return py::dict("description_width"_a = "initial"); }

}  // namespace vexo::trainboard

namespace vexo::trainboard {

struct ModelTuningPanel {};

void register_model_tuning_panel(py::module_& m);

// ModelTuningPanel builders.
py::tuple tuning_basic_panel(py::object self);
py::object tune_setting_panel(py::object self, py::object model, py::object hpo_widget);
py::tuple tune_register_panel(py::object self, py::object model, py::object tuning_method,
                              py::object tuning_metrics, py::object tuning_iter);
py::object tuned_register_row(py::object self, py::object cap_out, py::object tuned_params_all,
                              py::object initial_index, py::object model);
py::object tune_all_panel(py::object self, py::object model_drop);
void show_tuning(py::object self);

// The tunable family of a stored model, told by its estimator's class name.
enum class TuneFamily { none, gaminet, ebm, reludnn };
TuneFamily tune_family(py::handle experiment, py::handle model);

// The ";"-separated candidates of a size field: each a number or a bracketed list of numbers,
// read as literals (never evaluated). Malformed text raises ValueError naming the field.
py::list candidates(const std::string& field, const std::string& text);

}  // namespace vexo::trainboard

namespace vexo::trainboard {

// Runs a long step (a search, a refit) outside every shown area, so what it prints is not shown
// and the message announcing it stays up while it works. A failure replaces that message with
// an error notification in `area`; returns whether the step finished.
// The muted area is closed afterwards (with anything the step made in it), so repeated steps
// leave no widgets behind.
template <class Body>
bool quiet_step(py::object area, Body&& body) {
    py::object muted = pn::muted_output();
    bool done = false;
    try {
        {
            pn::CurrentOutput mute(muted);
            body();
        }
        done = true;
    } catch (py::error_already_set& e) {
        pn::say(area, pn::failure_text(e), "error");
    } catch (std::exception& e) {
        pn::say(area, pn::failure_text(e), "error");
    }
    // Made outside every area, its layout is closed here with it.
    py::object layout = muted.attr("layout");
    pn::close_widget(muted);
    pn::close_widget(layout);
    return done;
}

// The experiment warns a model's fit warnings to its caller; a panel silences those Python
// warnings around the call (`pn::PythonWarningsSilenced`) and shows them from the model's record
// as notifications instead: as Python warnings they would only reach a muted area, or under an
// "error" filter turn a trained model into a failed run.
using pn::PythonWarningsSilenced;

// Shows one "warn" notification per warning of `raised` (a list of Warning instances, or
// None), each text preceded by `subject` (the model's name) and ": ".
inline void show_warnings(const std::string& subject, py::handle raised) {
    if (raised.is_none()) return;
    for (auto w : raised) {
        pn::show(pn::notification(subject + ": " + py::str(w).cast<std::string>(), "warn"));
    }
}

// The warnings a pipeline's last fit raised (its `fit_warnings`), or None when it keeps none.
inline py::object fit_warnings_of(py::handle pipeline) {
    return py::getattr(pipeline, "fit_warnings", py::none());
}

// Python equality of `value` with the text `text` (exact, as `value == text`).
inline bool equals(py::handle value, const char* text) {
    return py::reinterpret_borrow<py::object>(value).equal(py::str(text));
}

}  // namespace vexo::trainboard
