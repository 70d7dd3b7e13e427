/*
 * Binds the comparison panel to Python and fills each new instance with its starting state. The
 * constructor keeps the experiment, the model names and platform-dependent layout strings as plain
 * instance attributes, and the panel functions registered below read them back by name, so a
 * renamed attribute fails at run time and not at compile time. The overfit, robustness,
 * reliability and resilience tabs also read `rivalkit`, which the constructor does not set: one
 * has to be stored on the panel before they are built, while their static twins store a new one
 * themselves.
 */
#include "rivalboard.hpp"

#include "vexo/experiment/features.hpp"

namespace vexo::rivalboard {

namespace {

constexpr const char* kClassDoc =
    "The notebook panel that compares two or three registered models of an experiment.\n\n"
    "ModelRivalboard(experiment=None, model1=\"\", model2=\"\", model3=\"\", platform=\"jupyter\")\n"
    "stores the experiment, the model names and the platform (\"colab\" narrows the chart\n"
    "columns) and lists the active numeric features as `numer_feature_lis`. `rivalboard()`\n"
    "returns the entry card; `compare_high_code_panel(model1, model2, model3)` compares from\n"
    "code. Each tab has a builder (`accuracy_panel`, ...) and a static twin\n"
    "(`accuracy_static_panel`, ...) that draws once for given settings with a Rivalkit of its\n"
    "own over model1..3, stored as `rivalkit`.";

// Model names are stored as given: an empty text, "Select Model" or an unregistered name passes
// here and is filtered later by `chosen_models` and `registered_models`. `experiment` has to offer
// `data`, which is read at once for the numeric features.
void init(py::handle self, py::object experiment, py::object m1, py::object m2, py::object m3,
          py::object platform) {
    self.attr("experiment") = experiment;
    // Categorical columns hold codes and cannot be perturbed: they are not numeric features.
    self.attr("numer_feature_lis") =
        vexo::experiment::active_numeric_features(experiment.attr("data"));
    self.attr("platform") = platform;
    self.attr("space_style") = "space-between";
    self.attr("model1") = m1;
    self.attr("model2") = m2;
    self.attr("model3") = m3;
    // The type test comes first, so a platform that is not a text counts as not colab. The match
    // is exact: "colab" is true, "Colab" is false.
    const bool colab = py::isinstance<py::str>(platform) && py::str("colab").equal(platform);
    // Widths for `chart_pair`: two chart columns plus the trailing spacer. On colab that is 36 +
    // 36 + 18 = 90%, elsewhere 45 + 45 + 1 = 91%, and the rest leaves room for the fixed 30px gap.
    // Raising one value means lowering the other, or the row grows past its full width.
    self.attr("widget_size") = colab ? "36%" : "45%";
    self.attr("space_size") = colab ? "18%" : "1%";
    self.attr("vi_label") = colab ? "<h4>Variable Importance:</h4>"
                                  : "<h4>Variable Importance:        </h4>";
    // Called for every platform, with the platform as its argument. An exception here fails the
    // constructor, although the attributes above are already set.
    name("expand_colab_cell_height")(platform);
}

}  // namespace

void register_model_rivalboard(py::module_& m) {
    // `py::dynamic_attr()` gives instances a dictionary. Without it the first attribute assignment
    // in `init` would raise AttributeError, as the C++ struct declares no fields.
    py::class_<ModelRivalboard> cls(m, "ModelRivalboard", py::dynamic_attr(), kClassDoc);
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object experiment, py::object m1, py::object m2,
           py::object m3, py::object platform) {
            // The C++ object has to be constructed before `init` runs, because `init` sets
            // attributes on the Python instance that this call returns.
            py::handle self = vexo::bind::construct<ModelRivalboard>(v_h);
            init(self, experiment, m1, m2, m3, platform);
        },
        vexo::bind::constructor(), py::arg("experiment") = py::none(), py::arg("model1") = "",
        py::arg("model2") = "", py::arg("model3") = "", py::arg("platform") = "jupyter",
        "Stores the experiment, the three model names and the platform; builds no widget.");
    cls.def("accuracy_panel", &accuracy_panel,
            "Builds the Accuracy tab: the two headline metrics of the models, side by side.");
    cls.def("accuracy_static_panel", &accuracy_static_panel,
            "The Accuracy tab for model1..3 with a new Rivalkit (stored as `rivalkit`).");
    cls.def("overfit_panel", &overfit_panel,
            "Builds the Overfit tab: the models' gap curves along a chosen feature and method.");
    // `approach` takes the method name itself, not the dropdown text: "tree", not "Tree slicing".
    // `threshold` and `n_bins` are open here, whereas the interactive tab fixes them at 10 and 20.
    cls.def("overfit_static_panel", &overfit_static_panel, py::arg("feature1"),
            py::arg("approach"), py::arg("threshold"), py::arg("n_bins"),
            "The overfit gap chart for `feature1`, method `approach` (\"histogram\" or \"tree\"),\n"
            "threshold ratio `threshold` and `n_bins`, drawn once with a new Rivalkit.");
    cls.def("robustness_panel", &robustness_panel,
            "Builds the Robustness tab: performance under noise and on the worst samples.");
    cls.def("robustness_static_panel", &robustness_static_panel, py::arg("feature"),
            py::arg("alpha_step"), py::arg("std_"),
            "The robustness charts for `feature` (\"All Features\", a list or one name), noise\n"
            "step `alpha_step` and worst-sample ratio `std_`, drawn once with a new Rivalkit.");
    cls.def("reliability_panel", &reliability_panel,
            "Builds the Reliability tab: coverage and bandwidth (regressors) or the calibrated\n"
            "reliability diagram and set sizes (classifiers).");
    cls.def("reliability_static_panel", &reliability_static_panel, py::arg("alpha"),
            py::arg("bins") = 10,
            "The reliability charts at miscoverage `alpha` (`bins` 10 for the classifiers'\n"
            "diagram), drawn once with a new Rivalkit.");
    cls.def("resilience_panel", &resilience_panel,
            "Builds the Resilience tab: worst-sample performance and PSI.");
    cls.def("resilience_static_panel", &resilience_static_panel, py::arg("sample_feature"),
            py::arg("alpha"),
            "The resilience charts for immutable feature `sample_feature` (\"None\" for none) and\n"
            "worst-sample ratio `alpha`, drawn once with a new Rivalkit.");
    cls.def("compare_all_panel", &compare_all_panel,
            "Builds the five tabs over `reg_model_list` under a progress row and returns the tab\n"
            "switch with its output area.");
    cls.def("rivalboard", &rivalboard,
            "Returns the entry card: three model choosers and \"Compare\" above the output area.");
    // The defaults count as no model in `is_no_model`, so a call that compares two models can
    // leave out `model3`.
    cls.def("compare_high_code_panel", &compare_high_code_panel,
            py::arg("model1") = "Select Model", py::arg("model2") = "Select Model",
            py::arg("model3") = "Select Model",
            "Compares the named models at once and returns a card with the view; None when they\n"
            "name fewer than two different registered models.");
}

}  // namespace vexo::rivalboard
