#include "reasonboard.hpp"

namespace vexo::reasonboard {

using namespace vexo::panels;

namespace {

py::object sized(const char* key, py::handle value) { return layout(py::dict(py::arg(key) = value)); }

}  // namespace

py::object global_static_panel(py::object self, py::object uni_feature, py::object bi_features) {
    if (auto guard = zero_coefficient_box(self)) return *guard;
    py::object reasonkit = new_reasonkit(self);
    py::object width = self.attr("widget_size"), space_style = self.attr("space_style");

    py::object space_layout = make("Box", py::dict("layout"_a = sized("width", self.attr("space_size"))));
    py::object ex_vi_output = make("Output");
    guarded(ex_vi_output, [&] { reasonkit.attr("fi")(); });
    py::object vi_box = box("Box", {ex_vi_output}, py::dict("layout"_a = sized("width", width)));
    py::object space_vi = make("Box", py::dict("layout"_a = sized("width", width)));
    py::object vi_all = hbox({vi_box, space_vi, space_layout},
                             py::dict("layout"_a = sized("justify_content", space_style)));

    // Each chart is drawn in its own area; a failure there (a pair that is missing or too short
    // included, since the pair is read inside) shows in that area and the others still draw.
    auto draw_pair = [&](const char* request) {
        py::object first = bi_features.attr("__getitem__")(0);
        py::object second = bi_features.attr("__getitem__")(1);
        reasonkit.attr(request)(first, second, "figsize"_a = py::make_tuple(8, 7));
    };
    py::object pdp_uni_down = make("Output"), pdp_bi_down = make("Output");
    guarded(pdp_uni_down, [&] { reasonkit.attr("pdp")(uni_feature, py::none()); });
    guarded(pdp_bi_down, [&] { draw_pair("pdp"); });
    auto column = [&](py::object out) {
        return box("Box", {out}, py::dict("layout"_a = sized("width", width)));
    };
    py::object pdp_explain_01 = column(pdp_uni_down), pdp_explain_02 = column(pdp_bi_down);
    py::object ale_uni_down = make("Output"), ale_bi_down = make("Output");
    guarded(ale_uni_down, [&] { reasonkit.attr("ale")(uni_feature, py::none()); });
    guarded(ale_bi_down, [&] { draw_pair("ale"); });
    py::object ale_explain_01 = column(ale_uni_down), ale_explain_02 = column(ale_bi_down);

    auto section = [&](const char* heading, py::object left, py::object right) {
        py::object heading_block =
            vbox({html(heading), make("Box", py::dict("layout"_a = sized("height", py::str("15px"))))});
        py::object row = hbox({left, vx("margin_right")("30px"), right, space_layout},
                              py::dict("layout"_a = layout(py::dict("justify_content"_a = space_style,
                                                                    "height"_a = width))));
        return vbox({heading_block, row}, py::dict("layout"_a = sized("height", py::str("30%"))));
    };
    py::object uni_explain_all = section("<h4>Univariate:</h4>", pdp_explain_01, ale_explain_01);
    py::object bi_explain_all = section("<h4>Bivariate:</h4>", pdp_explain_02, ale_explain_02);

    return classed(vbox({vi_all, vx("divider")(), uni_explain_all, vx("divider")(), bi_explain_all},
                        py::dict("layout"_a = sized("justify_content", py::str("space-between")))),
                   {"fix-img"});
}

}  // namespace vexo::reasonboard
