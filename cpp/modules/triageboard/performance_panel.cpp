/*
 * Builds the accuracy tab: scores, with a plot for classification tasks, above a residual view
 * made by another method of the panel. performance_panel works on the current workflow object,
 * while accuracy_static_panel makes a new one and passes the given feature to the residual view;
 * accuracy_layout stacks the two parts for both.
 */
#include "triageboard.hpp"

namespace vexo::triageboard {

namespace {

// Score Box, divider and residual Box, stacked.
py::object accuracy_layout(py::handle self, py::object acc_out, py::object residual_view) {
    // Asks the estimator, not the experiment's task type, and affects only the residual width: 50%
    // for a regressor, 66% otherwise.
    const bool regressor = py::bool_(name("is_regressor")(pipeline(self).attr("estimator")));
    const bool colab = py::object(self.attr("platform")).equal(py::str("colab"));
    auto width = [](const char* w) { return py::dict("layout"_a = pn::layout(py::dict("width"_a = w))); };
    py::object plot_widget = pn::vbox(
        {pn::box("Box", {std::move(acc_out)}, width(colab ? "70%" : "100%")),
         pn::vx_widget().attr("divider")(),
         pn::box("Box", {std::move(residual_view)}, width(regressor ? "50%" : "66%"))},
        width("100%"));
    return pn::classed(plot_widget, {"fix-img"});
}

bool is_classification(py::handle self) {
    return py::object(self.attr("experiment").attr("task_type")).equal(py::str("Classification"));
}

}  // namespace

py::object performance_panel(py::object self) {
    py::object acc_out = pn::make("Output");
    // A failure is shown in the score area; the tab is still built.
    pn::guarded(acc_out, [&] {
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
    py::object acc_out = pn::make("Output");
    // Runs outside draw_in, so an exception here leaves the function before a layout is made.
    made.attr("accuracy")();
    draw_in(acc_out, [&] {
        made.attr("accuracy_result")();
        if (is_classification(self)) made.attr("accuracy_plot")();
    });
    py::object residual_view = self.attr("residual_static_panel")(feature);
    return accuracy_layout(self, acc_out, residual_view);
}

}  // namespace vexo::triageboard
