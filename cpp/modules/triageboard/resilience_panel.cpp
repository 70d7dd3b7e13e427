/*
 * Builds the resilience tab with four charts, interactive or static. In the interactive form the
 * performance output also computes the resilience result, and three further outputs draw from what
 * it left on the workflow object. The immutable feature decides that result; the plot feature and
 * the sample ratio just change how it is drawn. The static form computes once on a new workflow
 * object and draws the same four charts, without controls.
 */
#include "triageboard.hpp"

namespace vexo::triageboard {

namespace {

// The four charts in two columns (density shift over PSI, histogram shift over performance),
// under the control row when there is one.
py::object resilience_box(py::handle self, py::object control_row, py::object density,
                          py::object psi, py::object histogram, py::object perf) {
    py::object vx = pn::vx_widget();
    py::object resilience_right = pn::vbox({histogram, perf});
    py::object resilience_left = pn::vbox({density, psi});
    py::object resilience_out = pn::hbox(
        {pn::column(resilience_left, self.attr("widget_size")), vx.attr("margin_right")("30px"),
         pn::column(resilience_right, self.attr("widget_size")),
         pn::make("Box", width(self.attr("space_size")))},
        py::dict("layout"_a = pn::layout(py::dict("justify_content"_a = "space-between"))));
    py::list children;
    // The static panel passes None, which drops both the control row and the gap beneath it.
    if (!control_row.is_none()) {
        children.append(control_row);
        children.append(vx.attr("margin_top")("20px"));
    }
    children.append(resilience_out);
    py::object resilience_all = pn::make(
        "Box", py::dict("children"_a = children,
                        "layout"_a = pn::layout(py::dict("display"_a = "flex", "flex_flow"_a = "column",
                                                         "justify_content"_a = "space-between",
                                                         "width"_a = "100%"))));
    return pn::classed(resilience_all, {"fix-img"});
}

}  // namespace

py::object resilience_panel(py::object self) {
    py::object vx = pn::vx_widget();
    py::object features = self.attr("feature_lis");
    auto fifteen = [] { return pn::layout(py::dict("width"_a = "15%")); };
    // The leading choice hands over the text "None", not Python's None. If a feature bears that
    // very name, the leading choice gets another value so the two stay apart.
    py::object sample_feature = pn::make(
        "Dropdown", py::dict("options"_a = lead_options("None", features),
                             "value"_a = lead_value("None", features), "disabled"_a = false,
                             "layout"_a = fifteen()));
    py::object show_feature = pn::make(
        "Dropdown", py::dict("options"_a = features, "value"_a = features[py::int_(0)],
                             "disabled"_a = false, "layout"_a = fifteen()));
    // The second entry is the initial choice, so the list needs at least two.
    py::list ratios = pn::tenths(name("np"));
    py::object alpha_widgets = pn::make(
        "Dropdown", py::dict("options"_a = ratios, "value"_a = ratios[1], "disabled"_a = false,
                             "layout"_a = fifteen()));
    py::object level_label = pn::html("Worst Sample Ratio:");
    py::object sample_f_label = pn::html("Immutable Feature:");
    py::object show_f_label = pn::html("Plot Feature:");
    py::object resilience_widget =
        pn::hbox({sample_f_label, sample_feature, vx.attr("margin_right")("10px"), show_f_label,
                  show_feature, vx.attr("margin_right")("10px"), level_label, alpha_widgets});

    // The computing output first, so that a change of the immutable feature recomputes before
    // the three drawings that depend on it.
    auto resilience = pn::computation();
    // Bound to the immutable feature alone, so a new plot feature or ratio redraws the other
    // charts without a new computation. The performance chart needs neither of those values and is
    // drawn right after computing.
    py::object resilience_interactive = tab_output(
        "resilience", {{"sample_feature", sample_feature}}, [self, resilience](const py::dict& a) {
            resilience->run(kit(self), [&] { kit(self).attr("resilience")(a["sample_feature"]); });
            kit(self).attr("resilience_perf")();
        });
    // The three drawings share these bindings. The immutable feature is among them to redraw after
    // a recomputation and to feed the fallback; the kit's drawing calls do not take it.
    const std::vector<pn::Binding> drawn = {
        {"sample_feature", sample_feature}, {"show_feature", show_feature}, {"alpha", alpha_widgets}};
    // A drawing whose workflow object lacks a resilience result (a static twin replaced it)
    // computes one with the tab's immutable feature first.
    auto drawing = [self, &drawn, resilience](const char* callback, const char* call) {
        return tab_output(callback, drawn, [self, call, resilience](const py::dict& a) {
            // When no result can be had, the drawing is skipped and its output stays empty.
            if (!resilience->ready(kit(self), "resilience_obj",
                                   [&] { kit(self).attr("resilience")(a["sample_feature"]); })) {
                return;
            }
            kit(self).attr(call)(a["show_feature"], a["alpha"]);
        });
    };
    py::object worst_density =
        drawing("resilience_single_test_worst_density", "resilience_density_shift");
    py::object worst_histogram =
        drawing("resilience_single_test_worst_histogram", "resilience_histogram_shift");
    py::object all_psi = drawing("resilience_psi", "resilience_psi");
    // The computing output fills the performance slot at the lower right, although it was created
    // first.
    return resilience_box(self, resilience_widget, worst_density, all_psi, worst_histogram,
                          resilience_interactive);
}

py::object resilience_static_panel(py::object self, py::object sample_feature,
                                   py::object show_feature, py::object alpha) {
    // `new_kit` also stores the new object on `self`, so an interactive tab built earlier may find
    // no resilience result there and has to compute one again.
    py::object made = new_kit(self);
    py::object resilience_interactive = pn::make("Output");
    py::object worst_density = pn::make("Output");
    py::object worst_histogram = pn::make("Output");
    py::object all_psi = pn::make("Output");
    // Comes before the four drawings because they read the result it leaves on `made`.
    made.attr("resilience")(sample_feature);
    draw_in(resilience_interactive, [&] { made.attr("resilience_perf")(); });
    draw_in(worst_density, [&] { made.attr("resilience_density_shift")(show_feature, alpha); });
    draw_in(worst_histogram, [&] { made.attr("resilience_histogram_shift")(show_feature, alpha); });
    draw_in(all_psi, [&] { made.attr("resilience_psi")(show_feature, alpha); });
    return resilience_box(self, py::none(), worst_density, all_psi, worst_histogram,
                          resilience_interactive);
}

}  // namespace vexo::triageboard
