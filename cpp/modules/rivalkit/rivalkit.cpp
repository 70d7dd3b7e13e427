/*
 * Exposes the Rivalkit class to Python through thin lambdas that forward to free functions, which
 * do the work on the Python object. The C++ struct is empty and the state sits in the instance
 * dictionary, which is why the lambdas take `self` as a py::object and not as a Rivalkit
 * reference. A user constructs the object, runs a compute method such as `robustness`, and then
 * calls the figure methods that read what it kept. `model_compare` does both steps in one call.
 */
#include "rivalkit.hpp"


namespace vexo::rivalkit {

namespace {

// Adjacent literals are joined by the compiler without anything between them, so each line needs
// its own "\n". The constructor defaults written in this text are repeated by hand from the
// registration below and have to be changed together with it.
constexpr const char* kClassDoc =
    "Compares two or three registered models of an experiment on accuracy, overfit, robustness,\n"
    "reliability and resilience.\n\n"
    "Rivalkit(experiment=None, model=None): `model` is a list of model names (None: a new empty\n"
    "list); it is kept as given (`model`), and the registered ones, each once and without\n"
    "\"Select Model\", are kept as `model_real_list`. `numer_feature_lis` holds the experiment's\n"
    "active numeric features.\n"
    "Compute requests (accuracy, robustness, reliability, overfit, resilience) ask the\n"
    "experiment for a comparison object of `model_real_list` and keep it (`accuracy_obj`, ...);\n"
    "they refuse fewer than two registered models. Figure requests draw a kept object through\n"
    "its graph class; `model_compare` runs one of each by name.";

// Called while the methods are registered, not on each Python call, so a method's default is one
// tuple that lives as long as the method does. Sharing it between calls does no harm because a
// tuple cannot be changed.
py::tuple default_figsize() { return py::make_tuple(8, 6); }

}  // namespace

void register_rivalkit(py::module_& m) {
    // `py::dynamic_attr` gives instances a dictionary. Without it, storing `model`, `accuracy_obj`
    // and the other attributes on an object of this empty struct would fail.
    py::class_<Rivalkit> cls(m, "Rivalkit", py::dynamic_attr(), kClassDoc);
    // The default argument refers to this one list, so every call that leaves out
    // `perturb_features` receives the same object. `const` protects only the C++ handle; code
    // further down that appended to the list would change the default for later calls.
    const py::list no_features;  // the default of model_compare, never changed
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object experiment, py::object model) {
            // The lambda receives the raw instance slot, so the C++ value has to be constructed
            // first. `init` comes after it because it works on the resulting Python object.
            py::handle self = vexo::bind::construct<Rivalkit>(v_h);
            // Without a model list each object gets its own, so an edit of one object's
            // `model` never reaches another.
            init(self, experiment, model.is_none() ? py::list() : model);
        },
        vexo::bind::constructor(), py::arg("experiment") = py::none(),
        py::arg("model") = py::none(),
        "Keeps the experiment and the model names; lists the registered models and the active\n"
        "numeric features.");
    cls.def(
        "model_compare",
        [](py::object self, py::object show, py::object perturb_features, py::object immu_feature,
           py::object target_feature, py::object step, py::object alpha, py::object bins,
           py::object method, py::object threshold_ratio, py::object figsize) {
            // Packs the ten arguments under their parameter names, the keys by which model_compare
            // reads them. A key misspelled on either side compiles and raises a KeyError only when
            // a view that needs it is run.
            py::dict a;
            a["show"] = show;
            a["perturb_features"] = perturb_features;
            a["immu_feature"] = immu_feature;
            a["target_feature"] = target_feature;
            a["step"] = step;
            a["alpha"] = alpha;
            a["bins"] = bins;
            a["method"] = method;
            a["threshold_ratio"] = threshold_ratio;
            a["figsize"] = figsize;
            // The free function, not this method: it takes the packed dictionary and does the
            // dispatch. The defaults given below thus reach the compute and figure calls
            // unchanged; for example `alpha` 0.1 goes to `reliability` as well as to the PSI
            // figure, and `immu_feature` is the text "None", not the None object.
            model_compare(self, a);
        },
        py::arg("show") = py::none(), py::arg("perturb_features") = no_features,
        py::arg("immu_feature") = "None", py::arg("target_feature") = py::none(),
        py::arg("step") = 0.01, py::arg("alpha") = 0.1, py::arg("bins") = 20,
        py::arg("method") = "histogram", py::arg("threshold_ratio") = 1.1,
        py::arg("figsize") = default_figsize(),
        "Runs one comparison by name and draws it. `show` is one of \"accuracy_mse\",\n"
        "\"accuracy_r2\", \"accuracy_acc\", \"accuracy_auc\", \"overfit_perf\", \"robustness_perf\",\n"
        "\"robustness_perf_worst\", \"reliability_coverage\", \"reliability_bandwidth\",\n"
        "\"resilience_perf\", \"resilience_psi\"; None does nothing, and any other value is\n"
        "refused (ValueError for an unknown name, TypeError for a value that is no text).\n"
        "perturb_features ([]: every active numeric feature) and step (0.01) go to robustness;\n"
        "immu_feature (\"None\") to resilience; target_feature (None; needed by\n"
        "\"overfit_perf\"), method (\"histogram\"), threshold_ratio (1.1) and bins (20) to\n"
        "overfit; alpha (0.1) to reliability and to the worst-sample and PSI figures; figsize\n"
        "((8, 6)) to the figure.\n"
        "Returns None.");
    // Takes no arguments besides the object, so a repeated call differs only through the
    // instance's own state. It has to run before `accuracy_plot`.
    cls.def("accuracy", [](py::object self) { accuracy(self); },
            "Keeps the experiment's accuracy comparison of the models as `accuracy_obj`.");
    // `metric` is passed on without a check at this level; judging the name is left to the kept
    // comparison object.
    cls.def("accuracy_plot",
            [](py::object self, py::object metric, py::object figsize) {
                accuracy_plot(self, metric, figsize);
            },
            py::arg("metric"), py::arg("figsize") = default_figsize(),
            "Draws the models' `metric` (\"MSE\", \"R2\", \"ACC\" or \"AUC\") from `accuracy_obj`;\n"
            "figsize (8, 6).");
    // model_compare passes both arguments by position, `perturb_features` as `feature` and `step`
    // as `alpha_step`, so their order here must not change.
    cls.def("robustness",
            [](py::object self, py::object feature, py::object alpha_step) {
                robustness(self, feature, alpha_step);
            },
            py::arg("feature"), py::arg("alpha_step"),
            "Keeps the experiment's robustness comparison as `robustness_obj`. `feature`: \"All\n"
            "Features\" or [] (the active numeric features), a list of names or one name;\n"
            "`alpha_step`: the noise step as a multiple of each feature's training std.");
    cls.def("robustness_perf",
            [](py::object self, py::object figsize) { robustness_perf(self, figsize); },
            py::arg("figsize") = default_figsize(),
            "Draws the whole-set metric against the noise level; figsize (8, 6).");
    // The lambda leaves out the C++ function's last parameter, so its default "std_" applies and a
    // refused share is reported under the name this method uses.
    cls.def("robustness_perf_worst",
            [](py::object self, py::object std_, py::object figsize) {
                robustness_perf_worst(self, std_, figsize);
            },
            py::arg("std_"), py::arg("figsize") = default_figsize(),
            "Draws the metric on the worst `std_` share of samples against the noise level;\n"
            "figsize (8, 6).");
    // One kept object serves all three reliability figures. None of them takes `alpha`, so drawing
    // at another level means calling this method again first.
    cls.def("reliability", [](py::object self, py::object alpha) { reliability(self, alpha); },
            py::arg("alpha"),
            "Keeps the experiment's reliability comparison at miscoverage `alpha` as\n"
            "`reliability_obj`.");
    cls.def("reliability_coverage",
            [](py::object self, py::object figsize) { reliability_coverage(self, figsize); },
            py::arg("figsize") = default_figsize(),
            "Draws empirical against expected coverage; figsize (8, 6).");
    cls.def("reliability_bandwidth",
            [](py::object self, py::object figsize) { reliability_bandwidth(self, figsize); },
            py::arg("figsize") = default_figsize(),
            "Draws the interval widths (regressors) or prediction set sizes (classifiers);\n"
            "figsize (8, 6).");
    // Can be reached only as a method: the table of model_compare has no row for it, so
    // show="reliability_perf" is refused there.
    cls.def("reliability_perf",
            [](py::object self, py::object bins, py::object target, py::object figsize) {
                reliability_perf(self, bins, target, figsize);
            },
            py::arg("bins") = 20, py::arg("target") = "original",
            py::arg("figsize") = default_figsize(),
            "Draws the calibration diagram of classifiers in `bins` (20) bins, of the \"original\"\n"
            "or \"calibrated\" probabilities (`target`, \"original\"); figsize (8, 6).");
    // The stored `feature` is what `overfit_perf` draws along. With None that figure is refused
    // with a ValueError, so pass a feature name here when a figure is to follow.
    cls.def("overfit",
            [](py::object self, py::object feature, py::object method,
               py::object threshold_ratio, py::object n_bins) {
                overfit(self, feature, method, threshold_ratio, n_bins);
            },
            py::arg("feature"), py::arg("method"), py::arg("threshold_ratio"), py::arg("n_bins"),
            "Stores `feature` and keeps the experiment's overfit comparison along it, by `method`\n"
            "(\"histogram\" or \"tree\"), `threshold_ratio` and `n_bins`, as `overfit_obj`.");
    cls.def("overfit_perf",
            [](py::object self, py::object figsize) { overfit_perf(self, figsize); },
            py::arg("figsize") = default_figsize(),
            "Draws the models' overfit gap curves along the stored `feature`; figsize (8, 6).\n"
            "A categorical feature is drawn as bars, one group per level: each model's bar is the\n"
            "gap of that level's own rows (mean test score minus mean training score), whatever\n"
            "the method; a level without test or training rows has no bar and its tick says why.");
    // Both resilience figures read the object kept here. The choice of `sample_feature` is made at
    // this step and cannot be changed in a figure call.
    cls.def("resilience",
            [](py::object self, py::object sample_feature) { resilience(self, sample_feature); },
            py::arg("sample_feature"),
            "Keeps the experiment's resilience comparison as `resilience_obj`; `sample_feature` is\n"
            "an immutable feature name or \"None\".");
    cls.def("resilience_perf",
            [](py::object self, py::object figsize) { resilience_perf(self, figsize); },
            py::arg("figsize") = default_figsize(),
            "Draws the metric on the worst share of samples against the share; figsize (8, 6).");
    // `alpha` is required here, while model_compare supplies 0.1 for it. It can vary from figure
    // to figure on one `resilience_obj`, since it is passed to the diagnosis and not to
    // `resilience`.
    cls.def("resilience_psi",
            [](py::object self, py::object alpha, py::object figsize) {
                resilience_psi(self, alpha, figsize);
            },
            py::arg("alpha"), py::arg("figsize") = default_figsize(),
            "Draws the PSI of the features between all samples and the worst `alpha` share;\n"
            "figsize (8, 6).");
}

}  // namespace vexo::rivalkit
