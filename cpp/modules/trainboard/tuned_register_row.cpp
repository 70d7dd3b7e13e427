#include "trainboard.hpp"

namespace vexo::trainboard {

namespace {

// Whether the tuned parameter sets hold a trial at `index`: a key of a mapping (the trial ids
// the leaderboard shows), or a position of a list. Searching a list's values for the number
// would accept an index no trial has.
bool has_trial(py::handle trials, py::handle index) {
    if (py::isinstance(trials, vexo::bind::module_name("collections.abc", "Mapping"))) {
        return py::reinterpret_borrow<py::object>(trials).contains(index);
    }
    const auto position = py::reinterpret_borrow<py::object>(index).cast<long long>();
    return position >= 0 && position < static_cast<long long>(py::len(trials));
}

}  // namespace

py::object tuned_register_row(py::object self, py::object cap_out, py::object tuned_params_all,
                              py::object initial_index, py::object model) {
    py::object index_box = pn::make(
        "BoundedIntText", py::dict("value"_a = initial_index, "min"_a = 0, "max"_a = 1000,
                                   "disabled"_a = false, "description"_a = "Select Index:",
                                   "style"_a = initial_style(),
                                   "layout"_a = w("Layout")("width"_a = "28%")));
    py::object name_field = w("Text")(
        "value"_a = self.attr("tuning_name"), "placeholder"_a = "Tuned model name",
        "description"_a = "Tuned model name:", "style"_a = initial_style(), "disabled"_a = false,
        "layout"_a = w("Layout")("width"_a = "40%"));
    auto register_m = [self, cap_out, tuned_params_all, model, index_box,
                       name_field](py::object) {
        py::object experiment = self.attr("experiment");
        if (py::len(tuned_params_all) == 0) {
            pn::say(cap_out, "Please run the tuning first", "info");
            return;
        }
        py::object index = index_box.attr("value");
        if (!has_trial(tuned_params_all, index)) {
            // A refusal leaves the model unregistered: said as an error, as the training
            // panel says a name it refuses.
            pn::say(cap_out, "No tuning trial has the index " + py::str(index).cast<std::string>(),
                    "error");
            return;
        }
        const std::string typed = py::str(name_field.attr("value")).cast<std::string>();
        if (typed.find_first_not_of(" \t") == std::string::npos) {
            pn::say(cap_out, "Please enter a name for the tuned model", "error");
            return;
        }
        // The refit is a new model whichever trial it is: a registered name is taken (by this
        // trial's refit or another model), and a trained model's name would be borne by the refit
        // in the registry and by the trained model in the leaderboard and the training panel.
        const bool registered =
            experiment.attr("registered_model_list").contains(py::str(typed));
        if (registered || experiment.attr("custom_model_dict").contains(py::str(typed))) {
            pn::say(cap_out,
                    std::string(registered ? "A model is already registered as '"
                                           : "A trained model is named '") +
                        typed + "'; enter another name",
                    "error");
            return;
        }
        // The message stays up while the refit works.
        pn::say(cap_out, "Registering '" + typed + "' ...", "info");
        py::object refit = py::none();
        const bool done = quiet_step(cap_out, [&] {
            PythonWarningsSilenced shown_after;
            refit = experiment.attr("refit_tuned")(model, tuned_params_all[index]);
            experiment.attr("register_model")(refit, "name"_a = typed);
        });
        if (!done) return;
        pn::say(cap_out, "Register '" + typed + "' Done", "info");
        // The refit registered with warnings is not announced without them.
        pn::CurrentOutput in(cap_out);
        show_warnings(typed, fit_warnings_of(refit));
    };
    py::object button = w("Button")("description"_a = "Register", "button_style"_a = "danger",
                                    "layout"_a = w("Layout")("width"_a = "20%"));
    button.attr("add_class")("pbtn");
    pn::on_click(button, register_m);
    return w("HBox")(pn::children({pn::with_note(index_box), name_field, button}),
                     "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "row",
                                              "align_items"_a = "center",
                                              "justify_content"_a = "space-between",
                                              "width"_a = "98%"));
}

}  // namespace vexo::trainboard
