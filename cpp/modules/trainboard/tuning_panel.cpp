/*
 * Drives hyper-parameter tuning from a notebook card and exposes the panel class to Python.
 * show_tuning lists the trained models in a chooser, tune_all_panel redraws its area when a model
 * is chosen, and tuning_basic_panel makes the search controls, whose tuple is handed on by
 * position to the settings card and the tuning section. The steps reach each other through Python
 * attributes of self, so a subclass can replace one, and they share state such as tuning_name and
 * experiment the same way. tune_family decides from the estimator's class which search space a
 * model gets.
 */
#include "trainboard.hpp"

namespace vexo::trainboard {

// Classifies by the exact Python class name, which needs no import of the model libraries; a
// subclass with another name therefore falls through to TuneFamily::none. Throws KeyError when the
// model is not in custom_model_dict, so the "Select Model" entry has to be filtered out first, as
// tune_setting_panel does.
TuneFamily tune_family(py::handle experiment, py::handle model) {
    py::object models = experiment.attr("custom_model_dict");
    // A model removed since the chooser was built is named, not a bare KeyError.
    if (!models.contains(model)) {
        throw py::key_error("The model " + py::repr(model).cast<std::string>() +
                            " is no longer among the trained models.");
    }
    py::object estimator = models[model]["pipeline"].attr("estimator");
    const std::string cls = py::type::of(estimator).attr("__name__").cast<std::string>();
    if (cls == "GAMINetRegressor" || cls == "GAMINetClassifier") return TuneFamily::gaminet;
    if (cls == "ExplainableBoostingRegressor" || cls == "ExplainableBoostingClassifier") {
        return TuneFamily::ebm;
    }
    if (cls == "ReluDNNRegressor" || cls == "ReluDNNClassifier") return TuneFamily::reludnn;
    return TuneFamily::none;
}

// Returns the Output at once and fills it later: the lambda holds its own references to self and
// to the area, so both live as long as the callback does. Choosing "Select Model" leaves the area
// as it was.
py::object tune_all_panel(py::object self, py::object model_drop) {
    py::object tuning_panel_output = w("Output")();
    auto display_content = [self, tuning_panel_output](py::object model) {
        if (model.equal(py::str("Select Model"))) return;
        // A card that cannot be built says why in the card instead of leaving the old one. The
        // old card is cleared (and its widgets closed) before the new one is built in the area.
        pn::guarded(
            tuning_panel_output,
            [&] {
            // The order matters: the two later steps take the widgets made here, and the settings
            // step sets tuning_name, which must exist before a register row is built for the
            // model. basic[3], basic[4] and basic[5] are the method, metric and trials controls;
            // basic[6] is the whole form around them.
            py::tuple basic = self.attr("tuning_basic_panel")();
            py::object settings = self.attr("tune_setting_panel")(model, basic[6]);
            py::tuple section =
                self.attr("tune_register_panel")(model, basic[3], basic[4], basic[5]);
            py::object vx = name("VxWidget");
            py::object first_divider = vx.attr("divider")();
            py::object board = w("Box")(
                pn::children({section[0], section[4]}),
                "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column",
                                         "width"_a = "50%"));
            py::object second_divider = vx.attr("divider")();
            py::object heading = w("HTML")("<h4>Register Tuned model:</h4>");
            py::object tuning_all = w("Box")(
                pn::children({first_divider, settings, section[1], board, second_divider, heading,
                              section[2], section[3]}),
                "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column",
                                         "width"_a = "100%"));
            pn::show(tuning_all);
            },
            true);
    };
    // The lambda gets its arguments as one dict keyed by parameter name, so the name "model" has
    // to agree in three places: the binding here, the a["model"] lookup and the keyword of the
    // interactive call.
    py::object callback = pn::named_callback("ModelTuningPanel.display_content",
                                             "vexo.dashboard.trainboard", {{"model", model_drop}},
                                             [display_content](const py::dict& a) {
                                                 display_content(a["model"]);
                                             });
    pn::drop_callbacks_when_closed(model_drop);
    name("widgets").attr("interactive")(callback, "model"_a = model_drop);
    return tuning_panel_output;
}

// The option list is a snapshot of the model names at this moment. A model trained later is
// missing until show runs again, and one removed later can still be picked, which is the case
// tune_family answers with its KeyError.
void show_tuning(py::object self) {
    py::list options;
    options.append("Select Model");
    for (auto key : self.attr("experiment").attr("custom_model_dict")) options.append(key);
    py::object model_drop = pn::make(
        "Dropdown", py::dict("options"_a = options, "value"_a = "Select Model",
                             "description"_a = "Select Model:", "disabled"_a = false,
                             "style"_a = initial_style(),
                             "layout"_a = w("Layout")("width"_a = "45%")));
    py::object area = self.attr("tune_all_panel")(model_drop);
    const bool colab = equals(self.attr("platform"), "colab");
    py::object card = w("Box")(
        pn::children({model_drop, area}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column",
                                 "width"_a = colab ? "50%" : "100%"));
    card.attr("add_class")("card");
    name("display")(card);
}

// Starts the controls on working defaults: Random_Search, the first metric and 10 trials. The
// first entry of both choosers is a placeholder that stays selectable, so a value read later may
// be "Select Method" or "Select Metrics".
py::tuple tuning_basic_panel(py::object self) {
    py::object method_label = w("HTML")("Select Method:");
    py::object metrics_label = w("HTML")("Select Metric:");
    py::object iter_label = w("HTML")("No. of Trails:");
    auto width = [] { return w("Layout")("width"_a = "98%"); };
    py::object tuning_method = pn::make(
        "Dropdown", py::dict("options"_a = py::make_tuple("Select Method", "TPE", "Random_Search"),
                             "value"_a = "Random_Search", "disabled"_a = false,
                             "style"_a = initial_style(), "layout"_a = width()));
    // The metric names are the keys of scoring, in its order. With the keys "MSE" and "MAE" the
    // options become "Select Metrics", "MSE", "MAE" and the start value is "MSE". The check for an
    // empty list has to precede metrics[0], which would otherwise fail with an index error.
    py::list metrics(self.attr("DataSet").attr("scoring").attr("keys")());
    if (metrics.empty()) throw py::value_error("The data set names no metric (empty scoring).");
    py::list options;
    options.append("Select Metrics");
    for (auto m : metrics) options.append(m);
    py::object tuning_metrics =
        pn::make("Dropdown", py::dict("options"_a = options, "value"_a = metrics[0],
                                      "disabled"_a = false, "style"_a = initial_style(),
                                      "layout"_a = width()));
    py::object tuning_iter =
        pn::make("BoundedIntText", py::dict("value"_a = 10, "min"_a = 1, "max"_a = 50,
                                            "step"_a = 1, "disabled"_a = false,
                                            "style"_a = initial_style(), "layout"_a = width()));
    py::object hpo_labels = w("Box")(
        pn::children({method_label, metrics_label, iter_label}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column", "width"_a = "30%"));
    py::object hpo_inputs = w("Box")(
        pn::children({tuning_method, tuning_metrics, pn::with_note(tuning_iter)}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column", "width"_a = "70%"));
    py::object hpo_form = w("HBox")(pn::children({hpo_labels, hpo_inputs}));
    hpo_form.attr("add_class")("inner-card");
    py::object hpo_widget = w("VBox")(pn::children({w("HTML")("<h4>HPO Schema:</h4>"), hpo_form}),
                                      "layout"_a = w("Layout")("width"_a = "48%"));
    // Callers index this tuple: tune_all_panel reads positions 3 to 6, so a new item belongs at
    // the end.
    return py::make_tuple(method_label, metrics_label, iter_label, tuning_method, tuning_metrics,
                          tuning_iter, hpo_widget);
}

void register_model_tuning_panel(py::module_& m) {
    // dynamic_attr gives instances a __dict__; without it the assignments to self in the
    // constructor and in the panel steps would raise AttributeError.
    py::class_<ModelTuningPanel> cls(
        m, "ModelTuningPanel", py::dynamic_attr(),
        "Notebook panel that tunes the hyper-parameters of a trained boosting, GAMINet or ReLU "
        "network model of an experiment by random or TPE search and registers a refit of a "
        "chosen trial.");
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object platform, py::object experiment,
           py::object dataset) {
            // The C++ object is constructed in the instance first, and the three inputs then go on
            // as ordinary attributes. They are not checked here, so a None surfaces only when a
            // step uses it.
            py::handle self = vexo::bind::construct<ModelTuningPanel>(v_h);
            self.attr("experiment") = experiment;
            self.attr("DataSet") = dataset;
            self.attr("platform") = platform;
        },
        vexo::bind::constructor(), py::arg("platform") = py::none(),
        py::arg("experiment") = py::none(), py::arg("DataSet") = py::none(),
        "Stores the panel's inputs; shows nothing.\n\n"
        "Parameters\n----------\n"
        "platform : str, default None\n    'colab' narrows the entry card.\n"
        "experiment : Experiment, default None\n    The experiment whose trained models are tuned.\n"
        "DataSet : DataSet, default None\n    The data set; its `scoring` names the metrics.");
    cls.def("register_panel", &tuned_register_row, py::arg("cap_out"), py::arg("tuned_params_all"),
            py::arg("initial_index"), py::arg("model"),
            "Builds the tuned-model register row (trial index, name, Register) that refits "
            "`model` with the chosen parameter set of `tuned_params_all` and registers it; "
            "messages go to `cap_out`, the refit's fit warnings with them. Returns the row.");
    cls.def("tuning_basic_panel", &tuning_basic_panel,
            "Builds the \"HPO Schema:\" form. Returns (method label, metric label, trials label, "
            "method chooser, metric chooser, trials field, form).");
    cls.def("tune_register_panel", &tune_register_panel, py::arg("model"),
            py::arg("tuning_method"), py::arg("tuning_metrics"), py::arg("tuning_iter"),
            "Builds the tuning section of `model`: the RUN button (absent for a model that is not "
            "tunable) and the areas of its leaderboard and messages (what the trials warned "
            "beside \"Model Tuning Done\"). Returns (leaderboard, RUN "
            "area, register row area, register messages, tuning messages).");
    cls.def("tune_setting_panel", &tune_setting_panel, py::arg("model"), py::arg("hpo_widget"),
            "Sets `tuning_name` to `model` + '_tuned' and builds the model's search-space form "
            "beside `hpo_widget`. Returns the Output that shows them (a notice for a model that "
            "is not tunable), or None for 'Select Model'.");
    cls.def("tune_all_panel", &tune_all_panel, py::arg("model_drop"),
            "Binds the model chooser `model_drop`; every choice fills the returned Output with "
            "that model's tuning column.");
    cls.def("show", &show_tuning, "Displays the entry card: a model chooser above the tuning area.");
}

}  // namespace vexo::trainboard
