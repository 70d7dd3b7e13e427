/*
 * Builds the row that registers a trained model: a dropdown of model names and a Register button.
 * A click checks the choice, refuses names already in the registry, and otherwise registers the
 * pipeline through the experiment and redraws the registered-model table. Messages go to cap_out
 * and the table to d_out. The dropdown is filled once, when the row is built, whereas the handler
 * reads the experiment afresh on each click.
 */
#include "trainboard.hpp"

namespace vexo::trainboard {

py::object train_register_row(py::object self, py::object cap_out, py::object d_out,
                              py::object metric) {
    py::object experiment = self.attr("experiment");
    py::list options;
    // The same text is the first option, the initial value and the handler's test for no choice
    // made, so the three must stay identical.
    options.append("Select Model");
    for (auto key : experiment.attr("custom_model_dict")) options.append(key);
    py::object reg_feature = pn::make(
        "Dropdown", py::dict("options"_a = options, "value"_a = "Select Model",
                             "description"_a = "Model Name:", "disabled"_a = false,
                             "style"_a = initial_style(),
                             "layout"_a = w("Layout")("width"_a = "55%")));
    // Captures by value, because the handler runs long after this function and its arguments are
    // gone.
    auto register_m = [self, cap_out, d_out, metric, reg_feature](py::object /*b*/) {
        py::object experiment = self.attr("experiment");
        py::object chosen = reg_feature.attr("value");
        if (chosen.equal(py::str("Select Model"))) {
            pn::say(cap_out, "Please select a model to register", "info");
            return;
        }
        // The registered model of that name may be another one (a tuned refit registered under
        // it, say): registering would replace it, and "already registered" would not be true.
        py::object registry = experiment.attr("registered_pipeline");
        if (registry.contains(chosen)) {
            py::object models = experiment.attr("custom_model_dict");
            // Compares identity, not equality: only the very pipeline object held by the trained
            // model counts as already registered.
            const bool same = models.contains(chosen) &&
                              registry[chosen].is(models[chosen]["pipeline"]);
            if (same) {
                pn::say(cap_out, "The model is already registered", "warn");
            } else {
                pn::say(cap_out,
                        "Another model is registered as " + text_of(chosen) +
                            "; this one was not registered, so as not to replace it",
                        "error");
            }
            return;
        }
        // A model gone since the row was built, or one the experiment refuses (untrained), is
        // reported in the message area instead of failing silently in the widget layer.
        bool registered = pn::guarded(
            cap_out,
            [&] {
                // Looked up again because the list in the dropdown may be out of date by the time
                // of the click.
                py::object models = experiment.attr("custom_model_dict");
                if (!models.contains(chosen)) {
                    throw py::key_error("The model " + py::repr(chosen).cast<std::string>() +
                                        " is no longer among the trained models.");
                }
                experiment.attr("register_model")(models[chosen]["pipeline"], "name"_a = chosen);
            },
            true);
        // After a failure, neither the "Done" message nor the table refresh may follow.
        if (!registered) return;
        pn::say(cap_out, "Register " + py::str(chosen).cast<std::string>() + " Done", "info");
        // From here to the end of the handler, clearing and showing apply to d_out.
        pn::CurrentOutput in(d_out);
        // Fetched before the clear, so if this call throws, the previous table has not yet been
        // wiped.
        py::object board = experiment.attr("get_Regboard")(metric);
        pn::clear();
        py::object vx = name("VxWidget");
        pn::show(w("VBox")(pn::children(
            {vx.attr("divider")(),
             w("HTML")("<h4 style='margin-top: 5px;margin-bottom: 0px;'>Registered Model</h4>")})));
        pn::show(vx.attr("table")(board));
    };
    py::object reg_butt = w("Button")("description"_a = "Register", "disabled"_a = false,
                                      "button_style"_a = "danger",
                                      "layout"_a = w("Layout")("width"_a = "40%"));
    reg_butt.attr("add_class")("pbtn");
    pn::on_click(reg_butt, register_m);
    return w("HBox")(pn::children({reg_feature, reg_butt}),
                     "layout"_a = w("Layout")("align_items"_a = "center",
                                              "justify_content"_a = "space-between",
                                              "width"_a = "100%"));
}

}  // namespace vexo::trainboard
