#include "rivalkit.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/experiment/features.hpp"

#include <string>

namespace vexo::rivalkit {

using vexo::bind::is_text;

namespace {

// The registered models of the object, after refusing a "comparison" of fewer than two: the
// experiment would otherwise draw one model, or an empty figure, as if it had compared them.
py::object models_to_compare(py::handle self) {
    py::object real = self.attr("model_real_list");
    if (py::len(real) < 2) {
        vexo::bind::raise_value_error(
            "Rivalkit compares at least two different registered models, but the models " +
            vexo::bind::repr(self.attr("model")) + " name " +
            vexo::bind::counted(static_cast<long long>(py::len(real)), "registered model") +
            ": " + vexo::bind::repr(real));
    }
    return real;
}

}  // namespace

void init(py::handle self, py::object experiment, py::object model) {
    self.attr("experiment") = experiment;
    // Categorical columns are named among the features too; as codes they have no noise scale,
    // so "All Features" leaves them out.
    self.attr("numer_feature_lis") =
        vexo::experiment::active_numeric_features(experiment.attr("data"));
    self.attr("model") = model;
    py::list real;
    self.attr("model_real_list") = real;
    // A name where the list is expected would be read letter by letter, and a list inside it
    // fails the registry look-up with the interpreter's own words: both are said here.
    const std::string expected = "model must be a list of the registered model names to compare";
    if (py::isinstance<py::str>(model)) {
        vexo::bind::raise_type_error(expected + ", got the text " + vexo::bind::repr(model) +
                                     ": pass [" + vexo::bind::repr(model) + ", ...]");
    }
    if (!py::isinstance<py::iterable>(model)) {
        vexo::bind::raise_type_error(expected + ", got " + vexo::bind::brief(model));
    }
    for (py::handle entry : self.attr("model")) {
        if (PyObject_Hash(entry.ptr()) == -1) {
            PyErr_Clear();
            vexo::bind::raise_type_error(expected + " (texts), but it holds " +
                                         vexo::bind::brief(entry) + ", a " +
                                         py::str(py::type::handle_of(entry).attr("__name__"))
                                             .cast<std::string>());
        }
        if (py::reinterpret_borrow<py::object>(entry).equal(py::str("Select Model"))) continue;
        const bool registered =
            experiment.attr("registered_pipeline").attr("keys")().contains(entry);
        // A name given twice is compared once.
        if (registered && !real.contains(entry)) real.append(entry);
    }
}

void accuracy(py::handle self) {
    py::object real = models_to_compare(self);
    self.attr("accuracy_obj") = self.attr("experiment").attr("get_accuracy")(real);
}

// An empty feature list perturbs nothing and would draw flat curves, every model looking
// perfectly robust: like "All Features", it means every active numeric feature.
bool no_features(py::handle feature) {
    return (py::isinstance<py::list>(feature) || py::isinstance<py::tuple>(feature)) &&
           py::len(feature) == 0;
}

void robustness(py::handle self, py::object feature, py::object alpha_step) {
    py::object real = models_to_compare(self);
    if (is_text(feature, "All Features") || no_features(feature)) {
        feature = self.attr("numer_feature_lis");
    }
    self.attr("robustness_obj") =
        self.attr("experiment").attr("get_robust")(real, feature, alpha_step);
}

void reliability(py::handle self, py::object alpha) {
    py::object real = models_to_compare(self);
    self.attr("reliability_obj") =
        self.attr("experiment").attr("get_reliability")(real, "alpha"_a = alpha);
}

void overfit(py::handle self, py::object feature, py::object method, py::object threshold_ratio,
             py::object n_bins) {
    py::object real = models_to_compare(self);
    self.attr("feature") = feature;
    self.attr("overfit_obj") = self.attr("experiment").attr("get_overfitting")(
        real, "fidx1"_a = feature, "threshold_ratio"_a = threshold_ratio, "method"_a = method,
        "n_bins"_a = n_bins);
}

void resilience(py::handle self, py::object sample_feature) {
    py::object real = models_to_compare(self);
    if (is_text(sample_feature, "None")) sample_feature = py::none();
    self.attr("resilience_obj") =
        self.attr("experiment").attr("get_resilience")(real, sample_feature);
}

}  // namespace vexo::rivalkit
