#include "rivalboard.hpp"

namespace vexo::rivalboard {

namespace {

// Both headline metrics of the accuracy comparison, side by side, computed once.
py::object accuracy_tab(py::object self) {
    py::object acc_out = pn::make("Output");
    py::object acc_out2 = pn::make("Output");
    kit(self).attr("accuracy")();
    draw_in(acc_out, [&] {
        kit(self).attr("accuracy_plot")(kit(self).attr("accuracy_obj").attr("metric1"));
    });
    draw_in(acc_out2, [&] {
        kit(self).attr("accuracy_plot")(kit(self).attr("accuracy_obj").attr("metric2"));
    });
    py::object accuracy_all =
        pn::vbox({pn::vx_widget().attr("margin_top")("5px"), chart_pair(self, acc_out, acc_out2)},
                 py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
    return pn::classed(accuracy_all, {"fix-img"});
}

}  // namespace

py::object accuracy_panel(py::object self) { return accuracy_tab(self); }

py::object accuracy_static_panel(py::object self) {
    new_kit(self);
    return accuracy_tab(self);
}

}  // namespace vexo::rivalboard
