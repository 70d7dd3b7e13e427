/*
 * Draws the figures of a comparison from the objects that the compute requests left on the
 * instance. Each request asks its kept object (`accuracy_obj`, `robustness_obj` and so on) for a
 * diagnosis and passes the result to `draw`, which wraps it in a record and calls the graph class.
 * The matching compute request must therefore have run before, or there is no kept object to ask.
 * Nothing is written back to the instance here, so a figure can be drawn again with other
 * arguments without a new compute request.
 */
#include "rivalkit.hpp"

#include "vexo/bind/errors.hpp"

namespace vexo::rivalkit {

namespace {

// Steps 2 and 3 of every figure request: the four-key record, then the graph class's drawing
// function, looked up by its module-level name at call time.
void draw(py::handle self, const char* key, py::object input, py::object value,
          const char* graph, const char* function, py::object figsize) {
    py::dict record;
    record["key"] = key;
    // The record holds a reference to the instance's own `model` list, not a copy, and it carries
    // the names as given rather than `model_real_list`.
    record["model"] = self.attr("model");
    record["input"] = input;
    record["value"] = value;
    // Python caches imported modules, so importing on each call is a cheap lookup. `graph` has to
    // be an attribute of this module; a wrong name shows only when a figure is asked for.
    py::module_ module = py::module_::import("vexo.workflow.rivalkit");
    module.attr(graph).attr(function)(record, "figsize"_a = figsize);
}

// Builds the "input" entry for the figures that depend on a share: 0.1 becomes {"alpha": 0.1}.
// robustness_perf_worst uses the same key although its parameter is called `std_`.
py::object alpha_input(py::object v) {
    py::dict input;
    input["alpha"] = v;
    return std::move(input);
}

}  // namespace

void accuracy_plot(py::handle self, py::object metric, py::object figsize) {
    py::object value = self.attr("accuracy_obj").attr("diagnose_metric")(metric);
    draw(self, "accuracy_plot", py::none(), value, "AccuracyGraph", "plot_metric", figsize);
}

void robustness_perf(py::handle self, py::object figsize) {
    py::object value = self.attr("robustness_obj").attr("diagnose_perf")();
    draw(self, "robustness_perf", py::none(), value, "RobustnessGraph", "plot_perf", figsize);
}

void robustness_perf_worst(py::handle self, py::object std_, py::object figsize,
                           const char* argname) {
    // Checked under the caller's name: the payload's own check names its worst_ratio.
    vexo::bind::lib("vexo.diagnoser.modelset").attr("check_share")(argname, std_);
    py::object value = self.attr("robustness_obj")
                           .attr("diagnose_perf_worst")("worst_ratio"_a = std_,
                                                        "xaxis"_a = "noise_level");
    draw(self, "robustness_perf_worst", alpha_input(std_), value, "RobustnessGraph",
         "plot_perf_worst", figsize);
}

void reliability_coverage(py::handle self, py::object figsize) {
    py::object value = self.attr("reliability_obj").attr("diagnose_coverage")();
    draw(self, "reliability_coverage", py::none(), value, "ReliabilityGraph", "plot_coverage",
         figsize);
}

void reliability_bandwidth(py::handle self, py::object figsize) {
    py::object value = self.attr("reliability_obj").attr("diagnose_bandwidth")();
    draw(self, "reliability_bandwidth", py::none(), value, "ReliabilityGraph", "plot_bandwidth",
         figsize);
}

// `bins` and `target` shape the diagnosis but are not put in the record, whose "input" stays None.
void reliability_perf(py::handle self, py::object bins, py::object target, py::object figsize) {
    py::object value =
        self.attr("reliability_obj").attr("diagnose_perf")("bins"_a = bins, "target"_a = target);
    draw(self, "reliability_perf", py::none(), value, "ReliabilityGraph", "plot_perf", figsize);
}

void overfit_perf(py::handle self, py::object figsize) {
    // Fetched before the feature check, so an instance without `overfit_obj` fails here and not
    // with the message below.
    py::object diagnose = self.attr("overfit_obj").attr("diagnose");
    if (self.attr("feature").is_none()) {
        vexo::bind::raise_value_error(
            "overfit_perf draws the gaps along the feature given to overfit, but overfit was "
            "given feature None: call overfit with a feature name");
    }
    // A categorical feature is compared level by level, its levels named.
    py::module_ views = py::module_::import("vexo.workflow.level_views");
    py::object levels = views.attr("feature_levels")(self.attr("experiment").attr("data"),
                                                     self.attr("feature"));
    // None from `feature_levels` selects the ordinary diagnosis by feature. Otherwise the
    // comparison by level receives the whole `overfit_obj`, and `diagnose` is not called from
    // here.
    py::object value =
        levels.is_none() ? diagnose(self.attr("feature"))
                         : views.attr("level_gap_comparison")(self.attr("overfit_obj"),
                                                              self.attr("feature"), levels);
    draw(self, "overfit_plot", py::none(), value, "OverfitGraph", "plot_overfit_comp", figsize);
}

void resilience_perf(py::handle self, py::object figsize) {
    py::object value = self.attr("resilience_obj").attr("diagnose_perf")();
    draw(self, "resilience_perf", py::none(), value, "ResilienceGraph", "plot_perf", figsize);
}

void resilience_psi(py::handle self, py::object alpha, py::object figsize) {
    py::object value = self.attr("resilience_obj").attr("diagnose_psi")(alpha);
    draw(self, "resilience_psi", alpha_input(alpha), value, "ResilienceGraph", "plot_psi",
         figsize);
}

}  // namespace vexo::rivalkit
