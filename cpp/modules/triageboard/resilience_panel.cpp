#include "triageboard.hpp"

namespace vexo::triageboard {

namespace {

// The four charts in two columns: density shift over PSI, histogram shift over performance.
py::object resilience_box(py::handle self, py::object control_row, py::handle density,
                          py::handle psi, py::handle histogram, py::handle perf) {
    py::object w = name("widgets");
    py::object vx = name("VxWidget");
    py::object resilience_right = w.attr("VBox")(py::make_tuple(histogram, perf));
    py::object resilience_left = w.attr("VBox")(py::make_tuple(density, psi));
    py::object space_layout =
        w.attr("Box")("layout"_a = w.attr("Layout")("width"_a = self.attr("space_size")));
    py::object resilience_out = w.attr("HBox")(
        py::make_tuple(chart_column(resilience_left, self.attr("widget_size")),
                       vx.attr("margin_right")("30px"),
                       chart_column(resilience_right, self.attr("widget_size")), space_layout),
        "layout"_a = w.attr("Layout")("justify_content"_a = "space-between"));
    py::list children;
    if (!control_row.is_none()) {
        children.append(control_row);
        children.append(vx.attr("margin_top")("20px"));
    }
    children.append(resilience_out);
    py::object resilience_all = w.attr("Box")(
        children, "layout"_a = w.attr("Layout")("display"_a = "flex", "flex_flow"_a = "column",
                                                "justify_content"_a = "space-between",
                                                "width"_a = "100%"));
    resilience_all.attr("add_class")("fix-img");
    return resilience_all;
}

}  // namespace

py::object resilience_panel(py::object self) {
    py::object w = name("widgets");
    py::object vx = name("VxWidget");
    py::object features = self.attr("feature_lis");
    // A drawing callback whose workflow object lacks a resilience result (a static twin
    // replaced it) computes one with the tab's immutable feature first.
    auto drawing = [self](const char* call) {
        return py::cpp_function(
            [self, call](py::object sample_feature, py::object show_feature, py::object alpha) {
                if (!kit_has(kit(self), "resilience_obj")) {
                    kit(self).attr("resilience")(sample_feature);
                }
                kit(self).attr(call)(show_feature, alpha);
            },
            py::arg("sample_feature"), py::arg("show_feature"), py::arg("alpha"));
    };
    py::cpp_function density = drawing("resilience_density_shift");
    py::cpp_function histogram = drawing("resilience_histogram_shift");
    py::cpp_function psi = drawing("resilience_psi");
    py::cpp_function resilience(
        [self](py::object sample_feature) {
            kit(self).attr("resilience")(sample_feature);
            kit(self).attr("resilience_perf")();
        },
        py::arg("sample_feature"));

    auto width15 = [&w] { return w.attr("Layout")("width"_a = "15%"); };
    py::object sample_feature = w.attr("Dropdown")(
        "options"_a = lead_options("None", features), "value"_a = lead_value("None", features),
        "disabled"_a = false, "layout"_a = width15());
    py::object show_feature = w.attr("Dropdown")("options"_a = features,
                                                 "value"_a = features[py::int_(0)],
                                                 "disabled"_a = false, "layout"_a = width15());
    py::list ratios = ratio_choices();
    py::object alpha_widgets = w.attr("Dropdown")("options"_a = ratios, "value"_a = ratios[1],
                                                  "disabled"_a = false, "layout"_a = width15());
    py::object html = w.attr("HTML");
    py::object level_label = html("Worst Sample Ratio:");
    py::object sample_f_label = html("Immutable Feature:");
    py::object show_f_label = html("Plot Feature:");
    py::object resilience_widget = w.attr("HBox")(py::make_tuple(
        sample_f_label, sample_feature, vx.attr("margin_right")("10px"), show_f_label,
        show_feature, vx.attr("margin_right")("10px"), level_label, alpha_widgets));

    // The computing output first, so that a change of the immutable feature recomputes before
    // the three drawings that depend on it.
    py::dict on_sample, on_draw;
    on_sample["sample_feature"] = sample_feature;
    on_draw["sample_feature"] = sample_feature;
    on_draw["show_feature"] = show_feature;
    on_draw["alpha"] = alpha_widgets;
    py::object out = w.attr("interactive_output");
    py::object resilience_interactive = out(resilience, on_sample);
    py::object worst_density = out(density, on_draw);
    py::object worst_histogram = out(histogram, on_draw);
    py::object all_psi = out(psi, on_draw);
    return resilience_box(self, resilience_widget, worst_density, all_psi, worst_histogram,
                          resilience_interactive);
}

py::object resilience_static_panel(py::object self, py::object sample_feature,
                                   py::object show_feature, py::object alpha) {
    py::object w = name("widgets");
    py::object made = new_kit(self);
    py::object resilience_interactive = w.attr("Output")();
    py::object worst_density = w.attr("Output")();
    py::object worst_histogram = w.attr("Output")();
    py::object all_psi = w.attr("Output")();
    made.attr("resilience")(sample_feature);
    AreaSteps steps;
    steps.run(resilience_interactive, [&] { made.attr("resilience_perf")(); });
    steps.run(worst_density,
              [&] { made.attr("resilience_density_shift")(show_feature, alpha); });
    steps.run(worst_histogram,
              [&] { made.attr("resilience_histogram_shift")(show_feature, alpha); });
    steps.run(all_psi, [&] { made.attr("resilience_psi")(show_feature, alpha); });
    steps.raise_first();
    return resilience_box(self, py::none(), worst_density, all_psi, worst_histogram,
                          resilience_interactive);
}

}  // namespace vexo::triageboard
