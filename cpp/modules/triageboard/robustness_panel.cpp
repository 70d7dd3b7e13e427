/*
 * Builds the robustness tab with two charts side by side, interactive or static. In the
 * interactive form the left output computes the robustness result and draws performance from it,
 * and the right one reuses that result for the worst samples. The perturbed feature and the noise
 * step decide the computation, while the sample ratio affects the right chart alone. The static
 * form computes on a new workflow object and then draws both.
 */
#include "triageboard.hpp"

#include "vexo/experiment/features.hpp"

namespace vexo::triageboard {

namespace {

// Chart pair row with the spacer as fourth child, classed "fix-img".
py::object robust_row(py::handle self, py::object left, py::object right) {
    py::object row = pn::hbox(
        {pn::column(left, self.attr("widget_size")), pn::vx_widget().attr("margin_right")("30px"),
         pn::column(right, self.attr("widget_size")),
         pn::make("Box", width(self.attr("space_size")))},
        py::dict("layout"_a = pn::layout(py::dict("justify_content"_a = "space-between"))));
    return pn::classed(row, {"fix-img"});
}

}  // namespace

py::object robustness_panel(py::object self) {
    py::object vx = pn::vx_widget();
    py::object numeric = self.attr("numer_feature_lis");
    // Normally the text "All Features"; if a numeric feature has that name, the leading choice
    // gets a different value.
    py::object all_value = lead_value("All Features", numeric);
    // A chosen feature reaches the computation as a list of one name; the leading choice as the
    // text that stands for every feature.
    auto compute = [self, all_value](py::handle feature, py::handle step) {
        // Takes a counted reference of its own, so `chosen` can be reassigned below without
        // touching the caller's object.
        py::object chosen = py::reinterpret_borrow<py::object>(feature);
        // Compared with the leading choice's value rather than its label. A feature really named
        // "All Features" therefore arrives as a list holding that name, while the leading choice
        // arrives as plain text. In the same way "age" becomes a list with "age" in it.
        if (chosen.equal(all_value)) {
            chosen = py::str("All Features");
        } else {
            py::list one;
            one.append(chosen);
            chosen = one;
        }
        kit(self).attr("robustness")(chosen, step);
    };

    auto initial = [] { return py::dict("description_width"_a = "initial"); };
    py::object perturb_feature = pn::make(
        "Dropdown", py::dict("options"_a = lead_options("All Features", numeric),
                             "value"_a = all_value, "disabled"_a = false, "style"_a = initial(),
                             "layout"_a = pn::layout(py::dict("width"_a = "15%"))));
    py::object rob_step = pn::make(
        "BoundedFloatText", py::dict("value"_a = 0.01, "min"_a = 0, "max"_a = 100, "step"_a = 0.01,
                                     "disabled"_a = false, "style"_a = initial()));
    // The second entry is the initial ratio, so the list needs at least two.
    py::list resi_list = pn::tenths(name("np"));
    py::object std_ = pn::make(
        "Dropdown", py::dict("options"_a = resi_list, "value"_a = resi_list[1], "disabled"_a = false,
                             "style"_a = initial(),
                             "layout"_a = pn::layout(py::dict("width"_a = "15%"))));
    py::object step_label = pn::html("Noise Step:");
    py::object perturb_feature_label = pn::html("Perturb:");
    py::object alpha_label = pn::html("Worst Sample Ratio:");
    // The step field has no width of its own, so the box around it and its note sets the 15%.
    py::object robust_widget = pn::hbox(
        {perturb_feature_label, perturb_feature, vx.attr("margin_right")("10px"), step_label,
         pn::box("Box", {pn::with_note(rob_step)}, width(py::str("15%"))),
         vx.attr("margin_right")("10px"),
         alpha_label, std_});

    auto robust = pn::computation();
    // Made before the other output so that, after a new feature or step, the result is recomputed
    // before the worst-sample chart reads it.
    py::object robust_interactive = tab_output(
        "robust", {{"feature", perturb_feature}, {"step", rob_step}},
        [self, compute, robust](const py::dict& a) {
            robust->run(kit(self), [&] { compute(a["feature"], a["step"]); });
            kit(self).attr("robustness_perf")();
        });
    // The ratio is bound here alone, so changing it redraws this chart from the existing result.
    // The feature and step are bound to follow a recomputation and to supply the fallback.
    py::object robust_resi = tab_output(
        "per_resilience", {{"feature", perturb_feature}, {"step", rob_step}, {"std_", std_}},
        [self, compute, robust](const py::dict& a) {
            // A static twin may have left a workflow object without a robustness result.
            if (!robust->ready(kit(self), "robustness_obj",
                               [&] { compute(a["feature"], a["step"]); })) {
                return;
            }
            kit(self).attr("robustness_perf_worst")(a["std_"]);
        });
    py::object robust_result = robust_row(self, robust_interactive, robust_resi);
    // The chooser lists numeric features only: the categorical ones it leaves out are named.
    const std::string left_out = vexo::experiment::numeric_chooser_note(
        self.attr("experiment").attr("data"), self.attr("feature_lis"), numeric);
    // When there is a note, the control row is wrapped in a column with the note beneath;
    // otherwise the row is used as it is.
    if (!left_out.empty()) robust_widget = pn::vbox({robust_widget, pn::chooser_note(left_out)});
    return pn::vbox({robust_widget, vx.attr("margin_top")("10px"), robust_result},
                    width(py::str("100%")));
}

// `feature` reaches the kit unchanged, without the wrapping done in the interactive tab, so the
// caller passes either the text "All Features" or a list of names.
py::object robustness_static_panel(py::object self, py::object feature, py::object step,
                                   py::object std_) {
    py::object made = new_kit(self);
    py::object robust_interactive = pn::make("Output");
    py::object robust_resi = pn::make("Output");
    // Must run before the two drawings, which depend on its result.
    made.attr("robustness")(feature, step);
    draw_in(robust_interactive, [&] { made.attr("robustness_perf")(); });
    draw_in(robust_resi, [&] { made.attr("robustness_perf_worst")(std_); });
    py::object robust_result = robust_row(self, robust_interactive, robust_resi);
    return pn::vbox({robust_result}, width(py::str("100%")));
}

}  // namespace vexo::triageboard
