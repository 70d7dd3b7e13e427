// The local tab and its static twin.
#include "insightboard.hpp"

namespace vexo::insightboard {

namespace {

using vexo::panels::html;
using vexo::panels::layout;
using vexo::panels::make;

// Heading for the families that show a single local chart; the two below head the columns of the
// families that show feature and effect importance side by side.
const char* const kLocalName = "<h4>Local Exact Interpretability:</h4>";
const char* const kOut0Name = "<h4 style=\"margin-bottom: 0px\">Local Feature Importance:</h4>";
const char* const kOut1Name = "<h4 style=\"margin-bottom: 0px\">Local Effect Importance:</h4>";

// Wraps CSS settings as the {"layout": Layout} keyword dictionary that the box helpers take, so
// {"width": "50%"} becomes a ready argument for vbox or hbox.
py::dict with_layout(py::dict kw) { return py::dict("layout"_a = layout(kw)); }

// The local feature importance, or for trees the decision path, of sample `idx`.
void vi_local_interpret(py::handle self, py::object idx, py::object centered) {
    // Trees ignore `centered`; the decision path has no such option.
    if (class_is(self, {"VxDecisionTreeRegressor", "VxDecisionTreeClassifier"})) {
        kit(self).attr("get_local_tree")(idx);
    } else {
        kit(self).attr("fi_local")(idx, "centered"_a = centered);
    }
}

}  // namespace

// Builds the index chooser once, then picks one of four layouts by model family. Each chart is
// tied to the chooser through interactive_output, and its callback asks the panel for the kit when
// it runs.
py::object local_panel(py::object self) {
    if (zero_coefficients(self)) return zero_coefficient_notice();
    const auto rows =
        py::len(self.attr("experiment").attr("data").attr("x"));  // rows of the data
    // Sample indexes start at zero, so 100 rows allow 0 to 99. The length is unsigned; casting it
    // before the subtraction keeps the arithmetic signed, so no rows gives -1 and not a huge
    // number.
    py::object ex_index = make(
        "BoundedIntText",
        py::dict("value"_a = 0, "min"_a = 0, "max"_a = static_cast<long long>(rows) - 1,
                 "disabled"_a = false, "style"_a = py::dict("description_width"_a = "initial"),
                 "layout"_a = layout(py::dict("width"_a = "30%"))));
    // The row displays this view, but the outputs below listen to ex_index itself, which holds the
    // value.
    py::object index_view = vexo::panels::with_note(ex_index);
    // Created for every model, yet shown and wired only for ReLU networks and GLMs. It starts
    // ticked, which matches the fixed true that the other families use.
    py::object centered = make("Checkbox", py::dict("value"_a = true, "indent"_a = false));
    // The callbacks capture `self` by value, since they run after this function has returned and
    // must keep the panel alive. The row helper below may capture by reference because it is
    // called only within this function.
    auto vi_idx = [self](const py::dict& a) {
        vi_local_interpret(self, a["idx"], py::bool_(true));
    };
    auto vi_idx_centered = [self](const py::dict& a) {
        vi_local_interpret(self, a["idx"], a["centered"]);
    };
    auto ei_idx = [self](const py::dict& a) { kit(self).attr("ei_local")(a["idx"]); };
    py::object local_name = html(kLocalName);
    py::object index_label = html("<p>Sample Index:</p>");
    py::object centered_label = html("<p>Centered:</p>");
    auto row = [&](const char* width, bool with_centered) {
        py::dict kw("layout"_a = layout(py::dict("width"_a = width, "align_items"_a = "center")));
        if (with_centered) {
            return vexo::panels::hbox({index_label, margin_right("5px"), index_view,
                                       margin_right("10px"), centered_label, centered},
                                      kw);
        }
        return vexo::panels::hbox({index_label, margin_right("5px"), index_view}, kw);
    };
    // Default row without the checkbox; the ReLU and GLM branch replaces it with a wider one.
    py::object local_ui0 = row("50%", false);
    py::dict spread = with_layout(py::dict("justify_content"_a = "space-between"));
    py::object widget_size = self.attr("widget_size");
    const std::string qual = "Insightboard.local_panel.vi_local_interpret";
    const bool relu = class_is(self, {"ReluDNNRegressor", "ReluDNNClassifier"});
    const bool glm = class_is(self, {"GLMRegressor", "GLMClassifier"});
    if (relu || glm) {
        local_ui0 = row(relu ? "70%" : "60%", true);
        // Both controls are inputs here, so the callback gets "idx" and "centered" together. The
        // keys must match the names vi_idx_centered reads.
        py::object local_out1 = vexo::panels::interactive_output(
            qual, kModule, {{"idx", ex_index}, {"centered", centered}}, vi_idx_centered);
        py::object box = vexo::panels::box("Box", {local_out1},
                                           with_layout(py::dict("width"_a = widget_size)));
        return vexo::panels::vbox({local_name, local_ui0, margin_top("10px"), box}, spread);
    }
    // The decision path is placed straight into the column, without the `widget_size` box that
    // limits the other single charts.
    if (class_is(self, {"VxDecisionTreeRegressor", "VxDecisionTreeClassifier"})) {
        py::object local_out1 =
            vexo::panels::interactive_output(qual, kModule, {{"idx", ex_index}}, vi_idx);
        return vexo::panels::vbox({local_name, local_ui0, margin_top("10px"), local_out1},
                                  spread);
    }
    if (class_is(self, {"GAMRegressor", "GAMClassifier"})) {
        py::object local_out1 =
            vexo::panels::interactive_output(qual, kModule, {{"idx", ex_index}}, vi_idx);
        py::object box = vexo::panels::box("Box", {local_out1},
                                           with_layout(py::dict("width"_a = widget_size)));
        return vexo::panels::vbox({local_name, local_ui0, margin_top("10px"), box}, spread);
    }
    // The remaining families get two charts driven by the same ex_index, so one change of index
    // applies to both. This layout has no "Local Exact Interpretability" heading, as each column
    // carries its own.
    py::object out0_name = html(kOut0Name), out1_name = html(kOut1Name);
    py::object local_out0 =
        vexo::panels::interactive_output(qual, kModule, {{"idx", ex_index}}, vi_idx);
    py::object local_out1 = vexo::panels::interactive_output(
        "Insightboard.local_panel.ei_local_interpret", kModule, {{"idx", ex_index}}, ei_idx);
    py::dict column = with_layout(py::dict("width"_a = widget_size));
    py::object local_out0_all = vexo::panels::vbox(
        {out0_name, margin_top("10px"), vexo::panels::box("Box", {local_out0})}, column);
    py::object local_out1_all = vexo::panels::vbox(
        {out1_name, margin_top("10px"), vexo::panels::box("Box", {local_out1})}, column);
    py::object graphs = vexo::panels::hbox(
        {local_out0_all, margin_right("30px"), local_out1_all, spacer(self.attr("space_size"))},
        with_layout(py::dict("justify_content"_a = "space-between", "height"_a = widget_size)));
    return vexo::panels::vbox({local_ui0, margin_top("10px"), graphs}, spread);
}

// The zero-coefficient test comes before the renewal, so in that case the panel keeps the kit it
// had. There are no choosers: `idx` goes to the kit as given, without the range limit of the live
// index box.
py::object local_static_panel(py::object self, py::object idx) {
    if (zero_coefficients(self)) return zero_coefficient_notice();
    renew_insightkit(self);
    if (class_is(self, {"ReluDNNRegressor", "ReluDNNClassifier", "GLMRegressor",
                        "GLMClassifier", "VxDecisionTreeRegressor", "VxDecisionTreeClassifier",
                        "GAMRegressor", "GAMClassifier"})) {
        py::object local_name = html(kLocalName);
        py::object local_out1 = make("Output");
        // No `centered` is passed, so the kit's own default applies.
        draw_in(local_out1, [&] { kit(self).attr("fi_local")(idx); });
        return vexo::panels::vbox(
            {local_name, margin_top("10px"), local_out1},
            with_layout(py::dict("justify_content"_a = "space-between", "width"_a = "50%")));
    }
    py::object out0_name = html(kOut0Name), out1_name = html(kOut1Name);
    py::object local_out0 = make("Output");
    // Each chart has its own output area and its own draw_in, so if feature importance fails, the
    // error appears in its column and effect importance is still drawn.
    draw_in(local_out0, [&] { kit(self).attr("fi_local")(idx); });
    py::object local_out1 = make("Output");
    draw_in(local_out1, [&] { kit(self).attr("ei_local")(idx); });
    py::dict full = with_layout(py::dict("width"_a = "100%"));
    py::object graphs = vexo::panels::hbox(
        {vexo::panels::vbox({out0_name, margin_top("10px"), local_out0}, full),
         margin_right("30px"),
         vexo::panels::vbox({out1_name, margin_top("10px"), local_out1}, full),
         spacer(self.attr("space_size"))},
        with_layout(py::dict("justify_content"_a = "space-between")));
    return vexo::panels::vbox({graphs},
                              with_layout(py::dict("justify_content"_a = "space-between")));
}

}  // namespace vexo::insightboard
