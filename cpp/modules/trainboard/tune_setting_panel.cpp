/*
 * Builds the search-space card for one chosen model and records the proposed name and the form's
 * config fields on the panel object. The model's TuneFamily decides which ranges go to
 * ModelParameterPanel, which model_sig is asked for and how many fields of the returned tuple are
 * kept. Fields of the previous card are removed first, so an attribute's presence tells whether
 * the current card has it.
 */
#include "trainboard.hpp"

namespace vexo::trainboard {

namespace {

// Gives the nested shape [type, [value, lo, hi]], with the start value before the bounds; the
// first n_interactions entry becomes ["BoundedIntText", [5, 0, 100]].
py::list range_spec(const char* type, py::object value, py::object lo, py::object hi) {
    py::list options;
    options.append(value);
    options.append(lo);
    options.append(hi);
    py::list s;
    s.append(type);
    s.append(options);
    return s;
}

}  // namespace

py::object tune_setting_panel(py::object self, py::object model, py::object hpo_widget) {
    // The fields of the card this one replaces were closed with it; the panel lets go of them,
    // so a card without a search space (or with other fields) keeps none of them alive.
    for (const char* kept : {"model_up_config", "model_down_config", "subnet_main_config",
                             "subnet_interaction_config", "layer_size_config"}) {
        if (py::hasattr(self, kept)) py::delattr(self, kept);
    }
    py::object area = w("Output")();
    // Set ahead of both early returns, so even a model that is not tunable leaves a name behind;
    // tuned_register_row prefills its name field from it.
    self.attr("tuning_name") = model + py::str("_tuned");
    if (model.equal(py::str("Select Model"))) return py::none();
    const TuneFamily family = tune_family(self.attr("experiment"), model);
    if (family == TuneFamily::none) {
        pn::CurrentOutput in(area);
        pn::clear();
        pn::show(pn::notification(py::str(model).cast<std::string>() +
                                      " is not tunable: only boosting (EBM), GAMINet and ReLU "
                                      "network models have a search space.",
                                  "warn"));
        return area;
    }
    py::dict ranges;
    py::list entry;
    if (family == TuneFamily::reludnn) {
        entry.append(range_spec("BoundedFloatText", py::float_(1e-05), py::int_(0), py::float_(1.0)));
        entry.append(range_spec("BoundedFloatText", py::float_(0.01), py::int_(0), py::float_(1.0)));
        ranges["L1_regularization"] = entry;
    } else {
        entry.append(range_spec("BoundedIntText", py::int_(5), py::int_(0), py::int_(100)));
        entry.append(range_spec("BoundedIntText", py::int_(20), py::int_(0), py::int_(100)));
        ranges["n_interactions"] = entry;
    }
    py::object form_panel = name("ModelParameterPanel")(model, ranges);
    // How far the tuple is read depends on the family: up to index 4 for GAMINet, 3 for ReluDNN
    // and 2 for EBM, so form[3] and form[4] must stay inside the family branches below.
    py::tuple form = family == TuneFamily::gaminet ? form_panel.attr("tune_panel")("model_sig"_a = 1)
                     : family == TuneFamily::reludnn
                         ? form_panel.attr("tune_panel")("model_sig"_a = 2)
                         : form_panel.attr("tune_panel")();
    self.attr("model_up_config") = form[1];
    self.attr("model_down_config") = form[2];
    if (family == TuneFamily::gaminet) {
        self.attr("subnet_main_config") = form[3];
        self.attr("subnet_interaction_config") = form[4];
    } else if (family == TuneFamily::reludnn) {
        self.attr("layer_size_config") = form[3];
    }
    py::object row = w("Box")(
        pn::children({hpo_widget, form[0]}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "row",
                                 "justify_content"_a = "space-between", "width"_a = "100%"));
    pn::CurrentOutput in(area);
    pn::clear();
    pn::show(row);
    return area;
}

}  // namespace vexo::trainboard
