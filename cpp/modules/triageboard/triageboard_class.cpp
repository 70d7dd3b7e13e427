/*
 * Binds the diagnose panel to Python. The constructor checks its experiment and then fills the
 * instance dictionary, and the other methods are direct bindings of free functions that receive
 * the Python object itself. Since the C++ type is empty, those functions share state only through
 * Python attributes such as the ones set here. The constructor body sets no `triagekit`; `new_kit`
 * stores one on the panel, and `kit` reads it back at each use.
 */
#include "triageboard.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/experiment/features.hpp"

#include <string>

namespace vexo::triageboard {

namespace {

// The active numeric features of the experiment's data (categorical codes cannot be perturbed
// with noise), after refusing an object without data.
py::list active_numeric_features(py::handle experiment) {
    // Only the presence of the attribute is tested. A `data` property that raises counts as absent
    // as well, because hasattr swallows the error.
    if (!py::hasattr(experiment, "data")) {
        bind::raise_type_error("experiment must be a prepared Experiment with a data set, got " +
                               bind::repr(py::type::of(experiment)));
    }
    // The qualified name is needed: this wrapper has the same name, so an unqualified call would
    // name the wrapper again instead of the shared helper.
    return vexo::experiment::active_numeric_features(experiment.attr("data"));
}

}  // namespace

void register_triageboard(py::module_& m) {
    // Without py::dynamic_attr instances have no dictionary, and the attribute assignments in the
    // constructor would raise AttributeError.
    py::class_<Triageboard> cls(m, "Triageboard", py::dynamic_attr(),
                                "Notebook panel that diagnoses one registered model of an "
                                "experiment: accuracy with residuals, weak spots, overfit "
                                "regions, reliability, robustness and resilience.");
    // Written as a raw `__init__` rather than a py::init factory, because a factory only returns
    // the C++ value, while this body must also set attributes on the Python object.
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object experiment, py::object model,
           py::object platform) {
            // Has to come before the feature lookup: None has no `data`, so it would otherwise be
            // reported as a TypeError about its type instead of this usage hint.
            if (experiment.is_none()) {
                bind::raise_value_error(
                    "Triageboard needs an experiment: Triageboard(experiment=<a prepared "
                    "Experiment with registered models>)");
            }
            // Computed before the instance is constructed, so an unsuitable experiment is refused
            // while no attribute has been set.
            py::list numeric = active_numeric_features(experiment);
            // An exact Python comparison: "Colab" or an unknown platform name raises nothing here
            // and gets the wider layout.
            const bool colab = platform.equal(py::str("colab"));
            py::handle self = bind::construct<Triageboard>(v_h);
            self.attr("experiment") = experiment;
            self.attr("model") = model;
            self.attr("numer_feature_lis") = numeric;
            self.attr("platform") = platform;
            // Both sizes hang on the same flag and change as a pair: Colab gets 36% with an 18%
            // space, other platforms 45% with 1%.
            self.attr("widget_size") = colab ? "36%" : "45%";
            self.attr("space_size") = colab ? "18%" : "1%";
            // Called for every platform, with the platform as its argument. The name is resolved
            // now, so the module body must have bound it before the first panel is built.
            name("expand_colab_cell_height")(platform);
        },
        bind::constructor(), py::arg("experiment") = py::none(), py::arg("model") = "",
        py::arg("platform") = "jupyter",
        "Builds the panel; shows nothing.\n\n"
        "Parameters\n----------\n"
        "experiment : Experiment\n    A prepared experiment with registered models (required).\n"
        "model : str, default ''\n    The registered model to diagnose; chosen on the entry card.\n"
        "platform : str, default 'jupyter'\n    'colab' for Colab's narrower layout.");
    // The bound functions take `self` as py::object because a Triageboard reference would reach
    // only the empty tag and not the instance dictionary.
    cls.def("resilience_panel", &resilience_panel,
            "Builds the Resilience tab and runs its first diagnosis; returns its widget.");
    // pybind11 pairs py::arg names with parameters by position. All parameters are py::object, so
    // swapping two names still compiles and silently passes values to the wrong parameter.
    cls.def("resilience_static_panel", &resilience_static_panel, py::arg("sample_feature"),
            py::arg("show_feature"), py::arg("alpha"),
            "Computes the resilience diagnosis once with a new Triagekit and returns its four "
            "charts without controls.\n\n"
            "Parameters\n----------\n"
            "sample_feature : str\n    Immutable feature, or 'None'.\n"
            "show_feature : str\n    Feature of the shift and PSI charts.\n"
            "alpha : float\n    Worst-sample ratio.");
    cls.def("reliability_panel", &reliability_panel,
            "Builds the Reliability tab and runs its first diagnosis; returns its widget.");
    // `alpha` is a miscoverage level here, so an expected coverage of 0.9 means 0.1; in the
    // resilience twin the same name is the worst-sample ratio.
    cls.def("reliability_static_panel", &reliability_static_panel, py::arg("alpha"),
            py::arg("threshold_ratio"), py::arg("feature_name"), py::arg("bins"),
            "Computes the reliability diagnosis once with a new Triagekit and returns its "
            "charts without controls.\n\n"
            "Parameters\n----------\n"
            "alpha : float\n    Miscoverage level (1 minus the expected coverage).\n"
            "threshold_ratio : float\n    Bandwidth threshold ratio.\n"
            "feature_name : str\n    Feature of the marginal view.\n"
            "bins : int\n    Number of bins.");
    cls.def("robustness_panel", &robustness_panel,
            "Builds the Robustness tab and runs its first diagnosis; returns its widget.");
    // The trailing underscore of `std_` is part of the Python keyword, so renaming it breaks
    // callers who pass it by name.
    cls.def("robustness_static_panel", &robustness_static_panel, py::arg("feature"),
            py::arg("step"), py::arg("std_"),
            "Computes the robustness diagnosis once with a new Triagekit and returns its two "
            "charts without controls.\n\n"
            "Parameters\n----------\n"
            "feature : str or list\n    'All Features' or a list of feature names.\n"
            "step : float\n    Noise step.\n"
            "std_ : float\n    Worst-sample ratio.");
    cls.def("duzidide_panel", &duzidide_panel,
            "Builds the weak-spot tab and runs its first search; returns its widget.");
    // One slicing feature is asked for with None, not with the text 'None' that `sample_feature`
    // of the resilience twin takes.
    cls.def("duzidide_static_panel", &duzidide_static_panel, py::arg("feature1"),
            py::arg("feature2"), py::arg("approach"), py::arg("threshold"), py::arg("support"),
            py::arg("n_bins"), py::arg("use_test"),
            "Runs one weak-spot search with a new Triagekit and returns its chart and table.\n\n"
            "Parameters\n----------\n"
            "feature1 : str\n    First slicing feature.\n"
            "feature2 : str or None\n    Second slicing feature; None for one.\n"
            "approach : str\n    'histogram', 'tree' or 'xgb'.\n"
            "threshold : float\n    Threshold ratio.\n"
            "support : int\n    Minimum sample count of a region.\n"
            "n_bins : int\n    Number of bins.\n"
            "use_test : bool\n    True to score the test set.");
    cls.def("overfit_panel", &overfit_panel,
            "Builds the overfit tab and runs its first search; returns its widget.");
    cls.def("overfit_static_panel", &overfit_static_panel, py::arg("feature1"),
            py::arg("feature2"), py::arg("approach"), py::arg("threshold"), py::arg("support"),
            py::arg("n_bins"),
            "Runs one overfit search with a new Triagekit and returns its chart and table.\n\n"
            "Parameters\n----------\n"
            "feature1 : str\n    First slicing feature.\n"
            "feature2 : str or None\n    Second slicing feature; None for one.\n"
            "approach : str\n    'histogram' or 'tree'.\n"
            "threshold : float\n    Threshold ratio.\n"
            "support : int\n    Minimum sample count of a region.\n"
            "n_bins : int\n    Number of bins.");
    cls.def("residual_panel", &residual_panel,
            "Builds the residual view of the Accuracy tab and draws its first plot; returns it.");
    cls.def("residual_static_panel", &residual_static_panel, py::arg("feature"),
            "Draws the residual plot once with a new Triagekit and returns it.\n\n"
            "Parameters\n----------\n"
            "feature : str\n    X-axis: '<target>_predict', the target name or a feature.");
    cls.def("performance_panel", &performance_panel,
            "Builds the Accuracy tab (scores, classifier figures, residual view); returns it.");
    // The static twin of `performance_panel`, despite the different name; `residual_static_panel`
    // covers the residual plot alone.
    cls.def("accuracy_static_panel", &accuracy_static_panel, py::arg("feature"),
            "Draws the Accuracy tab once with a new Triagekit and returns it.\n\n"
            "Parameters\n----------\n"
            "feature : str\n    X-axis of the residual plot.");
    // Works on the panel's `model`, which is still '' after construction unless it was passed in
    // or chosen on the entry card.
    cls.def("diagnose_all_panel", &diagnose_all_panel,
            "Builds all six tabs for the panel's model under a progress row and returns the "
            "tab switch with the shown tab.");
    cls.def("triageboard", &entry_card,
            "Returns the entry card: a model chooser above the area where the all-tabs view "
            "is shown.");
}

}  // namespace vexo::triageboard
