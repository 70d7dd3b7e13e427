#include "reasonboard.hpp"

#include "vexo/bind/signature.hpp"

namespace vexo::reasonboard {

namespace {

// explain_pdp / explain_ale: the callback of one chart area, drawing through the panel's
// current `reasonkit`, read afresh on every run.
py::object chart_callback(py::object self, const char* callback, const char* request) {
    using vexo::bind::param;
    return vexo::bind::signed_function(
        std::string("Reasonboard.global_panel.<locals>.") + callback,
        "vexo.dashboard.reasonboard", {param("feature0"), param("feature1", py::none())},
        [self, request](const py::dict& a) {
            self.attr("reasonkit").attr(request)(a["feature0"], a["feature1"]);
            return py::object(py::none());
        });
}

py::object feature_chooser(const py::list& options, py::handle value, const char* description) {
    py::dict style;
    style["description_width"] = "initial";
    return widget("Dropdown")("options"_a = options, "value"_a = value,
                              "description"_a = description, "disabled"_a = false,
                              "style"_a = style);
}

}  // namespace

py::object global_panel(py::object self) {
    if (auto box = zero_coefficient_box(self)) return *box;
    py::object Box = widget("Box"), HBox = widget("HBox"), VBox = widget("VBox");
    py::object HTML = widget("HTML"), Layout = widget("Layout");
    py::object width = self.attr("widget_size"), space_style = self.attr("space_style");

    py::object space_layout = Box("layout"_a = Layout("width"_a = self.attr("space_size")));
    py::object ex_vi_output = widget("Output")();
    in_area(ex_vi_output, [&] { self.attr("reasonkit").attr("fi")(); });
    py::object vi_box = Box(children({ex_vi_output}), "layout"_a = Layout("width"_a = width));
    py::object space_vi = Box("layout"_a = Layout("width"_a = width));
    py::object vi_row = HBox(children({vi_box, space_vi, space_layout}),
                             "layout"_a = Layout("justify_content"_a = space_style));
    py::object vi_all = VBox(children({vi_row}), "layout"_a = Layout("height"_a = "30%"));

    py::object reverse = py::module_::import("builtins").attr("slice")(py::none(), py::none(), -1);
    py::list feature_lis(self.attr("reasonkit").attr("pfi_rank")[reverse]);
    const auto n_features = py::len(feature_lis);
    if (n_features == 0) {
        // No feature to chart: the importance chart alone.
        py::object global_all = VBox(children({vi_all}),
                                     "layout"_a = Layout("justify_content"_a = "space-between"));
        global_all.attr("add_class")("fix-img");
        return global_all;
    }
    py::object uni_feature_0 = feature_chooser(feature_lis, feature_lis[0], "Feature 1:");
    py::object bi_feature_0, bi_feature_1;
    if (n_features >= 2) {
        bi_feature_0 = feature_chooser(feature_lis, feature_lis[0], "Feature 1:");
        bi_feature_1 = feature_chooser(feature_lis, feature_lis[1], "Feature 2:");
    }
    py::object explain_pdp = chart_callback(self, "explain_pdp", "pdp");
    py::object explain_ale = chart_callback(self, "explain_ale", "ale");
    py::object interactive_output = name("widgets").attr("interactive_output");

    auto chart_column = [&](py::object up, py::object down) {
        return VBox(children({up, vx("margin_top")("10px"), down}),
                    "layout"_a = Layout("width"_a = width));
    };
    auto section = [&](const char* heading, py::object body) {
        py::object heading_block = VBox(children(
            {HTML(heading), Box("layout"_a = Layout("height"_a = "15px"))}));
        return VBox(children({heading_block, body}), "layout"_a = Layout("height"_a = "30%"));
    };
    auto chart_row = [&](py::object left, py::object right) {
        return HBox(children({left, vx("margin_right")("30px"), right, space_layout}),
                    "layout"_a = Layout("justify_content"_a = space_style));
    };

    py::dict uni_controls;
    uni_controls["feature0"] = uni_feature_0;
    py::object pdp_uni_up = HBox(children({uni_feature_0}));
    py::object pdp_uni_down = interactive_output(explain_pdp, uni_controls);
    py::object pdp_explain_01 = chart_column(pdp_uni_up, pdp_uni_down);
    py::object ale_uni_up = HBox("layout"_a = Layout("height"_a = "30px"));
    py::object ale_uni_down = interactive_output(explain_ale, uni_controls);
    py::object ale_explain_01 = chart_column(ale_uni_up, ale_uni_down);

    py::object pdp_explain_02, ale_explain_02;
    if (n_features >= 2) {
        py::dict bi_controls;
        bi_controls["feature0"] = bi_feature_0;
        bi_controls["feature1"] = bi_feature_1;
        py::object pdp_bi_up = HBox(children({bi_feature_0, vx("margin_top")("5px"), bi_feature_1}));
        py::object pdp_bi_down = interactive_output(explain_pdp, bi_controls);
        pdp_explain_02 = chart_column(pdp_bi_up, pdp_bi_down);
        py::object ale_bi_up = HBox("layout"_a = Layout("height"_a = "30px"));
        py::object ale_bi_down = interactive_output(explain_ale, bi_controls);
        ale_explain_02 = chart_column(ale_bi_up, ale_bi_down);
    }
    py::object uni_explain_all =
        section("<h4>Univariate:</h4>", chart_row(pdp_explain_01, ale_explain_01));
    // A model with one feature gets a line in place of the two-feature charts.
    py::object bi_explain_all = section(
        "<h4>Bivariate:</h4>",
        n_features >= 2
            ? chart_row(pdp_explain_02, ale_explain_02)
            : HTML("<p class='notification info'>Bivariate explanation needs two features.</p>"));

    py::object global_all =
        VBox(children({vi_all, vx("divider")(), uni_explain_all, vx("divider")(), bi_explain_all}),
             "layout"_a = Layout("justify_content"_a = "space-between"));
    global_all.attr("add_class")("fix-img");
    return global_all;
}

}  // namespace vexo::reasonboard
