/*
 * Builds the reliability tab in two forms: an interactive one whose outputs follow controls, and a
 * static one drawn from given values. Both choose between a regression layout and another for
 * classification by looking at the model's estimator. The interactive form creates a computing
 * output first, and the drawings made after it read the result left on the workflow object. A
 * shared computation object lets a drawing find out whether that result is there before it draws.
 * The static form makes a new workflow object, computes on it, and then draws into plain outputs.
 */
#include "triageboard.hpp"

#include <cmath>

namespace vexo::triageboard {

namespace {

// Whether the bandwidth threshold is one the kit takes (a finite number above 0). The PSI view
// runs first and shows the kit's refusal; the other views bound to the threshold then draw
// nothing, so the refusal is said once.
bool usable_threshold(py::handle ratio) {
    // The type test has to come before the cast, because casting None or text to a double throws.
    // Such values count as usable here and reach the kit unchanged.
    if (!py::isinstance<py::float_>(ratio) && !py::isinstance<py::int_>(ratio)) return true;
    const double v = py::cast<double>(ratio);
    // Infinity is above 0, so the finiteness test is needed as well: 1.1 passes, while 0, -0.5,
    // NaN and infinity do not.
    return std::isfinite(v) && v > 0;
}

// The answer comes from the estimator inside the registered pipeline. A panel asks while it is
// being built, so its layout stays as chosen even if the model on `self` is changed later.
bool is_regression_model(py::handle self) {
    return py::bool_(name("is_regressor")(pipeline(self).attr("estimator")));
}

// The chart pair row: left column, 30px gap, right column and the spacer, classed "fix-img".
// `lead` (the tab's computing output) comes first when given.
py::object pair_row(py::handle self, py::object left, py::object right, py::object lead) {
    py::list children;
    // An output is visible only as part of the displayed tree, so the computing output is placed
    // here although its job is to compute.
    if (!lead.is_none()) children.append(lead);
    children.append(pn::column(left, self.attr("widget_size")));
    children.append(pn::vx_widget().attr("margin_right")("30px"));
    children.append(pn::column(right, self.attr("widget_size")));
    // With "space-between" the last child sits at the row's right edge, so this empty box holds
    // the right column `space_size` away from it.
    children.append(pn::make("Box", width(self.attr("space_size"))));
    py::object row = pn::make(
        "HBox", py::dict("children"_a = children,
                         "layout"_a = pn::layout(py::dict("width"_a = "100%",
                                                          "justify_content"_a = "space-between"))));
    return pn::classed(row, {"fix-img"});
}

py::object tab_box(py::object heading, py::object control_row, py::object pair) {
    py::list children;
    children.append(heading);
    // The static panel passes None, which leaves the heading directly above the gap and the
    // charts.
    if (!control_row.is_none()) children.append(control_row);
    children.append(pn::vx_widget().attr("margin_top")("10px"));
    children.append(pair);
    return pn::make("VBox", py::dict("children"_a = children,
                                     "layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

}  // namespace

py::object reliability_panel(py::object self) {
    py::object vx = pn::vx_widget();
    py::object eight = py::make_tuple(8, 8);
    // Only the computing callback computes; the drawing ones take the coverage so that they
    // run after it, and compute with it themselves when a static twin left a workflow object
    // without a reliability result. After a failed computation they draw nothing.
    auto reliability = pn::computation();
    // `self` is captured by value because the callbacks run after this function has returned. The
    // control holds a coverage while the kit takes a miscoverage, hence the conversion.
    auto compute = [self](py::handle coverage) {
        kit(self).attr("reliability")(pn::miscoverage(coverage));
    };
    // Gives the drawings their go-ahead: a caller must return without drawing when this is false.
    // The coverage is used just for the fallback computation.
    auto ensure = [self, reliability, compute](py::handle coverage) {
        return reliability->ready(kit(self), "reliability_obj", [&] { compute(coverage); });
    };
    // The classification views have no coverage control: their fallback is the miscoverage of
    // the initial coverage.
    auto ensure_default = [self, reliability] {
        // The 0.1 belongs to the 0.9 that `sig_level` starts with, so a change of one needs the
        // same change in the other.
        return reliability->ready(kit(self), "reliability_obj",
                                  [&] { kit(self).attr("reliability")("alpha"_a = 0.1); });
    };

    // These are lambdas so that every control gets its own style and layout. A layout is itself a
    // widget, and controls sharing one would change width together.
    auto initial = [] { return py::dict("description_width"_a = "initial"); };
    auto ten = [] { return pn::layout(py::dict("width"_a = "10%")); };
    py::object features = self.attr("feature_lis");
    py::object sig_level = pn::make(
        "BoundedFloatText", py::dict("value"_a = 0.9, "min"_a = 0, "max"_a = 1, "step"_a = 0.01,
                                     "disabled"_a = false, "style"_a = initial(), "layout"_a = ten()));
    py::object psi_ratio = pn::make(
        "BoundedFloatText", py::dict("value"_a = 1.1, "min"_a = 0.1, "max"_a = 100, "step"_a = 0.1,
                                     "disabled"_a = false, "style"_a = initial(), "layout"_a = ten()));
    // The first feature is the initial choice, so `feature_lis` must hold at least one name.
    py::object show_feature = pn::make(
        "Dropdown", py::dict("options"_a = features, "value"_a = features[py::int_(0)],
                             "disabled"_a = false, "layout"_a = ten()));
    py::object bins = pn::make(
        "BoundedIntText", py::dict("value"_a = 10, "min"_a = 1, "max"_a = 100, "step"_a = 1,
                                   "disabled"_a = false, "style"_a = initial(), "layout"_a = ten()));
    py::object level_label = pn::html("Expected Coverage:");
    py::object feature_label = pn::html("Feature:");
    py::object bins_label = pn::html("Bins:");
    auto gap = [&vx] { return vx.attr("margin_right")("10px"); };
    py::dict full = width(py::str("100%"));

    // The computing output is made first: a change of the coverage recomputes before the
    // drawings bound to it run.
    auto train_output = [&] {
        return tab_output("reliability", {{"alpha", sig_level}},
                          [self, reliability, compute](const py::dict& a) {
                              reliability->run(kit(self), [&] { compute(a["alpha"]); });
                          });
    };
    auto psi_output = [&] {
        // The coverage is bound although the plot call does not take it: the binding redraws the
        // chart after a new coverage and supplies the value for the fallback.
        return tab_output("reliability_psi", {{"alpha", sig_level}, {"threshold_ratio", psi_ratio}},
                          [self, ensure](const py::dict& a) {
                              if (!ensure(a["alpha"])) return;
                              kit(self).attr("reliability_psi")(a["threshold_ratio"]);
                          });
    };
    auto marginal_output = [&] {
        return tab_output(
            "reliability_feature",
            {{"alpha", sig_level}, {"threshold_ratio", psi_ratio}, {"feature_name", show_feature},
             {"bins", bins}},
            [self, ensure, eight](const py::dict& a) {
                // The result is checked first, then the threshold. With a threshold of 0 the chart
                // stays empty.
                if (!ensure(a["alpha"]) || !usable_threshold(a["threshold_ratio"])) return;
                kit(self).attr("reliability_marginal")(a["feature_name"], a["bins"],
                                                       a["threshold_ratio"], "figsize"_a = eight);
            });
    };

    if (is_regression_model(self)) {
        py::object psi_label = pn::html("Bandwidth Threshold:");
        py::object heading = pn::html("<h4>Conformal Prediction:</h4>");
        py::object control_row = pn::hbox({level_label, pn::with_note(sig_level), gap(),
                                           feature_label, show_feature, gap(), bins_label,
                                           pn::with_note(bins), gap(), psi_label,
                                           pn::with_note(psi_ratio)},
                                          full);
        py::object reliability_train = train_output();
        py::object reliability_interactive = psi_output();
        // Bound to the coverage alone, so changing the feature, the bins or the threshold leaves
        // this output as it is.
        py::object reliability_result =
            tab_output("reliability_result", {{"alpha", sig_level}},
                       [self, ensure](const py::dict& a) {
                           if (!ensure(a["alpha"])) return;
                           kit(self).attr("reliability_result")();
                       });
        // Made after the PSI output, which has to run first to show a refused threshold.
        py::object reliability_single = marginal_output();
        py::object reliability_right = pn::vbox({reliability_interactive, reliability_result});
        return tab_box(heading, control_row,
                       pair_row(self, reliability_single, reliability_right, reliability_train));
    }
    // The coverage control is not placed in this layout, so the outputs bound to it keep working
    // with its initial 0.9.
    py::object psi_label = pn::html("Threshold:");
    py::object heading = pn::html("");
    py::object control_row = pn::hbox(
        {feature_label, show_feature, gap(), bins_label, pn::with_note(bins), gap(), psi_label,
         pn::with_note(psi_ratio)},
        full);
    py::object reliability_train = train_output();
    py::object reliability_interactive = psi_output();
    // The bins control drives two charts here, this one and the marginal one; a new feature or
    // threshold does not redraw this one.
    py::object reliability_perf_out =
        tab_output("reliability_perf", {{"bins", bins}}, [self, ensure_default, eight](const py::dict& a) {
            if (!ensure_default()) return;
            kit(self).attr("reliability_perf")(a["bins"], "figsize"_a = eight);
        });
    // With no bindings, no control change redraws the calibration chart.
    py::object reliability_calibration_out =
        tab_output("reliability_calibration", {}, [self, ensure_default](const py::dict&) {
            if (!ensure_default()) return;
            kit(self).attr("reliability_calibration")();
        });
    // Created after the PSI output but shown above it: creation order sets who runs first, and the
    // boxes below set the position.
    py::object reliability_single = marginal_output();
    py::object reliability_left = pn::vbox({reliability_perf_out, reliability_calibration_out});
    py::object reliability_right = pn::vbox({reliability_single, reliability_interactive});
    return tab_box(heading, control_row,
                   pair_row(self, reliability_left, reliability_right, reliability_train));
}

// `alpha` goes to the kit without conversion, so the caller gives a miscoverage: 0.1 here matches
// 0.9 in the interactive control.
py::object reliability_static_panel(py::object self, py::object alpha, py::object threshold_ratio,
                                    py::object feature_name, py::object bins) {
    py::object made = new_kit(self);
    py::object eight = py::make_tuple(8, 8);
    auto marginal = [&] {
        made.attr("reliability_marginal")(feature_name, bins, threshold_ratio, "figsize"_a = eight);
    };
    if (is_regression_model(self)) {
        py::object heading = pn::html("<h4>Conformal Prediction:</h4>");
        py::object reliability_interactive = pn::make("Output");
        py::object reliability_result = pn::make("Output");
        py::object reliability_single = pn::make("Output");
        // Has to precede the three drawings, which use the result it leaves on `made`. It runs
        // outside `draw_in`, so an exception from it ends the function before anything is drawn.
        made.attr("reliability")(alpha);
        draw_in(reliability_interactive, [&] { made.attr("reliability_psi")(threshold_ratio); });
        draw_in(reliability_result, [&] { made.attr("reliability_result")(); });
        draw_in(reliability_single, marginal);
        py::object reliability_right = pn::vbox({reliability_interactive, reliability_result});
        return tab_box(heading, py::none(),
                       pair_row(self, reliability_single, reliability_right, py::none()));
    }
    py::object heading = pn::html("");
    py::object class_perf = pn::make("Output");
    py::object class_calibration = pn::make("Output");
    py::object class_marginal = pn::make("Output");
    py::object class_psi = pn::make("Output");
    // As in the regression layout, the computation comes before the drawings that depend on it.
    made.attr("reliability")(alpha);
    draw_in(class_perf, [&] { made.attr("reliability_perf")(bins); });
    draw_in(class_calibration, [&] { made.attr("reliability_calibration")(); });
    draw_in(class_marginal, marginal);
    draw_in(class_psi, [&] { made.attr("reliability_psi")(threshold_ratio); });
    py::object reliability_left = pn::vbox({class_perf, class_calibration});
    py::object reliability_right = pn::vbox({class_marginal, class_psi});
    return tab_box(heading, py::none(),
                   pair_row(self, reliability_left, reliability_right, py::none()));
}

}  // namespace vexo::triageboard
