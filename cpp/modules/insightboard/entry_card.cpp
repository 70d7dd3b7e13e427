// The entry card with its model chooser, and the all-tabs view with its progress row.
#include "insightboard.hpp"

#include <string>
#include <vector>

namespace vexo::insightboard {

namespace {

using vexo::panels::CurrentOutput;
using vexo::panels::make;

// Class names the chooser accepts, matched as exact text. A model class renamed elsewhere drops
// out of the chooser until its entry here is changed too.
const char* const kInterpretable[] = {
    "ReluDNNRegressor",         "ReluDNNClassifier",         "ExplainableBoostingClassifier",
    "ExplainableBoostingRegressor", "GAMINetRegressor",     "GAMINetClassifier",
    "GLMRegressor",             "GLMClassifier",             "VxDecisionTreeRegressor",
    "VxDecisionTreeClassifier", "GAMRegressor",              "GAMClassifier"};

// Looks at the object's own type and not at its bases, so a subclass with a name of its own is not
// accepted.
bool interpretable(py::handle estimator) {
    const std::string cls = py::type::of(estimator).attr("__name__").cast<std::string>();
    for (const char* name : kInterpretable) {
        if (cls == name) return true;
    }
    return false;
}

// Replaces what `area` displays with one message. `text` goes in as HTML, so callers pass markup;
// the redirection to `area` lasts as long as `in` is alive.
void status(py::object area, const char* text) {
    CurrentOutput in(std::move(area));
    vexo::panels::clear();
    vexo::panels::show(vexo::panels::html(text));
}

}  // namespace

// Sorts the registered pipelines once, when the card is built, so a model registered later appears
// only after another call. With no interpretable model the chooser holds just its placeholder.
py::object insightboard(py::object self) {
    py::object pipelines = self.attr("experiment").attr("registered_pipeline");
    py::list options;
    // The callback below recognises this exact text as "nothing chosen", and the dropdown starts
    // on it, so the three literals must stay equal.
    options.append("Select Model");
    std::string left_out;
    py::ssize_t n_left = 0, n_registered = 0;
    for (py::handle key : py::list(pipelines.attr("keys")())) {
        ++n_registered;
        if (interpretable(pipelines[key].attr("estimator"))) {
            options.append(key);
        } else {
            // The counter doubles as the separator test: the first name gets no comma, later ones
            // do, giving "a, b" and a count of 2.
            left_out += (n_left++ ? ", " : "") + py::str(key).cast<std::string>();
        }
    }
    // A registered model missing from the chooser is named, in the spacer's place under it.
    py::object gap = margin_top("10px");
    // With 5 registered models and 2 left out, the note reads "3 interpretable of the 5".
    if (n_left > 0) {
        gap = vexo::panels::chooser_note(
            "Lists the " + std::to_string(n_registered - n_left) + " interpretable of the " +
            std::to_string(n_registered) + " registered models; left out: " + left_out +
            " (the explanation panel explains any model).");
    }
    py::object model_select = make(
        "Dropdown", py::dict("options"_a = options, "value"_a = "Select Model",
                             "disabled"_a = false,
                             "style"_a = py::dict("description_width"_a = "initial"),
                             "layout"_a = vexo::panels::layout(py::dict("width"_a = "20%"))));
    py::object shown = vexo::panels::interactive_output(
        "Insightboard.model_interpret_all", kModule, {{"model", model_select}},
        [self](const py::dict& a) {
            py::object model = a["model"];
            if (py::str("Select Model").equal(model)) {
                // The area's own clearing waits for new output; nothing follows here.
                vexo::panels::clear();
                return;
            }
            // Must be set before the panel is built: interpret_all_panel takes no argument and
            // reads the chosen model from here.
            self.attr("model") = model;
            py::object view = self.attr("interpret_all_panel")();
            if (py::str("custom_model").equal(model)) view.attr("add_class")("card-with-tab");
            vexo::panels::show(view);
        });
    return vexo::panels::classed(
        vexo::panels::vbox({model_select, gap, shown}), {"card-with-tab"});
}

// Displays a progress row at once, computes the explanations while it is visible, then returns the
// tabbed view for the caller to show. The row is therefore shown by this method itself and is not
// part of the returned widget.
py::object interpret_all_panel(py::object self) {
    // Two steps are counted: the value goes to 1 after the global panel and to 2 after the local
    // one.
    py::object pro = make("IntProgress", py::dict("min"_a = 0, "max"_a = 2,
                                                  "description"_a = "Interpreting:"));
    pro.attr("value") = 0;
    py::object progress_out = make("Output"), captain_out = make("Output");
    vexo::panels::show(vexo::panels::hbox(
        {progress_out, margin_right("5px"), captain_out},
        py::dict("layout"_a = vexo::panels::layout(py::dict("align_items"_a = "center")))));
    {
        CurrentOutput in(progress_out);
        vexo::panels::show(pro);
    }
    status(captain_out, "<p>Calculating global explainability...</p>");
    // Runs before the panel methods, which also take no arguments and so depend on the state that
    // self holds by then.
    self.attr("experiment").attr("interpret_single")(self.attr("model"));
    renew_insightkit(self);
    py::object global_all = self.attr("global_panel")();
    pro.attr("value") = 1;
    status(captain_out, "<p>Calculating local explainability...</p>");
    const bool relu = class_is(self, {"ReluDNNRegressor", "ReluDNNClassifier"});
    // Other models get an empty widget, so the tab callback has something to capture. It is not
    // displayed for them, because the LLM-Summary option is added under the same class test; keep
    // the two tests alike.
    py::object llm_all = relu ? self.attr("llm_panel")() : vexo::panels::html("");
    py::object local_all = self.attr("local_panel")();
    pro.attr("value") = 2;
    {
        // Both outputs of the row are emptied once the work is done, so neither the bar nor the
        // last message stays above the tabs.
        CurrentOutput in(progress_out);
        vexo::panels::clear();
    }
    {
        CurrentOutput in(captain_out);
        vexo::panels::clear();
    }

    py::list options;
    options.append("Global-Interpretability");
    options.append("Local-Interpretability");
    if (class_is(self, {"ReluDNNRegressor", "ReluDNNClassifier"})) options.append("LLM-Summary");
    py::object toggle_buttons =
        make("ToggleButtons", py::dict("options"_a = options, "description"_a = "",
                                       "disabled"_a = false, "button_style"_a = ""));
    // The tabs are built once; switching only shows the cached widget again.
    py::object inter_out = vexo::panels::interactive_output(
        "Insightboard.show_tab", kModule, {{"toggle", toggle_buttons}},
        [global_all, llm_all, local_all](const py::dict& a) {
            py::object toggle = a["toggle"];
            // The labels are compared as text with the options above, so a label changed in one
            // place only would leave its tab blank.
            if (py::str("Global-Interpretability").equal(toggle)) {
                vexo::panels::show(global_all);
            } else if (py::str("Local-Interpretability").equal(toggle)) {
                vexo::panels::show(local_all);
            } else if (py::str("LLM-Summary").equal(toggle)) {
                vexo::panels::show(llm_all);
            }
        });
    return vexo::panels::classed(
        vexo::panels::vbox({toggle_buttons, margin_top("10px"), inter_out}), {"fix-img"});
}

}  // namespace vexo::insightboard
