#include "triageboard.hpp"

namespace vexo::triageboard {

namespace {

// The chooser's callback: stores the model and its feature lists, then shows the all-tabs view.
void model_diagnose_all(py::object self, py::object model) {
    if (model.equal(py::str("Select Model"))) return;
    self.attr("model") = model;
    py::object pipe = pipeline(self);
    py::list features(pipe.attr("get_feature_names")());
    self.attr("feature_lis") = features;
    py::object target = pipe.attr("target_name");
    py::list axes;
    axes.append(py::str(target) + py::str("_predict"));
    axes.append(target);
    for (py::handle f : features) axes.append(f);
    self.attr("all_feature_lis") = axes;
    name("display")(self.attr("diagnose_all_panel")());
}

}  // namespace

py::object entry_card(py::object self) {
    py::list options;
    options.append("Select Model");
    for (py::handle key : self.attr("experiment").attr("registered_pipeline").attr("keys")()) {
        options.append(key);
    }
    py::object model_select = pn::make(
        "Dropdown", py::dict("options"_a = options, "value"_a = "Select Model", "disabled"_a = false,
                             "style"_a = py::dict("description_width"_a = "initial"),
                             "layout"_a = pn::layout(py::dict("width"_a = "20%"))));
    // A failure of the choice (a tab that cannot be built) stays in the card's area, shown as
    // an error notification.
    py::object model_diagnose_show = tab_output(
        "model_diagnose_all", {{"model", model_select}},
        [self](const py::dict& a) { model_diagnose_all(self, a["model"]); });
    pn::classed(model_diagnose_show, {"overflow-fix"});
    return pn::classed(
        pn::vbox({model_select, pn::vx_widget().attr("margin_top")("10px"), model_diagnose_show}),
        {"card"});
}

}  // namespace vexo::triageboard
