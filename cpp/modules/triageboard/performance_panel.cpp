#include "triageboard.hpp"

namespace vexo::triageboard {

namespace {

// Score Box, divider and residual Box, stacked.
py::object accuracy_layout(py::handle self, py::handle acc_out, py::handle residual_view) {
    py::object w = name("widgets");
    const bool regressor = py::bool_(name("is_regressor")(pipeline(self).attr("estimator")));
    const bool colab = py::object(self.attr("platform")).equal(py::str("colab"));
    py::object plot_widget = w.attr("VBox")(
        py::make_tuple(
            w.attr("Box")(py::make_tuple(acc_out),
                          "layout"_a = w.attr("Layout")("width"_a = colab ? "70%" : "100%")),
            name("VxWidget").attr("divider")(),
            w.attr("Box")(py::make_tuple(residual_view),
                          "layout"_a = w.attr("Layout")("width"_a = regressor ? "50%" : "66%"))),
        "layout"_a = w.attr("Layout")("width"_a = "100%"));
    plot_widget.attr("add_class")("fix-img");
    return plot_widget;
}

bool is_classification(py::handle self) {
    return py::object(self.attr("experiment").attr("task_type")).equal(py::str("Classification"));
}

}  // namespace

py::object performance_panel(py::object self) {
    py::object acc_out = name("widgets").attr("Output")();
    AreaSteps steps;
    steps.run(acc_out, [&] {
        py::object k = kit(self);
        k.attr("accuracy")();
        k.attr("accuracy_result")();
        if (is_classification(self)) k.attr("accuracy_plot")();
    });
    py::object residual_view = self.attr("residual_panel")();
    return accuracy_layout(self, acc_out, residual_view);
}

py::object accuracy_static_panel(py::object self, py::object feature) {
    py::object made = new_kit(self);
    py::object acc_out = name("widgets").attr("Output")();
    made.attr("accuracy")();
    AreaSteps steps;
    steps.run(acc_out, [&] {
        made.attr("accuracy_result")();
        if (is_classification(self)) made.attr("accuracy_plot")();
    });
    steps.raise_first();
    py::object residual_view = self.attr("residual_static_panel")(feature);
    return accuracy_layout(self, acc_out, residual_view);
}

}  // namespace vexo::triageboard
