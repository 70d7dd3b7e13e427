// Global and local explanations of a fitted linear model: the coefficients with one importance
// per feature (the share of the variance of the model output that the feature moves), and each
// feature's contribution to one row's linear score.
#include "glm.hpp"
#include "docs.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace vexo::bind;

namespace vexo::glm {

namespace {

// Population variance of a probe's outputs, or 0 when they differ only by rounding: the same
// value summed in another order differs in its last bits, and that noise must not become an
// importance (a constant output would otherwise share out 1 evenly).
double moved_variance(py::handle values) {
    py::object np = lib("numpy");
    if (py::len(values) == 0) return 0.0;
    const double top = np.attr("max")(values).cast<double>();
    const double bottom = np.attr("min")(values).cast<double>();
    const double scale = std::max(std::abs(top), std::abs(bottom));
    const double eps = std::numeric_limits<double>::epsilon();
    if (!(top - bottom > 16.0 * eps * scale)) return 0.0;
    return np.attr("var")(values).cast<double>();
}

py::dict global_explain(py::object self, py::handle x_in) {
    require_fitted(self);
    check_fitted_width(self, x_in, "x");
    py::object np = lib("numpy");
    py::object x = raw_matrix(x_in, "x");
    std::vector<Feature> features = feature_layout(self);
    py::object n_rows = x.attr("shape")[py::int_(0)];
    const auto n_features = static_cast<py::ssize_t>(features.size());

    // The probe holds every other feature fixed: continuous ones at 0 (no contribution),
    // categorical ones at their first category, which is always a category the encoder knows.
    const bool text_values = x.attr("dtype").attr("kind").cast<std::string>() == "O";
    py::object base = np.attr("zeros")(
        py::make_tuple(n_rows, n_features),
        "dtype"_a = text_values ? py::object(py::str("object")) : np.attr("float64"));
    py::object new_meta = self.attr("new_meta");
    for (const Feature& f : features) {
        if (!f.categorical) continue;
        base.attr("__setitem__")(py::make_tuple(all_rows(), f.column),
                                 new_meta[f.name]["categories_"][py::int_(0)]);
    }

    py::object output = py::hasattr(self, "decision_function") ? self.attr("decision_function")
                                                               : self.attr("predict");
    std::vector<double> variances;
    for (const Feature& f : features) {
        py::object probe = base.attr("copy")();
        probe.attr("__setitem__")(py::make_tuple(all_rows(), f.column),
                                  x[py::make_tuple(all_rows(), f.column)]);
        py::object partial_dependence = np.attr("asarray")(output(probe), "dtype"_a = "float64");
        variances.push_back(moved_variance(partial_dependence));
    }
    // Shares of the summed variance. When no feature moves the output (constant features, one
    // row, a constant model) every feature is equally unimportant: zeros, not 0 / 0.
    const double total = vexo::core::numpy_sum(variances.data(),
                                               static_cast<std::ptrdiff_t>(variances.size()));
    std::vector<double> importance(variances.size(), 0.0);
    if (total > 0.0) {
        for (std::size_t i = 0; i < variances.size(); ++i) importance[i] = variances[i] / total;
    }

    py::dict result;
    result["coefficient"] = self.attr("coef_show");
    result["intercept"] = self.attr("intercept_show");
    result["coefficient_names"] = self.attr("new_feature_names");
    result["feature_importance"] = to_numpy(std::move(importance));
    result["feature_names"] = self.attr("feature_names");
    result["coefficient_hier"] = self.attr("coefficient_hier");
    return result;
}

py::dict local_explain(py::object self, py::handle x_in, py::handle centered_in) {
    require_fitted(self);
    check_fitted_width(self, x_in, "x");
    py::object np = lib("numpy");
    py::object x = raw_matrix(x_in, "x");
    const auto n_rows = x.attr("shape")[py::int_(0)].cast<py::ssize_t>();
    if (n_rows != 1) {
        raise_value_error("local_explain explains one sample: x must hold exactly one row, got " +
                          std::to_string(n_rows) + " rows.");
    }
    const int truth = PyObject_IsTrue(centered_in.ptr());
    if (truth < 0) throw py::error_already_set();
    const bool centered = truth == 1;
    py::object coef_show = self.attr("coef_show");
    py::object new_feature_names = self.attr("new_feature_names");
    py::object new_meta = self.attr("new_meta");
    py::list scores;
    py::dict origin_name;
    for (const Feature& f : feature_layout(self)) {
        py::object record = new_meta[f.name];
        if (f.categorical) {
            py::object block = categorical_block(self, f, x);
            py::object row_value = x[py::make_tuple(all_rows(), f.column)];
            py::object matches = np.attr("array")(record["categories_"], "dtype"_a = "object")
                                     .attr("__eq__")(row_value);
            origin_name[f.name] = np.attr("array")(record["feature_names"])[matches];
            py::object contribution = np.attr("sum")(block * coefficients_of(self, f.name));
            if (centered) contribution = contribution - py::object(self.attr("cate_dict")[f.name]);
            scores.append(contribution);
        } else if (py::object(record["type"]).equal(py::str("continuous"))) {
            origin_name[f.name] = f.name;
            py::object value = x[py::make_tuple(0, f.column)];
            py::object coef = coef_show[new_feature_names.attr("index")(f.name)];
            if (centered) value = value - py::object(self.attr("mean_")[py::int_(f.column)]);
            scores.append(value * coef);
        }
    }
    py::dict result;
    result["feature_names"] = self.attr("feature_names");
    result["scores"] = scores;
    result["original_feature"] = origin_name;
    return result;
}

}  // namespace

void define_explanations(py::object base) {
    add_signed_method(base, "global_explain", {param("x")},
                      [](py::object self, const py::dict& a) -> py::object {
                          return global_explain(self, a["x"]);
                      }, docs::explanations_global_explain);
    add_signed_method(base, "local_explain", {param("x"), param("centered", py::bool_(true))},
                      [](py::object self, const py::dict& a) -> py::object {
                          return local_explain(self, a["x"], a["centered"]);
                      }, docs::explanations_local_explain);
}

}  // namespace vexo::glm
