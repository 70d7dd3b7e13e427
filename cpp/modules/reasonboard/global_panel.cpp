/*
 * Assembles the global tab as a widget tree: an importance chart on top, then a one-feature and a
 * two-feature section. The importance chart is drawn during the call, while the other charts sit
 * in output areas that redraw when their feature choosers change. The panel must already hold a
 * `reasonkit`, since none is created here and the callbacks fetch it from the panel on each run.
 * The number of ranked features decides the shape: none leaves the importance chart alone, one
 * replaces the pair charts with a notice, two or more gives the full tab.
 */
#include "reasonboard.hpp"

namespace vexo::reasonboard {

using namespace vexo::panels;

namespace {

constexpr const char* kModule = "vexo.dashboard.reasonboard";

// `value` has to be one of `options`, because a Dropdown refuses a value outside its list. The
// "initial" description width lets the label take the room its text needs.
py::object feature_chooser(const py::list& options, py::handle value, const char* description) {
    return make("Dropdown", py::dict("options"_a = options, "value"_a = value,
                                     "description"_a = description, "disabled"_a = false,
                                     "style"_a = py::dict("description_width"_a = "initial")));
}


}  // namespace

py::object global_panel(py::object self) {
    // Leaves before `reasonkit` is read, so a model with all-zero coefficients gets its message
    // even when no kit has been stored yet.
    if (auto guard = zero_coefficient_box(self)) return *guard;
    py::object width = self.attr("widget_size"), space_style = self.attr("space_style");

    py::object space_layout = make("Box", py::dict("layout"_a = sized("width", self.attr("space_size"))));
    py::object ex_vi_output = make("Output");
    guarded(ex_vi_output, [&] { self.attr("reasonkit").attr("fi")(); });
    py::object vi_box = box("Box", {ex_vi_output}, py::dict("layout"_a = sized("width", width)));
    py::object space_vi = make("Box", py::dict("layout"_a = sized("width", width)));
    py::object vi_row = hbox({vi_box, space_vi, space_layout},
                             py::dict("layout"_a = sized("justify_content", space_style)));
    py::object vi_all = vbox({vi_row}, py::dict("layout"_a = sized("height", py::str("30%"))));

    // The slice is Python's [::-1]. A `pfi_rank` of a, b, c becomes c, b, a, so the one-feature
    // chooser starts on c and the pair choosers start on c and b.
    py::object reverse = vexo::bind::lib("builtins").attr("slice")(py::none(), py::none(), -1);
    py::list feature_lis(self.attr("reasonkit").attr("pfi_rank")[reverse]);
    const auto n_features = py::len(feature_lis);
    // Both exits of the function go through this helper, so the short view and the full one get
    // the same layout and the same "fix-img" class.
    auto global_view = [](std::initializer_list<py::object> parts) {
        return classed(box("VBox", parts, py::dict("layout"_a = sized("justify_content",
                                                                       py::str("space-between")))),
                       {"fix-img"});
    };
    // A model without features has only its importance chart.
    if (n_features == 0) return global_view({vi_all});

    py::object uni_feature_0 = feature_chooser(feature_lis, feature_lis[0], "Feature 1:");
    // These stay null handles when there are fewer than two features, so they may be used only
    // behind the same n_features >= 2 test that fills them.
    py::object bi_feature_0, bi_feature_1;
    if (n_features >= 2) {
        // A separate widget from uni_feature_0 despite the equal label and starting value: moving
        // one section's chooser leaves the other section's charts alone.
        bi_feature_0 = feature_chooser(feature_lis, feature_lis[0], "Feature 1:");
        bi_feature_1 = feature_chooser(feature_lis, feature_lis[1], "Feature 2:");
    }
    // explain_pdp / explain_ale(feature0, feature1=None): draw through the panel's current
    // `reasonkit`, read afresh on every run.
    auto chart_area = [&](const char* callback, const char* request,
                          std::vector<Binding> bindings) {
        // The callback outlives this function, so it copies `self` and the request pointer instead
        // of referring to locals. The pointer stays valid because the callers pass string
        // literals.
        return interactive_output(
            std::string("Reasonboard.global_panel.<locals>.") + callback, kModule, bindings,
            [self, request](const py::dict& a) {
                // The one-feature bindings carry no "feature1" key, so the kit method then
                // receives None as its second feature; this is how a single callback serves both
                // sections.
                py::object feature1 = py::none();
                if (a.contains("feature1")) {
                    feature1 = a["feature1"];
                    // A pair both charts refuse is said once, under them (pair_note); the
                    // charts of the pair before go.
                    if (!pair_fits(self.attr("reasonkit"), a["feature0"], feature1)) {
                        // Returning without this would leave the previous pair's chart on screen
                        // under choosers that now name another pair.
                        clear();
                        return;
                    }
                }
                draw_or_notify([&] { self.attr("reasonkit").attr(request)(a["feature0"], feature1); });
            });
    };
    auto chart_column = [&](py::object up, py::object down) {
        return vbox({up, vx("margin_top")("10px"), down}, py::dict("layout"_a = sized("width", width)));
    };
    // Fills the place above the ALE chart where the PDP column has its chooser, so that the two
    // charts start at about the same height.
    auto empty_top = [] { return make("HBox", py::dict("layout"_a = sized("height", py::str("30px")))); };

    const std::vector<Binding> uni = {{"feature0", uni_feature_0}};
    py::object pdp_uni_up = hbox({uni_feature_0});
    py::object pdp_uni_down = chart_area("explain_pdp", "pdp", uni);
    py::object pdp_explain_01 = chart_column(pdp_uni_up, pdp_uni_down);
    py::object ale_uni_up = empty_top();
    // Bound to the chooser shown in the PDP column, so one change redraws both one-feature charts.
    py::object ale_uni_down = chart_area("explain_ale", "ale", uni);
    py::object ale_explain_01 = chart_column(ale_uni_up, ale_uni_down);

    py::object pdp_explain_02, ale_explain_02, pair_note;
    if (n_features >= 2) {
        const std::vector<Binding> bi = {{"feature0", bi_feature_0}, {"feature1", bi_feature_1}};
        // Made before the chart areas bound to the same choosers, so that it speaks first.
        pair_note = guarded_interactive_output(
            "Reasonboard.global_panel.<locals>.check_pair", kModule, bi,
            [self](const py::dict& a) {
                // Called for its exception alone: the result is dropped, and a refusal becomes the
                // text of the note. The two chart areas make the same check through pair_fits,
                // which turns the refusal into false, so the reason isn't repeated there.
                self.attr("reasonkit").attr("_pair")(a["feature0"], a["feature1"]);
            });
        // Two choosers as wide as their options may not fit the column side by side: the
        // second goes under the first instead of being cut off by the column.
        py::object pdp_bi_up = hbox({bi_feature_0, vx("margin_top")("5px"), bi_feature_1},
                                    py::dict("layout"_a = layout(py::dict(
                                                 "flex_flow"_a = "row wrap"))));
        py::object pdp_bi_down = chart_area("explain_pdp", "pdp", bi);
        pdp_explain_02 = chart_column(pdp_bi_up, pdp_bi_down);
        py::object ale_bi_up = empty_top();
        py::object ale_bi_down = chart_area("explain_ale", "ale", bi);
        ale_explain_02 = chart_column(ale_bi_up, ale_bi_down);
    }

    auto section = [&](const char* heading, std::vector<py::object> body) {
        py::list kids;
        kids.append(vbox(
            {html(heading), make("Box", py::dict("layout"_a = sized("height", py::str("15px"))))}));
        for (auto& part : body) kids.append(part);
        return make("VBox", py::dict("children"_a = kids,
                                     "layout"_a = sized("height", py::str("30%"))));
    };
    // Takes the finished columns and adds the spacer already used in the importance row; one
    // spacer widget appears in several rows.
    auto chart_row = [&](py::object left, py::object right) {
        return hbox({left, vx("margin_right")("30px"), right, space_layout},
                    py::dict("layout"_a = sized("justify_content", space_style)));
    };
    py::object uni_explain_all =
        section("<h4>Univariate:</h4>", {chart_row(pdp_explain_01, ale_explain_01)});
    // A model with one feature gets a line in place of the two-feature charts; with two, a pair
    // both charts refuse is said once, under them.
    py::object bi_explain_all =
        n_features >= 2
            ? section("<h4>Bivariate:</h4>", {chart_row(pdp_explain_02, ale_explain_02), pair_note})
            : section("<h4>Bivariate:</h4>",
                      {notification("Bivariate explanation needs two features.", "info")});
    // Placement follows this list and not the order of creation, which is why the pair note can be
    // made before the pair charts and still appear below them.
    return global_view({vi_all, vx("divider")(), uni_explain_all, vx("divider")(), bi_explain_all});
}

}  // namespace vexo::reasonboard
