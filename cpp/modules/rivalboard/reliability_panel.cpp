/*
 * Builds the reliability view in one of two variants, chosen by whether the first registered model
 * is a regressor. For regressors both charts follow a coverage control and share one computation;
 * for classifiers the computation runs at a fixed level and the bins control redraws the diagram
 * alone. The static form computes once with the caller's settings and picks its first chart by the
 * same test.
 */
#include "rivalboard.hpp"

namespace vexo::rivalboard {

namespace {

// Stacks the controls, a 10px gap and the two charts. A None `control_row` leaves out the gap as
// well as the row.
py::object tab(py::handle self, py::object control_row, py::object left, py::object right) {
    py::list children;
    if (!control_row.is_none()) {
        children.append(control_row);
        children.append(pn::vx_widget().attr("margin_top")("10px"));
    }
    children.append(chart_pair(self, left, right));
    py::object all = pn::make("VBox", py::dict("children"_a = children,
                                                "layout"_a = pn::layout(py::dict("width"_a = "100%"))));
    return pn::classed(all, {"fix-img"});
}

}  // namespace

py::object reliability_panel(py::object self) {
    // One model decides the variant for the whole tab. With no registered model this raises
    // ValueError before any widget is made.
    const bool regression = first_is_regressor(self);
    py::object row_layout = pn::layout(py::dict("width"_a = "40%"));
    // The tab keeps the comparison it was built with, so its charts go on naming those models.
    py::object made = kit(self);
    auto reliability = pn::computation();
    if (regression) {
        py::object sig_level = pn::make(
            "BoundedFloatText",
            control(py::dict("value"_a = 0.9, "min"_a = 0, "max"_a = 1, "step"_a = 0.01), "40%"));
        py::object level_label = pn::html("Expected Coverage (1-alpha):");
        py::object row =
            pn::hbox({level_label, pn::with_note(sig_level)}, py::dict("layout"_a = row_layout));
        // The control holds the coverage, although its binding is named "alpha", while the
        // Rivalkit takes the miscoverage: the starting 0.9 becomes about 0.1. The outer call
        // converts the value and the function it returns computes. Both callbacks wrap the two
        // steps in a lambda, so the conversion also waits until the computation is asked for.
        auto compute = [made](py::handle coverage) {
            return [made, level = pn::miscoverage(coverage)] { made.attr("reliability")(level); };
        };
        // Has to be created before `out2`: `tab_output` runs its callback at once, so this one
        // computes for the starting coverage and the second can draw from that result.
        py::object out1 = tab_output(
            "reliability", {{"alpha", sig_level}}, [made, reliability, compute](const py::dict& a) {
                reliability->run(made, [&] { compute(a["alpha"])(); });
                made.attr("reliability_coverage")();
            });
        py::object out2 = tab_output(
            "reliability2", {{"alpha", sig_level}}, [made, reliability, compute](const py::dict& a) {
                // A false answer means there is no result to draw for this coverage, so the area
                // stays without a chart.
                if (!reliability->ready(made, "reliability_obj", [&] { compute(a["alpha"])(); })) {
                    return;
                }
                made.attr("reliability_bandwidth")();
            });
        return tab(self, row, out1, out2);
    }
    // Takes the miscoverage directly: 0.1 stands for 90% coverage. No control changes it in this
    // variant.
    auto compute = [made] { made.attr("reliability")(0.1); };
    // Computed once for both charts; a failure is shown beside the diagram, in the set sizes'
    // area, and neither chart is drawn.
    py::object out2 = pn::make("Output");
    const bool computed = draw_or_show(out2, [&] { reliability->run(made, compute); });
    py::object bins = pn::make(
        "BoundedIntText",
        control(py::dict("value"_a = 10, "min"_a = 1, "max"_a = 100, "step"_a = 1), "20%"));
    py::object row =
        pn::hbox({pn::html("Bins:"), pn::with_note(bins)}, py::dict("layout"_a = row_layout));
    py::object out1 = tab_output("reliability_perf_calibrated", {{"bins", bins}},
                                 [made, reliability, compute](const py::dict& a) {
                                     if (!reliability->ready(made, "reliability_obj", compute)) {
                                         return;
                                     }
                                     made.attr("reliability_perf")(a["bins"],
                                                                   "target"_a = "calibrated");
                                 });
    // Drawn once and not in a callback, because this chart does not take `bins`. The test of
    // `computed` avoids a drawing attempt after a failure already shown in the same area.
    if (computed) draw_or_show(out2, [&] { made.attr("reliability_bandwidth")(); });
    return tab(self, row, out1, out2);
}

py::object reliability_static_panel(py::object self, py::object alpha, py::object bins) {
    // The variant is known before anything is computed, so a bad first model costs nothing.
    const bool regression = first_is_regressor(self);
    py::object made = new_kit(self);
    // `alpha` is passed on as the miscoverage, unlike the tab's control: for 90% coverage the
    // caller gives 0.1, not 0.9.
    made.attr("reliability")(alpha);
    py::object out1 = pn::make("Output");
    py::object out2 = pn::make("Output");
    if (regression) {
        draw_in(out1, [&] { made.attr("reliability_coverage")(); });
    } else {
        // `bins` is used in this branch alone and has no effect for regressors.
        draw_in(out1, [&] { made.attr("reliability_perf")(bins, "target"_a = "calibrated"); });
    }
    draw_in(out2, [&] { made.attr("reliability_bandwidth")(); });
    py::object all = pn::vbox({chart_pair(self, out1, out2)},
                              py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
    return pn::classed(all, {"fix-img"});
}

}  // namespace vexo::rivalboard
