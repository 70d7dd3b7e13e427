// The global tab and its static twin.
#include "insightboard.hpp"

namespace vexo::insightboard {

namespace {

using vexo::panels::make;

// Stacks the heading over an empty 15px Box that serves as a gap. The heading depends on the name
// the experiment gives the registered pipeline, not on class_is: exactly "reludnn" gives "Local
// Linear Profiles:", any other name "Effect Plot:".
py::object effect_label(py::handle self) {
    py::object pipeline =
        self.attr("experiment").attr("registered_pipeline")[self.attr("model")];
    py::object model_name = self.attr("experiment").attr("_get_model_name")(pipeline);
    const bool relu_profiles = py::str("reludnn").equal(model_name);
    py::object heading = vexo::panels::html(relu_profiles ? "<h4>Local Linear Profiles:</h4>"
                                                          : "<h4>Effect Plot:</h4>");
    py::object name_space =
        make("Box", py::dict("layout"_a = vexo::panels::layout(py::dict("height"_a = "15px"))));
    return vexo::panels::vbox({heading, name_space});
}

// Lays out the effect columns for both the live and the static tab. The row's height takes
// `widget_size`, the same percentage string that sets the column widths.
py::object effect_row(py::handle self, std::initializer_list<py::object> children) {
    return vexo::panels::hbox(
        children, py::dict("layout"_a = vexo::panels::layout(
                               py::dict("justify_content"_a = self.attr("space_style"),
                                        "height"_a = self.attr("widget_size")))));
}

// GAM models get a row with the main effect alone; the interaction column and its trailing spacer
// are left out.
bool gam(py::handle self) { return class_is(self, {"GAMRegressor", "GAMClassifier"}); }

}  // namespace

// GLM and tree models return early, so the effect views below are built for the other families
// only. The sub-panels are called through the Python object, so an override in a subclass takes
// effect.
py::object global_panel(py::object self) {
    if (class_is(self, {"GLMRegressor", "GLMClassifier"})) {
        if (zero_coefficients(self)) return zero_coefficient_notice();
        py::object vi_out = self.attr("vi_panel")(spacer(self.attr("space_size")));
        return vexo::panels::vbox({margin_top("10px"), vi_out});
    }
    if (class_is(self, {"VxDecisionTreeRegressor", "VxDecisionTreeClassifier"})) {
        py::object tree = self.attr("tree_panel")();
        return vexo::panels::vbox({margin_top("10px"), tree});
    }
    py::object label = effect_label(self);
    // One spacer object is handed to vi_panel and, when there is an interaction column, also
    // closes the effect row.
    py::object space_layout = spacer(self.attr("space_size"));
    py::object vi_out = self.attr("vi_panel")(space_layout);
    py::object left = self.attr("main_effect_panel")();
    py::object out_01;
    if (gam(self)) {
        out_01 = effect_row(self, {left});
    } else {
        py::object right = self.attr("interaction_effect_panel")();
        out_01 = effect_row(self, {left, margin_right("30px"), right, space_layout});
    }
    return vexo::panels::vbox({margin_top("10px"), vi_out, divider(), label, out_01});
}

py::object global_static_panel(py::object self, py::object uni_feature, py::object bi_features) {
    py::object space_layout = spacer(self.attr("space_size"));
    // Every draw below fetches the kit from the panel through kit(self), so the renewal has to
    // come first. Live callbacks on the same panel read that attribute too and use the new kit
    // from here on.
    renew_insightkit(self);
    const bool relu = class_is(self, {"ReluDNNRegressor", "ReluDNNClassifier"});
    // This function draws without main_effect_panel and interaction_effect_panel, which set these
    // sizes for the live tab, so it sets them itself. They stay on the panel: for a ReLU network
    // `inter_figsize` becomes (8, 8) where the live view had set (6, 6).
    self.attr("main_figsize") = relu ? py::make_tuple(8, 8) : py::make_tuple(8, 6);
    self.attr("inter_figsize") = relu ? py::make_tuple(8, 8) : py::make_tuple(8, 6);
    if (class_is(self, {"GLMRegressor", "GLMClassifier"}) && zero_coefficients(self)) {
        return zero_coefficient_notice();
    }
    if (class_is(self, {"GLMRegressor", "GLMClassifier", "VxDecisionTreeRegressor",
                        "VxDecisionTreeClassifier"})) {
        py::object vi_out = self.attr("vi_panel")(space_layout);
        return vexo::panels::vbox({margin_top("10px"), vi_out});
    }
    py::object label = effect_label(self);
    py::object vi_out = self.attr("vi_panel")(space_layout);
    py::object column_width =
        vexo::panels::layout(py::dict("width"_a = self.attr("widget_size")));
    py::object out0 = make("Output");
    draw_in(out0, [&] {
        kit(self).attr("main_effect")(uni_feature, "figsize"_a = self.attr("main_figsize"));
    });
    py::object left = vexo::panels::vbox({out0}, py::dict("layout"_a = column_width));
    py::object out_01;
    if (gam(self)) {
        out_01 = effect_row(self, {left});
    } else {
        py::object out1 = make("Output");
        draw_in(out1, [&] {
            // With no pair given, the kit receives the string "None" twice, not Python's None.
            if (bi_features.is_none()) {
                kit(self).attr("interaction_effect")("None", "None",
                                                     "figsize"_a = self.attr("inter_figsize"));
            } else {
                // The pair is read inside draw_in, so a value that cannot be indexed, or has fewer
                // than two items, shows its error in out1 and the rest of the tab is still built.
                py::object first = bi_features[py::int_(0)], second = bi_features[py::int_(1)];
                kit(self).attr("interaction_effect")(first, "feature1"_a = second,
                                                     "figsize"_a = self.attr("inter_figsize"));
            }
        });
        py::object right = vexo::panels::vbox(
            {out1}, py::dict("layout"_a = vexo::panels::layout(
                                 py::dict("width"_a = self.attr("widget_size")))));
        out_01 = effect_row(self, {left, margin_right("30px"), right, space_layout});
    }
    return vexo::panels::vbox({margin_top("10px"), vi_out, divider(), label, out_01});
}

}  // namespace vexo::insightboard
