#include "reasonboard.hpp"

namespace vexo::reasonboard {

using namespace vexo::panels;

py::object reasonboard(py::object self) {
    py::list options;
    options.append("Select Model");
    for (py::handle key : self.attr("experiment").attr("registered_pipeline").attr("keys")()) {
        options.append(key);
    }
    py::object model_select =
        make("Dropdown", py::dict("options"_a = options, "value"_a = "Select Model",
                                  "disabled"_a = false,
                                  "style"_a = py::dict("description_width"_a = "initial"),
                                  "layout"_a = layout(py::dict("width"_a = "20%"))));
    py::object model_explain_show = interactive_output(
        "Reasonboard.reasonboard.<locals>.model_explain_all", "vexo.dashboard.reasonboard",
        {{"model", model_select}}, [self](const py::dict& a) {
            py::object model = a["model"];
            // ipywidgets clears the area only once something new is shown; with no model
            // nothing is, so the earlier view would stay.
            if (model.equal(py::str("Select Model"))) {
                clear();
                return;
            }
            draw_or_notify([&] {
                self.attr("model") = model;
                self.attr("feature_lis") = self.attr("experiment")
                                               .attr("registered_pipeline")[model]
                                               .attr("get_feature_names")();
                {
                    // What the preparation prints stays hidden; a failure leaves the muted
                    // area, is shown in the card and no view is built on it.
                    CurrentOutput in(self.attr("mute_out"));
                    self.attr("experiment").attr("get_local_explain")(self.attr("model"));
                }
                py::object explain_all = self.attr("explain_all_panel")();
                show(explain_all);
            });
        });
    return classed(vbox({model_select, model_explain_show}), {"card-with-tab"});
}

}  // namespace vexo::reasonboard
