/*
 * Builds the run controls of one tuning card and carries out its search. tune_register_panel
 * creates the output areas, captures the card's search fields and attaches tune_data_f to the RUN
 * button. On a click the fields are read into a search space, the experiment's tune_all runs with
 * it, and the results fill the leaderboard area and a new register row. The panel instance carries
 * config_space and tuned_params_all from one step to the next, while the captured fields and areas
 * belong to this card alone.
 */
#include "trainboard.hpp"

#include <string>

namespace vexo::trainboard {

namespace {

// The search-space controls of one card, captured when the card is built so that its RUN reads
// its own fields even after a newer card replaced the panel's attributes.
struct SearchFields {
    // Tells which of the objects below are set. The others stay null and must not be read: up and
    // down are filled for every family but none, the two subnet fields for gaminet only, and
    // layer_size for reludnn only.
    TuneFamily family = TuneFamily::none;
    py::object up, down, subnet_main, subnet_interaction, layer_size;
};

// Copies references to the controls, not their values, so what the user types after the card is
// built is still seen at RUN. It has to be called while the panel's attributes still belong to
// this card.
SearchFields fields_of(py::object self, TuneFamily family) {
    SearchFields f;
    f.family = family;
    if (family == TuneFamily::none) return f;
    f.up = self.attr("model_up_config");
    f.down = self.attr("model_down_config");
    if (family == TuneFamily::gaminet) {
        f.subnet_main = self.attr("subnet_main_config");
        f.subnet_interaction = self.attr("subnet_interaction_config");
    } else if (family == TuneFamily::reludnn) {
        f.layer_size = self.attr("layer_size_config");
    }
    return f;
}

// One entry of the search space: record("integer", "Mapping", [1, 2]) gives {"Type": "integer",
// "Mapping": [1, 2]}.
py::dict record(const char* type, const char* key, py::object values) {
    py::dict r;
    r["Type"] = type;
    r[key] = values;
    return r;
}

// The search space of the card's fields; a malformed field raises ValueError naming it.
py::dict search_space(const SearchFields& f) {
    // The same key finds the Min and the Max control. The family none cannot arrive here, since
    // tune_register_panel returns before it attaches a RUN button for it.
    const char* param = f.family == TuneFamily::reludnn ? "L1_regularization" : "n_interactions";
    py::object lo = f.down[param].attr("value");
    py::object hi = f.up[param].attr("value");
    // Equal bounds pass and leave a single value to try; only Min above Max is refused.
    if (lo.attr("__gt__")(hi).cast<bool>()) {
        throw py::value_error(std::string(param) + ": Min (" + text_of(lo) +
                              ") must not exceed Max (" + text_of(hi) + ").");
    }
    py::dict space;
    if (f.family == TuneFamily::reludnn) {
        py::list layers = candidates("Layer_sizes", text_of(f.layer_size.attr("value")));
        py::list bounds;
        bounds.append(lo);
        bounds.append(hi);
        py::dict l1 = record("continuous", "Range", bounds);
        // An identity function: a value passed through the wrapper comes back unchanged, on the
        // scale the bounds were typed in.
        l1["Wrapper"] = py::cpp_function([](py::object x) { return x; }, py::arg("x"));
        space["l1_reg"] = l1;
        space["hidden_layer_sizes"] = record("categorical", "Mapping", layers);
        return space;
    }
    // Python's range leaves out its end, so one is added to keep Max among the candidates: Min 2
    // and Max 5 give [2, 3, 4, 5]. The check above keeps the list from being empty.
    py::list mapping(vexo::bind::lib("builtins").attr("range")(lo, hi.attr("__add__")(1)));
    if (f.family == TuneFamily::gaminet) {
        // The first argument is the field name used in a refusal, while the keys of space below
        // are the parameter names handed to tune_all.
        py::list main = candidates("Subnet1_size", text_of(f.subnet_main.attr("value")));
        py::list inter = candidates("Subnet2_size", text_of(f.subnet_interaction.attr("value")));
        space["interact_num"] = record("integer", "Mapping", mapping);
        space["subnet_size_main_effect"] = record("categorical", "Mapping", main);
        space["subnet_size_interaction"] = record("categorical", "Mapping", inter);
        return space;
    }
    // Only ebm is left at this point; it takes the same integer list as gaminet under another key.
    space["interactions"] = record("integer", "Mapping", mapping);
    return space;
}

// The areas a run writes to. Copies of this struct refer to the same widgets, so the click handler
// writes into the ones returned to the caller.
struct Section {
    py::object tune_out, register_widget_out, register_result_out, cap_out;
};

// The leaderboard and register areas are cleared only after the search has succeeded, so a refused
// or failed run leaves the previous results in view.
void tune_data_f(py::object self, py::object model, py::object tuning_method,
                 py::object tuning_metrics, py::object tuning_iter, const SearchFields& fields,
                 const Section& s) {
    // A refusal left by an earlier Register click belongs to the run it was about.
    {
        pn::CurrentOutput in(s.register_result_out);
        pn::clear();
    }
    if (equals(tuning_method.attr("value"), "Select Method")) {
        pn::say(s.cap_out, "Please select a tuning method", "warn");
        return;
    }
    if (equals(tuning_metrics.attr("value"), "Select Metrics")) {
        pn::say(s.cap_out, "Please select a metric", "warn");
        return;
    }
    // The search runs outside the message area, whose "Model Tuning ..." says how many trials
    // are done out of those asked for, the best score so far and the time it has run.
    py::object message;
    {
        pn::CurrentOutput in(s.cap_out);
        pn::clear();
        // Kept in a variable because the ticker below rewrites this notification in place while
        // the search runs.
        message = pn::notification("Model Tuning ...", "info");
        pn::show(message);
    }
    const std::string metric = text_of(tuning_metrics.attr("value"));
    const std::string asked = text_of(tuning_iter.attr("value"));
    py::object board;
    // The search space is built inside the step too, so a malformed field ends up as an error
    // notification in cap_out just as a failed search does.
    const bool tuned = quiet_step(s.cap_out, [&] {
        py::dict space = search_space(fields);
        self.attr("config_space") = space;
        // Stopped when the search ends or fails, before its message is replaced.
        std::string done = "0 of " + asked + " trials done";
        // The ticker and the trial callback hold references to locals of this body. done is
        // declared before the ticker and so outlives it, and the callback must not be called once
        // tune_all has returned.
        pn::Ticker ticker(message, [&done](long seconds) {
            return pn::notification_markup("Model Tuning ... " + done + ", " +
                                           pn::elapsed_text(seconds));
        });
        // Called by the search as each trial ends (on this thread).
        py::cpp_function trial_ended(
            [&done, &ticker, &metric](py::object n_done, py::object n_trials,
                                      py::object /*score*/, py::object best) {
                done = text_of(n_done) + " of " + text_of(n_trials) + " trials done";
                // A best score that is NaN or infinite is left out. Otherwise four significant
                // digits are shown: 0.87123 for a metric AUC reads "3 of 20 trials done, best AUC
                // so far 0.8712".
                if (py::bool_(vexo::bind::module_name("math", "isfinite")(best))) {
                    done += ", best " + metric + " so far " +
                            py::str("{:.4g}").attr("format")(best).cast<std::string>();
                }
                ticker.refresh();
            },
            py::arg("done"), py::arg("n_trials"), py::arg("score"), py::arg("best"));
        PythonWarningsSilenced shown_after;
        py::object result = self.attr("experiment").attr("tune_all")(
            "model_name"_a = model, "tune_iteration"_a = tuning_iter.attr("value"),
            "search_algorithm"_a = tuning_method.attr("value"),
            "config_space"_a = self.attr("config_space"),
            "scoring_metric"_a = tuning_metrics.attr("value"), "callback"_a = trial_ended);
        // Checked before unpacking, so a result of another shape is reported with its repr and
        // tuned_params_all keeps its earlier value.
        if (!py::isinstance<py::tuple>(result) || py::len(result) != 2) {
            throw py::value_error("tune_all must return (leaderboard, tuned parameter sets), got " +
                                  py::repr(result).cast<std::string>());
        }
        board = result[py::int_(0)];
        self.attr("tuned_params_all") = result[py::int_(1)];
    });
    // board is still null after a failure, so nothing below may run; quiet_step has already shown
    // the reason.
    if (!tuned) return;
    {
        pn::CurrentOutput in(s.tune_out);
        pn::clear();
        py::object vx = name("VxWidget");
        pn::show(w("VBox")(pn::children(
            {vx.attr("divider")(),
             w("HTML")("<h4 style='margin-top: 5px;margin-bottom: 0px;'>Leaderboard</h4>")})));
        pn::show(vx.attr("table")(board, "hightlight_row"_a = 1));
    }
    pn::say(s.cap_out, "Model Tuning Done", "info");
    {
        // What the trials warned, said once for the search, beside its closing message.
        py::object said = self.attr("experiment").attr("tune_warnings");
        // The warnings are added without clearing, which is why they come after the closing
        // message. A model with no entry adds nothing.
        if (said.contains(model)) {
            pn::CurrentOutput in(s.cap_out);
            show_warnings(text_of(model), said[model]);
        }
    }
    // This is the index label of the first row, not its position: a board indexed 7, 2, 5 gives 7.
    // An empty board falls back to 0.
    py::object first = py::len(board) > 0 ? board.attr("index")[py::int_(0)] : py::object(py::int_(0));
    // Built inside its area, so the next run's row closes this one.
    pn::CurrentOutput in(s.register_widget_out);
    pn::clear();
    pn::show(self.attr("register_panel")(s.register_result_out, self.attr("tuned_params_all"),
                                         first, model));
}

}  // namespace

// Returns the same five areas in the same order for every model, so callers can unpack the result
// without knowing the family.
py::tuple tune_register_panel(py::object self, py::object model, py::object tuning_method,
                              py::object tuning_metrics, py::object tuning_iter) {
    Section s{w("Output")(), w("Output")(), w("Output")(), w("Output")()};
    {
        pn::CurrentOutput in(s.register_widget_out);
        pn::clear();
        // Before any run the row is built with no parameter sets and index 0; a successful search
        // replaces it.
        pn::show(self.attr("register_panel")(s.register_result_out, py::dict(), 0, model));
    }
    py::object train_out = w("Output")();
    const TuneFamily family = tune_family(self.attr("experiment"), model);
    // Without a tunable family the run area stays empty: there is no button, and tune_data_f is
    // never reached.
    if (family == TuneFamily::none) return py::make_tuple(s.tune_out, train_out,
                                                          s.register_widget_out,
                                                          s.register_result_out, s.cap_out);
    SearchFields fields = fields_of(self, family);
    py::object run = w("Button")("description"_a = "RUN", "button_style"_a = "danger",
                                 "layout"_a = w("Layout")("width"_a = "48%"));
    run.attr("add_class")("pbtn");
    // Everything is captured by value, which keeps the widgets and the panel alive for as long as
    // the handler exists.
    pn::on_click(run, [self, model, tuning_method, tuning_metrics, tuning_iter, fields,
                       s](py::object) {
        tune_data_f(self, model, tuning_method, tuning_metrics, tuning_iter, fields, s);
    });
    py::object box = w("Box")(
        pn::children({name("VxWidget").attr("margin_top")("20px"), run}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column",
                                 "justify_content"_a = "space-between", "width"_a = "40%"));
    {
        pn::CurrentOutput in(train_out);
        pn::show(box);
    }
    return py::make_tuple(s.tune_out, train_out, s.register_widget_out, s.register_result_out,
                          s.cap_out);
}

}  // namespace vexo::trainboard
