/*
 * Runs one comparison from a view name: it finds the row of that name in a fixed table, calls the
 * row's compute method on the instance and then its figure method. The arguments of both calls are
 * picked from the dictionary by the view's name or its prefix. Compute has to come first because
 * the figure reads the object that compute keeps. A text that matches no row ends in a ValueError
 * listing the known views.
 */
#include "rivalkit.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/inputs.hpp"

#include <string>

namespace vexo::rivalkit {

namespace {

// `compute` and `figure` are Python method names looked up on the instance at run time, so
// renaming a registered method means changing the table too; the compiler will not notice a
// mismatch.
struct Row {
    const char* show;
    const char* compute;
    const char* figure;
};

// In the order `show` is tested.
constexpr Row kRows[] = {
    {"accuracy_mse", "accuracy", "accuracy_plot"},
    {"accuracy_r2", "accuracy", "accuracy_plot"},
    {"accuracy_acc", "accuracy", "accuracy_plot"},
    {"accuracy_auc", "accuracy", "accuracy_plot"},
    {"overfit_perf", "overfit", "overfit_perf"},
    {"robustness_perf", "robustness", "robustness_perf"},
    {"robustness_perf_worst", "robustness", "robustness_perf_worst"},
    {"reliability_coverage", "reliability", "reliability_coverage"},
    {"reliability_bandwidth", "reliability", "reliability_bandwidth"},
    {"resilience_perf", "resilience", "resilience_perf"},
    {"resilience_psi", "resilience", "resilience_psi"},
};

// The views `show` may name, as a refusal lists them.
std::string known_views() {
    std::string out;
    for (const Row& row : kRows) {
        // `out` is empty only before the first name, so no comma leads or trails the list.
        if (!out.empty()) out += ", ";
        out += '"';
        out += row.show;
        out += '"';
    }
    return out;
}

}  // namespace

void model_compare(py::handle self, const py::dict& a) {
    py::object show = a["show"];
    // None asks for nothing. Anything else that names no view is refused: a typo that drew
    // nothing without a word looked like a comparison with nothing to show.
    if (show.is_none()) return;
    if (!py::isinstance<py::str>(show)) {
        vexo::bind::raise_type_error("show must be the name of a view (a text) or None, got " +
                                     vexo::bind::brief(show) + "; the views are " +
                                     known_views());
    }
    for (const Row& row : kRows) {
        if (!py::str(row.show).equal(show)) continue;
        // The tests below need a std::string: `==` between two char pointers would compare
        // addresses, not text.
        const std::string s = row.show;
        // Stays empty for the accuracy views, and an empty tuple unpacks to no arguments, which is
        // what `accuracy` takes.
        py::tuple compute_args;
        if (s == "overfit_perf") {
            // Checked before anything runs: the gaps are drawn along this feature.
            if (a["target_feature"].is_none()) {
                vexo::bind::raise_value_error(
                    "target_feature is needed for \"overfit_perf\": name the feature to compare "
                    "the models' overfit gaps along, one of " +
                    vexo::bind::repr(self.attr("numer_feature_lis")));
            }
            // Passed by position, so the order must follow the parameters of `overfit`; `bins`
            // arrives there as `n_bins`.
            compute_args = py::make_tuple(a["target_feature"], a["method"], a["threshold_ratio"],
                                          a["bins"]);
        } else if (s.rfind("robustness", 0) == 0) {
            compute_args = py::make_tuple(a["perturb_features"], a["step"]);
        } else if (s.rfind("reliability", 0) == 0) {
            compute_args = py::make_tuple(a["alpha"]);
        } else if (s.rfind("resilience", 0) == 0) {
            compute_args = py::make_tuple(a["immu_feature"]);
        }
        py::tuple figure_args;
        if (s == "accuracy_mse") figure_args = py::make_tuple("MSE");
        if (s == "accuracy_r2") figure_args = py::make_tuple("R2");
        if (s == "accuracy_acc") figure_args = py::make_tuple("ACC");
        if (s == "accuracy_auc") figure_args = py::make_tuple("AUC");
        if (s == "robustness_perf_worst" || s == "resilience_psi") {
            figure_args = py::make_tuple(a["alpha"]);
        }
        // With show "resilience_psi" and the default arguments this calls resilience("None"), and
        // the figure call below becomes resilience_psi(0.1, figsize=(8, 6)).
        self.attr(row.compute)(*compute_args);
        // Calls the C++ function directly because the bound method cannot pass on an argument
        // name. A refused share is then reported as "alpha", the name the caller of model_compare
        // used, and not as "std_".
        if (s == "robustness_perf_worst") {
            robustness_perf_worst(self, a["alpha"], a["figsize"], "alpha");
            return;
        }
        self.attr(row.figure)(*figure_args, "figsize"_a = a["figsize"]);
        return;
    }
    vexo::bind::raise_value_error("show " + vexo::bind::brief(show) +
                                  " names no view; the views are " + known_views());
}

}  // namespace vexo::rivalkit
