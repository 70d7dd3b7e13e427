#include "rivalboard.hpp"

namespace vexo::rivalboard {

namespace {

// Both headline metrics of the accuracy comparison, side by side, computed once. The tab
// builder shows a failure in the chart area it belongs to and goes on; the static twin
// (`twin`) raises it after showing it.
py::object accuracy_tab(py::object self, bool twin) {
    py::object acc_out = pn::make("Output");
    py::object acc_out2 = pn::make("Output");
    auto plot = [&self](const char* metric) {
        kit(self).attr("accuracy_plot")(kit(self).attr("accuracy_obj").attr(metric));
    };
    if (twin) {
        kit(self).attr("accuracy")();
        draw_in(acc_out, [&] { plot("metric1"); });
        draw_in(acc_out2, [&] { plot("metric2"); });
    } else if (draw_or_show(acc_out, [&] { kit(self).attr("accuracy")(); })) {
        draw_or_show(acc_out, [&] { plot("metric1"); });
        draw_or_show(acc_out2, [&] { plot("metric2"); });
    }
    py::object accuracy_all =
        pn::vbox({pn::vx_widget().attr("margin_top")("5px"), chart_pair(self, acc_out, acc_out2)},
                 py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
    return pn::classed(accuracy_all, {"fix-img"});
}

}  // namespace

py::object accuracy_panel(py::object self) { return accuracy_tab(self, false); }

py::object accuracy_static_panel(py::object self) {
    new_kit(self);
    return accuracy_tab(self, true);
}

}  // namespace vexo::rivalboard
