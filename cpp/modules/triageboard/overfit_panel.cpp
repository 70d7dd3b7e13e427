/*
 * Supplies the overfit tab, interactive or static, as a thin layer over the shared slicing code.
 * Both forms describe the search through kOverfitSteps; the interactive one takes its values from
 * the controls, while the static one computes once on a new workflow object.
 */
#include "slicing_form.hpp"

namespace vexo::triageboard {

namespace {

// One overfit search on the panel's workflow object with the tab's control values.
void overfit_search(py::handle self, const py::dict& a) {
    const ChartShape shape = tab_chart_shape(self, a["feature1"], a["feature2"]);
    py::object method = method_text(a["approach"], false);
    kit(self).attr("overfitting")(a["feature1"], a["feature2"], method, a["threshold"],
                                  a["support"], shape.n_bins);
}

const SlicingSteps kOverfitSteps{overfit_search, "overfit_obj", "overfitting_plot",
                                 "overfitting_result"};

}  // namespace

py::object overfit_panel(py::object self) {
    // Offers two approaches, without the ensemble slicing of the weak-spot tab, and adds no
    // controls of its own, hence the empty lists and bindings.
    SlicingControls c =
        slicing_controls(self, py::make_tuple("Histogram slicing", "Tree slicing"));
    return slicing_tab(self, slicing_form(c, py::list(), py::list()), slicing_bindings(c, {}),
                       "bifea_over", "result_over", kOverfitSteps);
}

py::object overfit_static_panel(py::object self, py::object feature1, py::object feature2,
                                py::object approach, py::object threshold, py::object support,
                                py::object n_bins) {
    py::object made = new_kit(self);
    made.attr("overfitting")(feature1, feature2, approach, threshold, support, n_bins);
    return slicing_static_tab(self, made, kOverfitSteps, feature2);
}

}  // namespace vexo::triageboard
