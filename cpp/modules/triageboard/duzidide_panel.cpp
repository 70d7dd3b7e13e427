/*
 * Supplies the weak-spot tab in two forms on top of the shared slicing code. The interactive form
 * hands weak_search to slicing_tab together with its controls; the static one makes a new workflow
 * object and searches once with the caller's arguments. Both pass kWeakSteps, which bundles the
 * search with the names the shared code needs.
 */
#include "slicing_form.hpp"

namespace vexo::triageboard {

namespace {

// One weak-spot search on the panel's workflow object with the tab's control values.
void weak_search(py::handle self, const py::dict& a) {
    const ChartShape shape = tab_chart_shape(self, a["feature1"], a["feature2"]);
    // True for "Testing" alone; the default "Training" gives false.
    const bool testing = py::object(a["use_test"]).equal(py::str("Testing"));
    py::object method = method_text(a["approach"], true);
    kit(self).attr("duzidide")(a["feature1"], a["feature2"], method, a["threshold"],
                               a["support"], shape.n_bins, testing);
}

const SlicingSteps kWeakSteps{weak_search, "duzidide_obj", "duzidide_plot", "duzidide_result"};

}  // namespace

py::object duzidide_panel(py::object self) {
    SlicingControls c = slicing_controls(
        self, py::make_tuple("Histogram slicing", "Tree slicing", "Ensemble slicing"));
    py::object bi_use_test = slicing_control(
        "Dropdown", py::dict("options"_a = py::make_tuple("Training", "Testing"), "value"_a = "Training"));
    py::list extra_labels, extra_inputs;
    extra_labels.append(pn::html("Dataset:"));
    extra_inputs.append(bi_use_test);
    return slicing_tab(self, slicing_form(c, extra_labels, extra_inputs),
                       slicing_bindings(c, {{"use_test", bi_use_test}}), "bifea_input", "df_out",
                       kWeakSteps);
}

// The arguments reach the search unchanged: approach and n_bins skip the conversions done in
// weak_search, so the caller must give them in the form duzidide accepts.
py::object duzidide_static_panel(py::object self, py::object feature1, py::object feature2,
                                 py::object approach, py::object threshold, py::object support,
                                 py::object n_bins, py::object use_test) {
    py::object made = new_kit(self);
    made.attr("duzidide")(feature1, feature2, approach, threshold, support, n_bins, use_test);
    return slicing_static_tab(self, made, kWeakSteps, feature2);
}

}  // namespace vexo::triageboard
