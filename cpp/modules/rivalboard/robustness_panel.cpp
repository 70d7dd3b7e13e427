#include "rivalboard.hpp"

#include "vexo/experiment/features.hpp"

namespace vexo::rivalboard {

namespace {

// One feature name reaches the comparison as a one-element list; "All Features" and lists pass.
py::object feature_choice(py::object feature) {
    if (py::isinstance<py::str>(feature) && !py::str("All Features").equal(feature)) {
        py::list one;
        one.append(feature);
        return std::move(one);
    }
    return feature;
}

}  // namespace

py::object robustness_panel(py::object self) {
    py::list options;
    options.append("All Features");
    for (py::handle f : self.attr("numer_feature_lis")) options.append(f);
    py::object robust_feature =
        pn::make("Dropdown", control(py::dict("options"_a = options, "value"_a = "All Features"), "15%"));
    py::object robust_step = pn::make(
        "BoundedFloatText",
        control(py::dict("value"_a = 0.01, "min"_a = 0, "max"_a = 100, "step"_a = 0.01), "15%"));
    py::list resi_list = pn::tenths(name("np"));
    py::object std_ =
        pn::make("Dropdown", control(py::dict("options"_a = resi_list, "value"_a = resi_list[1]), "15%"));

    // The computing output first: a change of feature or step recomputes before the redraw.
    // The tab keeps the comparison it was built with, so its charts go on naming those models.
    py::object made = kit(self);
    auto robust = pn::computation();
    auto compute = [made](const py::dict& a) {
        return [made, a] { made.attr("robustness")(feature_choice(a["feature"]), a["alpha_step"]); };
    };
    py::object robust_panel = tab_output(
        "show_robust", {{"feature", robust_feature}, {"alpha_step", robust_step}},
        [made, robust, compute](const py::dict& a) {
            robust->run(made, compute(a));
            made.attr("robustness_perf")();
        });
    py::object robust_resi = tab_output(
        "show_rob_resilience",
        {{"feature", robust_feature}, {"alpha_step", robust_step}, {"std_", std_}},
        [made, robust, compute](const py::dict& a) {
            // After a failed computation there is nothing of these settings to draw.
            if (!robust->ready(made, "robustness_obj", compute(a))) return;
            made.attr("robustness_perf_worst")(a["std_"]);
        });
    py::object robust_result = pn::classed(chart_pair(self, robust_panel, robust_resi), {"fix-img"});
    py::object vx = pn::vx_widget();
    py::object robust_widget =
        pn::hbox({pn::html("Perturb:"), robust_feature, vx.attr("margin_right")("10px"),
                  pn::html("Noise Step:"), pn::with_note(robust_step),
                  vx.attr("margin_right")("10px"),
                  pn::html("Worst Sample Ratio:"), std_});
    // The chooser lists numeric features only: the categorical ones it leaves out are named.
    const std::string left_out = vexo::experiment::numeric_chooser_note(
        self.attr("experiment").attr("data"), self.attr("feature_lis"),
        self.attr("numer_feature_lis"));
    if (!left_out.empty()) robust_widget = pn::vbox({robust_widget, pn::chooser_note(left_out)});
    return pn::vbox({robust_widget, vx.attr("margin_top")("10px"), robust_result},
                    py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

py::object robustness_static_panel(py::object self, py::object feature, py::object alpha_step,
                                   py::object std_) {
    py::object made = new_kit(self);
    made.attr("robustness")(feature_choice(feature), alpha_step);
    py::object robust_panel = pn::make("Output");
    draw_in(robust_panel, [&] { made.attr("robustness_perf")(); });
    py::object robust_resi = pn::make("Output");
    draw_in(robust_resi, [&] { made.attr("robustness_perf_worst")(std_); });
    py::object robust_result = pn::classed(chart_pair(self, robust_panel, robust_resi), {"fix-img"});
    return pn::vbox({robust_result}, py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

}  // namespace vexo::rivalboard
