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
    py::object w = name("widgets");
    py::cpp_function callback([self](py::object model) { model_diagnose_all(self, model); },
                              py::arg("model"));
    py::list options;
    options.append("Select Model");
    for (py::handle key : self.attr("experiment").attr("registered_pipeline").attr("keys")()) {
        options.append(key);
    }
    py::dict style;
    style["description_width"] = "initial";
    py::object model_select = w.attr("Dropdown")(
        "options"_a = options, "value"_a = "Select Model", "disabled"_a = false,
        "style"_a = style, "layout"_a = w.attr("Layout")("width"_a = "20%"));
    py::dict controls;
    controls["model"] = model_select;
    py::object model_diagnose_show = w.attr("interactive_output")(callback, controls);
    model_diagnose_show.attr("add_class")("overflow-fix");
    py::object container = w.attr("VBox")(py::make_tuple(
        model_select, name("VxWidget").attr("margin_top")("10px"), model_diagnose_show));
    container.attr("add_class")("card");
    return container;
}

}  // namespace vexo::triageboard
