#include "reasonboard.hpp"

namespace vexo::reasonboard {

py::object global_static_panel(py::object self, py::object uni_feature, py::object bi_features) {
    if (auto box = zero_coefficient_box(self)) return *box;
    py::object reasonkit = new_reasonkit(self);
    py::object Box = widget("Box"), HBox = widget("HBox"), VBox = widget("VBox");
    py::object HTML = widget("HTML"), Layout = widget("Layout"), Output = widget("Output");
    py::object width = self.attr("widget_size"), space_style = self.attr("space_style");

    py::object space_layout = Box("layout"_a = Layout("width"_a = self.attr("space_size")));
    py::object ex_vi_output = Output();
    in_area(ex_vi_output, [&] { reasonkit.attr("fi")(); });
    py::object vi_box = Box(children({ex_vi_output}), "layout"_a = Layout("width"_a = width));
    py::object space_vi = Box("layout"_a = Layout("width"_a = width));
    py::object vi_all = HBox(children({vi_box, space_vi, space_layout}),
                             "layout"_a = Layout("justify_content"_a = space_style));

    // The pair is read inside each two-feature area, so a pair that is missing or too short
    // fails in that chart's area only.
    auto draw_pair = [&](const char* request) {
        py::object first = bi_features.attr("__getitem__")(0);
        py::object second = bi_features.attr("__getitem__")(1);
        reasonkit.attr(request)(first, second, "figsize"_a = py::make_tuple(8, 7));
    };
    py::object pdp_uni_down = Output(), pdp_bi_down = Output();
    in_area(pdp_uni_down, [&] { reasonkit.attr("pdp")(uni_feature, py::none()); });
    in_area(pdp_bi_down, [&] { draw_pair("pdp"); });
    auto column = [&](py::object out) {
        return Box(children({out}), "layout"_a = Layout("width"_a = width));
    };
    py::object pdp_explain_01 = column(pdp_uni_down), pdp_explain_02 = column(pdp_bi_down);
    py::object ale_uni_down = Output(), ale_bi_down = Output();
    in_area(ale_uni_down, [&] { reasonkit.attr("ale")(uni_feature, py::none()); });
    in_area(ale_bi_down, [&] { draw_pair("ale"); });
    py::object ale_explain_01 = column(ale_uni_down), ale_explain_02 = column(ale_bi_down);

    auto section = [&](const char* heading, py::object left, py::object right) {
        py::object heading_block = VBox(children(
            {HTML(heading), Box("layout"_a = Layout("height"_a = "15px"))}));
        py::object row = HBox(children({left, vx("margin_right")("30px"), right, space_layout}),
                              "layout"_a = Layout("justify_content"_a = space_style,
                                                  "height"_a = width));
        return VBox(children({heading_block, row}), "layout"_a = Layout("height"_a = "30%"));
    };
    py::object uni_explain_all = section("<h4>Univariate:</h4>", pdp_explain_01, ale_explain_01);
    py::object bi_explain_all = section("<h4>Bivariate:</h4>", pdp_explain_02, ale_explain_02);

    py::object global_all =
        VBox(children({vi_all, vx("divider")(), uni_explain_all, vx("divider")(), bi_explain_all}),
             "layout"_a = Layout("justify_content"_a = "space-between"));
    global_all.attr("add_class")("fix-img");
    return global_all;
}

}  // namespace vexo::reasonboard
