#include "trainboard.hpp"

#include <string>
#include <vector>

namespace vexo::trainboard {

namespace {

struct RunAreas {
    py::object leaderboard, reg_leaderboard, cap, progress, reg, reg_cap, mute;
};

// param_render of one typed list; its refusal names the field as the form shows it (the kind's
// display name and the field's label, "ReLU-DNN Layer_sizes: ...") rather than the parameter's
// key.
py::object rendered(py::object self, py::handle key, py::handle label, const std::string& full,
                    const std::string& text, const std::function<py::list()>& feature_names) {
    auto renamed = [&](std::string why) {
        if (why.compare(0, full.size() + 2, full + ": ") == 0) why.erase(0, full.size() + 2);
        py::object shown = self.attr("model_name_list");
        const bool named = py::isinstance<py::dict>(shown) && shown.contains(key);
        const std::string kind = text_of(named ? py::object(shown[key]) : py::str(key));
        return py::value_error(kind + " " + text_of(label) + ": " + why);
    };
    try {
        return param_render(full, text, feature_names);
    } catch (py::value_error& e) {
        throw renamed(e.what());
    } catch (py::index_error& e) {
        throw renamed(e.what());
    }
}

// The merged configuration of every form: model key -> {parameter: value}, one entry for every
// shown parameter. List-valued texts are parsed; the feature lists are looked up only for a
// ticked kind with text in them (an unticked kind has them as empty lists: its features are not
// read for a model that is not trained).
py::dict merged_configuration(py::object self, py::object tunesheet_dict,
                              const py::list& ticked) {
    py::object experiment = self.attr("experiment");
    auto feature_names = [experiment]() {
        return py::list(
            experiment.attr("model_dict")["gaminet"]["pipeline"].attr("get_feature_names")());
    };
    py::dict cfg;
    for (auto item : self.attr("config_compare").attr("items")()) {
        py::object key = item.cast<py::tuple>()[0];
        const std::string k = text_of(key);
        const bool is_ticked = ticked.contains(key);
        py::dict params;
        for (auto p : item.cast<py::tuple>()[1].attr("items")()) {
            py::object param = p.cast<py::tuple>()[0];
            py::object value = tunesheet_dict[key][p.cast<py::tuple>()[1]].attr("value");
            const std::string pname = text_of(param);
            if (!is_converted(k, pname)) {
                params[param] = value;
                continue;
            }
            const bool feature_list = pname == "mono_increasing_list" || pname == "mono_decreasing_list";
            if (feature_list && !is_ticked) {
                params[param] = py::list();
                continue;
            }
            params[param] = rendered(self, key, p.cast<py::tuple>()[1], k + "_" + pname,
                                     text_of(value), feature_names);
        }
        cfg[key] = params;
    }
    return cfg;
}

// The first of name, name_v2 ... name_v19 that is neither a trained model's name nor a
// registered one; empty when all are taken. A registered name (a tuned refit's, or one whose
// trained entry was removed) would put a new model beside the registered one under one name:
// the leaderboard would show the new one and its Register would find the name taken.
std::string free_name(py::object experiment, const std::string& typed) {
    auto taken = [&](const std::string& n) {
        py::str key(n);
        return experiment.attr("custom_model_dict").contains(key) ||
               experiment.attr("registered_pipeline").contains(key);
    };
    if (!taken(typed)) return typed;
    for (int n = 2; n <= 19; ++n) {
        std::string candidate = typed + "_v" + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
    return "";
}

// Replaces the register row with one offering the trained models. The row is built inside its
// area, so the next replacement closes it with everything its callbacks hold.
void show_register_row(py::object self, const RunAreas& out, py::object metric) {
    pn::CurrentOutput in(out.reg);
    pn::clear();
    pn::show(self.attr("register_panel")(out.reg_cap, out.reg_leaderboard, metric));
}

struct Message {
    std::string text;
    const char* signal;
};

// The fit warnings of every model the leaderboard lists (each run model of the experiment, in
// its order), "name: text", so a model is never ranked without them in view.
void show_models_warnings(py::object experiment) {
    for (auto item : experiment.attr("custom_model_dict").attr("items")()) {
        py::tuple entry = item.cast<py::tuple>();
        py::object pipeline = py::object(entry[1])["pipeline"];
        py::object status = py::getattr(pipeline, "status", py::none());
        if (status.is_none() || equals(status, "prepared")) continue;
        show_warnings(text_of(entry[0]), fit_warnings_of(pipeline));
    }
}

// The closing message of a run: plain "Model Training Done" only when every ticked kind trained
// without a warning; otherwise the counts, pointing at the warnings under the leaderboard.
Message closing_message(py::ssize_t n_trained, py::ssize_t n_warned, py::ssize_t n_failed) {
    if (n_failed == 0 && n_warned == 0) return {"Model Training Done", "info"};
    std::string text = "Model Training Done: " + std::to_string(n_trained) + " trained";
    if (n_warned > 0) {
        text += " (" + std::to_string(n_warned) + " with warnings, shown under the leaderboard)";
    }
    if (n_failed > 0) text += ", " + std::to_string(n_failed) + " failed";
    return {text, "warn"};
}

void train_data_f(py::object self, py::object train_metrics, py::object model_to_train,
                  py::object tunesheet_dict, py::object model_tuning_name_dict,
                  const RunAreas& out) {
    {
        pn::CurrentOutput in(out.cap);
        pn::clear();
    }
    py::object experiment = self.attr("experiment");
    py::list ticked;
    for (auto key : self.attr("model_lis")) {
        if (model_to_train[key]["check"].attr("value").cast<bool>()) ticked.append(key);
    }
    if (ticked.empty()) {
        pn::say(out.cap, "Please select a model", "info");
        return;
    }

    // Made in its area, so clearing the area closes them. The text beside the bar says how far
    // the run is and, while a fit holds the kernel, how long it has run.
    py::object bar, status;
    {
        pn::CurrentOutput in(out.progress);
        pn::clear();
        bar = w("IntProgress")("min"_a = 0, "max"_a = ticked.size(), "description"_a = "",
                               "style"_a = initial_style());
        bar.attr("add_class")("progress-train");
        status = w("Label")("value"_a = "");
        status.attr("add_class")("progress-text");
        pn::show(w("HBox")(pn::children({bar, status}),
                           "layout"_a = w("Layout")("align_items"_a = "center")));
    }
    int count = 0;
    bar.attr("value") = count;

    // Everything before training either succeeds as a whole or leaves the experiment's model
    // list and parameter table as they were, with the reason shown.
    py::object old_model_list = experiment.attr("model_list");
    py::object old_tunesheet = experiment.attr("tunesheet");
    py::dict prepared;
    py::dict name_config;
    bool ready = pn::guarded(out.cap, [&] {
        py::dict cfg = merged_configuration(self, tunesheet_dict, ticked);
        for (auto key : model_tuning_name_dict) {
            name_config[key] = model_tuning_name_dict[key].attr("value");
        }
        for (auto key : ticked) {
            if (!name_config.contains(key)) {
                throw py::value_error("No name field for the model " + text_of(py::repr(key)) + ".");
            }
            std::string typed = text_of(name_config[key]);
            if (typed.find_first_not_of(" \t") == std::string::npos) {
                throw py::value_error("Please enter a model name for " +
                                      text_of(self.attr("model_name_list")[key]) + ".");
            }
            // The choosers' placeholder: a model of that name could never be chosen.
            if (typed == kPlaceholder) {
                throw py::value_error("\"" + std::string(kPlaceholder) +
                                      "\" is what the choosers show before a choice, not a "
                                      "model name; enter another name for " +
                                      text_of(self.attr("model_name_list")[key]) + ".");
            }
        }
        py::object tunesheet = experiment.attr("tunesheet_setting")(cfg);
        experiment.attr("model_list") = py::list(ticked);
        experiment.attr("tunesheet") = tunesheet;
        prepared = py::dict(experiment.attr("model_prepare")());
    });
    if (!ready) {
        experiment.attr("model_list") = old_model_list;
        experiment.attr("tunesheet") = old_tunesheet;
        pn::CurrentOutput in(out.progress);
        pn::clear();
        return;
    }
    self.attr("model_name_config") = name_config;

    std::vector<Message> messages;
    std::vector<std::string> to_train;
    for (auto key : ticked) {
        if (!prepared.contains(key)) continue;
        std::string typed = text_of(name_config[key]);
        std::string stored = free_name(experiment, typed);
        if (stored.empty()) {
            messages.push_back({"No free name for " + typed + ": " + typed + " and " + typed +
                                    "_v2 to " + typed + "_v19 are all taken; it was not trained.",
                                "warn"});
            continue;
        }
        experiment.attr("custom_model_dict")[py::str(stored)] = prepared[key];
        to_train.push_back(stored);
    }

    const py::ssize_t n_ticked = static_cast<py::ssize_t>(ticked.size());
    const std::string n_models = std::to_string(to_train.size());
    bar.attr("max") = to_train.size();
    int n_trained = 0;
    int n_warned = 0;
    py::object vx = name("VxWidget");
    for (const auto& stored : to_train) {
        ++count;
        bar.attr("description") = "Training " + stored + ":";
        py::object models = experiment.attr("custom_model_dict");
        py::object pipeline = models[py::str(stored)]["pipeline"];
        std::string failure;
        py::object run_status = py::none();
        try {
            const std::string position = "model " + std::to_string(count) + " of " + n_models;
            pn::Ticker ticker(status, [position](long seconds) {
                return position + ", " + pn::elapsed_text(seconds);
            });
            pn::CurrentOutput in(out.mute);
            PythonWarningsSilenced shown_below;
            run_status = experiment.attr("singlerun")(stored);
        } catch (py::error_already_set& e) {
            failure = pn::failure_text(e);
        }
        // The experiment records a failed training in the status ("failed: ValueError: ...")
        // instead of raising; the message says "failed" once.
        if (failure.empty() && !pipeline.attr("is_trained").cast<bool>()) {
            failure = text_of(py::isinstance<py::str>(run_status) ? run_status
                                                                  : pipeline.attr("status"));
            const std::string prefix = "failed: ";
            if (failure.compare(0, prefix.size(), prefix) == 0) failure.erase(0, prefix.size());
        }
        if (failure.empty()) {
            ++n_trained;
            py::object raised = fit_warnings_of(pipeline);
            if (!raised.is_none() && py::len(raised) > 0) ++n_warned;
        } else {
            // An untrained model is offered neither for registration nor for tuning.
            if (models.contains(py::str(stored))) models.attr("pop")(py::str(stored));
            messages.push_back({"Training " + stored + " failed: " + failure, "error"});
        }
        pn::guarded(out.leaderboard, [&] {
            py::object board;
            {
                pn::CurrentOutput mute(out.mute);
                board = experiment.attr("get_leaderboard")(train_metrics.attr("value"));
            }
            pn::clear();
            pn::show(w("VBox")(pn::children(
                {vx.attr("divider")(),
                 w("HTML")("<h4 style='margin-top: 0px;margin-bottom: 0px;'>Leaderboard</h4>")})));
            if (count == static_cast<int>(to_train.size()) && py::len(board) > 0) {
                pn::show(vx.attr("table")(board, "hightlight_row"_a = 1));
            } else {
                pn::show(vx.attr("table")(board));
            }
            // What every model of the experiment is to be read with (levels only the test rows
            // have, ...), under the board, and then what each model's own fit warned.
            for (auto note : experiment.attr("notes")) pn::show(pn::notification(text_of(note), "warn"));
            show_models_warnings(experiment);
        });
        bar.attr("value") = count;
    }

    {
        pn::CurrentOutput in(out.cap);
        pn::clear();
        for (const auto& m : messages) pn::show(pn::notification(m.text, m.signal));
        // A run where any ticked kind was not trained, or trained with warnings, does not read
        // as a plain success.
        const Message closing = closing_message(n_trained, n_warned, n_ticked - n_trained);
        pn::show(pn::notification(closing.text, closing.signal));
    }
    {
        pn::CurrentOutput in(out.progress);
        pn::clear();
    }
    // Whatever the quiet steps made is not shown anywhere.
    pn::close_content(out.mute);
    show_register_row(self, out, train_metrics.attr("value"));
}

}  // namespace

py::tuple train_register_panel(py::object self, py::object model_to_train,
                               py::object tunesheet_dict, py::object model_tuning_name_dict) {
    RunAreas out{w("Output")(), w("Output")(), w("Output")(), w("Output")(),
                 w("Output")(), w("Output")(), w("Output")()};
    py::list metrics(self.attr("DataSet").attr("scoring").attr("keys")());
    if (metrics.empty()) throw py::value_error("The data set names no metric (empty scoring).");
    py::object train_metrics = pn::make(
        "Dropdown", py::dict("options"_a = metrics, "value"_a = metrics[0],
                             "description"_a = "Rank Metric:", "disabled"_a = false,
                             "style"_a = initial_style(),
                             "layout"_a = w("Layout")("width"_a = "55%")));
    show_register_row(self, out, train_metrics.attr("value"));
    py::object run = w("Button")("description"_a = "RUN", "button_style"_a = "danger",
                                 "layout"_a = w("Layout")("width"_a = "40%"));
    run.attr("add_class")("pbtn");
    pn::on_click(run, [self, train_metrics, model_to_train, tunesheet_dict, model_tuning_name_dict,
                       out](py::object) {
        train_data_f(self, train_metrics, model_to_train, tunesheet_dict, model_tuning_name_dict,
                     out);
    });
    py::object run_row = w("HBox")(
        pn::children({train_metrics, run}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "row",
                                 "align_items"_a = "center",
                                 "justify_content"_a = "space-between", "width"_a = "100%"));
    py::object train_but = w("Output")();
    {
        pn::CurrentOutput in(train_but);
        pn::show(run_row);
    }
    return py::make_tuple(train_but, out.reg, out.reg_cap, out.cap, out.leaderboard,
                          out.reg_leaderboard, out.progress);
}

}  // namespace vexo::trainboard
