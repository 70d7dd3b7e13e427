/*
 * Builds the overfit view, either as a tab whose dropdowns trigger a new computation and drawing
 * or as a chart drawn once from given arguments. In both, `overfit` has to run before
 * `overfit_perf`, because the first stores the result on the Rivalkit and the second draws. The
 * tab works with the Rivalkit already stored on the panel, and the static form makes a new one.
 */
#include "rivalboard.hpp"

namespace vexo::rivalboard {

namespace {

py::object column(py::object child, const char* width) {
    return pn::vbox({child}, py::dict("layout"_a = pn::layout(py::dict("width"_a = width))));
}

py::dict auto_width() { return py::dict("width"_a = "auto"); }

}  // namespace

py::object overfit_panel(py::object self) {
    py::object approach = pn::make(
        "Dropdown", py::dict("options"_a = py::make_tuple("Histogram slicing", "Tree slicing"),
                             "value"_a = "Histogram slicing", "disabled"_a = false,
                             "layout"_a = pn::layout(auto_width())));
    py::object features = self.attr("feature_lis");
    // The first feature is the starting choice, so `feature_lis` must hold at least one entry.
    py::object feature = pn::make(
        "Dropdown", py::dict("options"_a = features, "value"_a = features[py::int_(0)],
                             "disabled"_a = false, "layout"_a = pn::layout(auto_width())));
    py::object approach_label = pn::html("Method:");
    py::object feature_label = pn::html("Feature:");
    py::object bi_ui0 = pn::hbox({column(feature_label, "70px"), column(feature, "15%"),
                                  pn::vx_widget().attr("margin_right")("10px"),
                                  column(approach_label, "70px"), column(approach, "15%")});
    // The tab keeps the comparison it was built with, so its chart goes on naming those models.
    py::object made = kit(self);
    // The binding names are the keys the body reads from `a`, so the two must be changed together.
    // Capturing `made` by value holds a reference that keeps the Rivalkit alive as long as the
    // callback.
    py::object bi_out0 = tab_output(
        "bifea_over", {{"feature1", feature}, {"approach", approach}}, [made](const py::dict& a) {
            // Translates the dropdown text for `overfit`: "Tree slicing" becomes "tree". A new
            // dropdown option needs an entry here too, or the look-up raises KeyError.
            py::dict method_dict("Histogram slicing"_a = "histogram", "Tree slicing"_a = "tree");
            made.attr("overfit")(a["feature1"], method_dict[a["approach"]], 10, 20);
            made.attr("overfit_perf")("figsize"_a = py::make_tuple(8, 6));
        });
    py::object bi_out_0 = pn::hbox({pn::column(bi_out0, self.attr("widget_size"))});
    return pn::vbox({bi_ui0, pn::vx_widget().attr("margin_top")("10px"), bi_out_0},
                    py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

py::object overfit_static_panel(py::object self, py::object feature1, py::object approach,
                                py::object threshold, py::object n_bins) {
    py::object made = new_kit(self);
    py::object bi_out0 = pn::make("Output");
    // Runs outside `draw_in`, so a failed computation goes straight to the caller and is not shown
    // in the output area.
    made.attr("overfit")(feature1, approach, threshold, n_bins);
    draw_in(bi_out0, [&] { made.attr("overfit_perf")("figsize"_a = py::make_tuple(8, 6)); });
    py::object bi_out_0 = pn::hbox({pn::column(bi_out0, self.attr("widget_size"))});
    return pn::vbox({bi_out_0}, py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

}  // namespace vexo::rivalboard
