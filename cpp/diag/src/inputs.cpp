#include "vexo/diag/inputs.hpp"

#include "vexo/bind/estimators.hpp"
#include "vexo/bind/inputs.hpp"

namespace vexo::diag {

using vexo::bind::lib;

namespace {

bool method_is(py::handle method, const std::string& text) {
    return PyUnicode_Check(method.ptr()) && method.cast<std::string>() == text;
}

}  // namespace

void check_driver_fit(py::handle self, const DriverSpec& spec, py::handle train_x,
                      py::handle train_y, py::handle test_x, py::handle test_y) {
    py::object estimator = self.attr("estimator");
    const bool regressor =
        vexo::bind::is_regressor(lib("sklearn.base").attr("is_regressor"), estimator);
    const py::ssize_t n_columns = vexo::bind::check_data(train_x, train_y, test_x, test_y,
                                                         spec.allow_missing, regressor);
    check_given_names(self.attr("feature_names"),
                      vexo::bind::attr_or(self, "_default_feature_names", py::none()), train_x,
                      "train_x");
    (void)n_columns;

    py::object method = self.attr("method");
    bool known = false;
    for (const auto& m : spec.methods) known = known || method_is(method, m);
    if (!known) return;
    vexo::bind::check_positive_ratio(self.attr("threshold_ratio"), "threshold_ratio");
    vexo::bind::check_count(self.attr("n_bins"), "n_bins", 1);
    // The tree methods use min_support as the surrogate's smallest leaf, which holds a row.
    const bool tree = method_is(method, "tree");
    vexo::bind::check_count(self.attr("min_support"), "min_support", tree ? 1 : 0);
    if (tree && py::hasattr(self, "max_depth")) {
        vexo::bind::check_count(self.attr("max_depth"), "max_depth", 1, true);
    }
    if (method_is(method, "xgb") && py::hasattr(self, "n_estimators")) {
        vexo::bind::check_count(self.attr("n_estimators"), "n_estimators", 1);
    }
    if (py::hasattr(self, "n_neighbors")) {
        py::object k = self.attr("n_neighbors");
        vexo::bind::check_count(k, "n_neighbors", 1);
        const auto n_train = py::len(lib("numpy").attr("asarray")(train_x));
        if (py::int_(k).cast<long long>() > static_cast<long long>(n_train)) {
            vexo::bind::raise_value_error("n_neighbors must be at most the number of training rows (" +
                                          std::to_string(n_train) + "), got " +
                                          vexo::bind::brief(k));
        }
    }
}

void check_strategy_data(py::handle self, py::handle train_x, py::handle train_y,
                         py::handle test_x, py::handle test_y) {
    const bool regressor = vexo::bind::is_regressor(lib("sklearn.base").attr("is_regressor"),
                                                    self.attr("estimator"));
    vexo::bind::check_data(train_x, train_y, test_x, test_y, true, regressor);
}

void check_driver_run(py::handle self, const DriverSpec& spec, py::handle fnames) {
    if (!py::hasattr(self, "diag")) vexo::bind::raise_no_strategy(self, spec.cls, spec.methods);
    py::object names = self.attr("feature_names");
    py::ssize_t i = 0;
    for (py::handle name : fnames) {
        vexo::bind::feature_position(names, name, i == 0 ? "feature_name0" : "feature_name1");
        ++i;
    }
}

py::ssize_t slicing_position(py::handle feature_names, py::handle name) {
    return vexo::bind::feature_position(feature_names, name, "slicing feature");
}

void check_finite_scores(py::handle scores, const std::string& what) {
    vexo::bind::check_scores(scores, what);
}

void check_given_names(py::handle names, py::handle made, py::handle data, const char* xname) {
    if (names.is_none() || (!made.is_none() && names.is(made))) return;
    py::array arr = lib("numpy").attr("asarray")(data);
    vexo::bind::check_feature_names(names, arr.shape(1), xname);
}

}  // namespace vexo::diag
