/*
 * Builds the resilience view: a performance chart and a PSI chart drawn from one shared
 * `resilience` computation. In the tab, the immutable feature decides what is computed, while the
 * worst-sample ratio is passed to the PSI drawing alone. The static form computes and draws both
 * once on a new Rivalkit.
 */
#include "rivalboard.hpp"

namespace vexo::rivalboard {

py::object resilience_panel(py::object self) {
    py::list options;
    // A text and not Python's None, since it is both the label and the value; the Rivalkit's
    // `resilience` turns it into None before calling the experiment.
    options.append("None");
    for (py::handle f : self.attr("feature_lis")) options.append(f);
    py::object resilience_feature = pn::make(
        "Dropdown", py::dict("options"_a = options, "value"_a = "None", "disabled"_a = false,
                             "style"_a = py::dict("description_width"_a = "initial"),
                             "layout"_a = pn::layout(py::dict("width"_a = "15%"))));
    py::list ratios = pn::tenths(name("np"));
    // The second ratio is the starting choice, so the list needs at least two entries.
    py::object alpha_widgets = pn::make(
        "Dropdown", py::dict("options"_a = ratios, "value"_a = ratios[1], "disabled"_a = false,
                             "layout"_a = pn::layout(py::dict("width"_a = "15%"))));
    py::object level_label = pn::html("Worst Sample Ratio:");
    // The computing output first: a new immutable feature recomputes before the PSI redraw.
    // The tab keeps the comparison it was built with, so its charts go on naming those models.
    py::object made = kit(self);
    auto resilience = pn::computation();
    // Packs the settings into a function without running it, so that `run` and `ready` decide when
    // to compute. It reads `sample_feature` alone, so the additional "alpha" entry in the right
    // chart's settings does not matter.
    auto compute = [made](const py::dict& a) {
        return [made, a] { made.attr("resilience")(a["sample_feature"]); };
    };
    // Not bound to the ratio: changing that neither recomputes nor redraws this chart.
    py::object left = tab_output("show_resilience", {{"sample_feature", resilience_feature}},
                                 [made, resilience, compute](const py::dict& a) {
                                     resilience->run(made, compute(a));
                                     made.attr("resilience_perf")();
                                 });
    py::object right = tab_output(
        "resilience_psi", {{"sample_feature", resilience_feature}, {"alpha", alpha_widgets}},
        [made, resilience, compute](const py::dict& a) {
            // Checked before drawing, so a failed computation does not lead to a PSI chart for
            // settings that have no result.
            if (!resilience->ready(made, "resilience_obj", compute(a))) return;
            made.attr("resilience_psi")(a["alpha"]);
        });
    py::object vx = pn::vx_widget();
    py::object resilience_widget =
        pn::hbox({pn::html("Immutable Feature:"), vx.attr("margin_right")("5px"), resilience_feature,
                  vx.attr("margin_right")("5px"), level_label, vx.attr("margin_right")("10px"),
                  alpha_widgets});
    py::object row = pn::classed(chart_pair(self, left, right), {"fix-img"});
    return pn::vbox({resilience_widget, vx.attr("margin_top")("10px"), row},
                    py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

py::object resilience_static_panel(py::object self, py::object sample_feature, py::object alpha) {
    py::object made = new_kit(self);
    // The computation comes before both charts and outside `draw_in`: if it fails, the exception
    // reaches the caller before an output area is made.
    made.attr("resilience")(sample_feature);
    py::object left = pn::make("Output");
    draw_in(left, [&] { made.attr("resilience_perf")(); });
    py::object right = pn::make("Output");
    // Reached only if the first chart succeeded, because `draw_in` raises its failure again.
    draw_in(right, [&] { made.attr("resilience_psi")(alpha); });
    py::object row = pn::classed(chart_pair(self, left, right), {"fix-img"});
    return pn::vbox({row}, py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

}  // namespace vexo::rivalboard
