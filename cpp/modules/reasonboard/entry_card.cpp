#include "reasonboard.hpp"

#include "vexo/bind/signature.hpp"

namespace vexo::reasonboard {

namespace {

// The experiment's preparation runs inside the muted output: what it prints is never shown,
// but a failure leaves the area and ends the choice, so no view is built on a failed
// preparation.
void prepare_muted(py::handle self) {
    py::object mute_out = self.attr("mute_out");
    mute_out.attr("__enter__")();
    try {
        self.attr("experiment").attr("get_local_explain")(self.attr("model"));
    } catch (...) {
        mute_out.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    mute_out.attr("__exit__")(py::none(), py::none(), py::none());
}

}  // namespace

py::object reasonboard(py::object self) {
    py::object model_explain_all = vexo::bind::signed_function(
        "Reasonboard.reasonboard.<locals>.model_explain_all", "vexo.dashboard.reasonboard",
        {vexo::bind::param("model")}, [self](const py::dict& a) {
            py::object model = a["model"];
            if (model.equal(py::str("Select Model"))) return py::object(py::none());
            self.attr("model") = model;
            self.attr("feature_lis") = self.attr("experiment")
                                           .attr("registered_pipeline")[model]
                                           .attr("get_feature_names")();
            prepare_muted(self);
            py::object explain_all = self.attr("explain_all_panel")();
            name("display")(explain_all);
            return py::object(py::none());
        });

    py::list options;
    options.append("Select Model");
    for (py::handle key : self.attr("experiment").attr("registered_pipeline").attr("keys")()) {
        options.append(key);
    }
    py::dict style;
    style["description_width"] = "initial";
    py::object model_select = widget("Dropdown")(
        "options"_a = options, "value"_a = "Select Model", "disabled"_a = false, "style"_a = style,
        "layout"_a = widget("Layout")("width"_a = "20%"));
    py::dict controls;
    controls["model"] = model_select;
    py::object model_explain_show =
        name("widgets").attr("interactive_output")(model_explain_all, controls);
    py::object container = widget("VBox")(children({model_select, model_explain_show}));
    container.attr("add_class")("card-with-tab");
    return container;
}

}  // namespace vexo::reasonboard
