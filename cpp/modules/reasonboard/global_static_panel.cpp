/*
 * Draws the global explanations once for given features, with no choosers and no callbacks. A
 * fresh kit is stored on the panel first, and the importance, PDP and ALE charts are then drawn
 * through it into separate output areas. The pair is checked before either two-feature chart is
 * attempted, and the outcome of that check decides whether both are drawn or both stay empty. The
 * areas are arranged in the same order as in the interactive tab, with the pair's message at the
 * bottom.
 */
#include "reasonboard.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/inputs.hpp"

#include <vector>

namespace vexo::reasonboard {

using namespace vexo::panels;

py::object global_static_panel(py::object self, py::object uni_feature, py::object bi_features) {
    if (auto guard = zero_coefficient_box(self)) return *guard;
    // Comes after the guard, so an all-zero model leaves the stored kit untouched. Otherwise the
    // panel's `reasonkit` is replaced, and interactive tabs built earlier from the same panel draw
    // through the new one from then on.
    py::object reasonkit = new_reasonkit(self);
    py::object width = self.attr("widget_size"), space_style = self.attr("space_style");

    py::object space_layout = make("Box", py::dict("layout"_a = sized("width", self.attr("space_size"))));
    py::object ex_vi_output = make("Output");
    guarded(ex_vi_output, [&] { reasonkit.attr("fi")(); });
    py::object vi_box = box("Box", {ex_vi_output}, py::dict("layout"_a = sized("width", width)));
    py::object space_vi = make("Box", py::dict("layout"_a = sized("width", width)));
    py::object vi_all = hbox({vi_box, space_vi, space_layout},
                             py::dict("layout"_a = sized("justify_content", space_style)));

    // Each chart is drawn in its own area; a failure there shows in that area and the others
    // still draw. A pair both two-feature charts would refuse (missing, too short, one feature
    // twice, unknown) is said once, under them, and neither is drawn.
    py::object first = py::none(), second = py::none();
    py::object pair_note = make("Output");
    // The result tells whether the body ran to its end. The two features are declared outside
    // because draw_pair reads them later by reference; they remain None if the shape test fails.
    const bool pair_ok = guarded(pair_note, [&] {
        // A string also passes PySequence_Check and has to be ruled out by itself, or "ab" would
        // be read as the features a and b. The length is asked for last, since taking it of a
        // non-sequence such as None would raise its own, less helpful error. Lists longer than two
        // are accepted and the rest ignored: a, b, c gives the pair a, b.
        const bool sequence = PySequence_Check(bi_features.ptr()) &&
                              !py::isinstance<py::str>(bi_features) && py::len(bi_features) >= 2;
        if (!sequence) {
            // Raised inside the guarded body on purpose: the text ends up in pair_note and pair_ok
            // becomes false, instead of the error leaving the function.
            vexo::bind::raise_value_error(
                "bi_features must hold the two features of the pair, got " +
                vexo::bind::brief(bi_features));
        }
        first = bi_features.attr("__getitem__")(0);
        second = bi_features.attr("__getitem__")(1);
        // Refuses the pair by raising, so the returned value isn't needed. Running it here keeps
        // the same refusal from appearing under both charts.
        reasonkit.attr("_pair")(first, second);
    });
    auto draw_pair = [&](const char* request) {
        reasonkit.attr(request)(first, second, "figsize"_a = py::make_tuple(8, 7));
    };
    py::object pdp_uni_down = make("Output"), pdp_bi_down = make("Output");
    guarded(pdp_uni_down, [&] { reasonkit.attr("pdp")(uni_feature, py::none()); });
    // When the pair is refused the output stays empty but is still wrapped in a column below, so
    // the section keeps its structure around the note.
    if (pair_ok) guarded(pdp_bi_down, [&] { draw_pair("pdp"); });
    auto column = [&](py::object out) {
        return box("Box", {out}, py::dict("layout"_a = sized("width", width)));
    };
    py::object pdp_explain_01 = column(pdp_uni_down), pdp_explain_02 = column(pdp_bi_down);
    py::object ale_uni_down = make("Output"), ale_bi_down = make("Output");
    guarded(ale_uni_down, [&] { reasonkit.attr("ale")(uni_feature, py::none()); });
    if (pair_ok) guarded(ale_bi_down, [&] { draw_pair("ale"); });
    py::object ale_explain_01 = column(ale_uni_down), ale_explain_02 = column(ale_bi_down);

    auto section = [&](const char* heading, py::object left, py::object right,
                       std::vector<py::object> below) {
        py::object heading_block =
            vbox({html(heading), make("Box", py::dict("layout"_a = sized("height", py::str("15px"))))});
        py::object row = hbox({left, vx("margin_right")("30px"), right, space_layout},
                              py::dict("layout"_a = layout(py::dict("justify_content"_a = space_style,
                                                                    "height"_a = width))));
        // Collected in a list because the number of children varies: the one-feature section
        // passes nothing in `below`, the two-feature section passes the pair note.
        py::list kids;
        kids.append(heading_block);
        kids.append(row);
        for (auto& b : below) kids.append(b);
        return make("VBox", py::dict("children"_a = kids,
                                     "layout"_a = sized("height", py::str("30%"))));
    };
    py::object uni_explain_all =
        section("<h4>Univariate:</h4>", pdp_explain_01, ale_explain_01, {});
    py::object bi_explain_all =
        section("<h4>Bivariate:</h4>", pdp_explain_02, ale_explain_02, {pair_note});

    return classed(vbox({vi_all, vx("divider")(), uni_explain_all, vx("divider")(), bi_explain_all},
                        py::dict("layout"_a = sized("justify_content", py::str("space-between")))),
                   {"fix-img"});
}

}  // namespace vexo::reasonboard
