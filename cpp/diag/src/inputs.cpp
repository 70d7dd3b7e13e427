/*
 * Turns bad data, settings and predictions into errors that name the argument, before a fit or run
 * builds on them. A driver passes through twice: check_driver_fit looks at the data sets and the
 * settings its method needs, and check_driver_run later reads the data, names and n_bins from the
 * driver itself to test just the columns about to be sliced. A strategy used directly goes through
 * check_strategy_data, which repeats the estimator, data and label checks but returns its notes.
 * The general rules come from vexo::bind and the passes over column values from vexo::core; the
 * code here decides which rule applies to which estimator kind and method.
 */
#include "vexo/diag/inputs.hpp"

#include "vexo/bind/estimators.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/core/buckets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::diag {

using vexo::bind::lib;

namespace {

// The type test comes first because `method` is whatever the caller set: None or another object
// counts as no match instead of failing in the cast to a string.
bool method_is(py::handle method, const std::string& text) {
    return PyUnicode_Check(method.ptr()) && method.cast<std::string>() == text;
}

}  // namespace

// Runs from the general to the particular: estimator, data shapes and values, labels, a trial
// prediction, names, then settings. Later steps lean on earlier ones; the name check, for
// instance, reads the second dimension of train_x, which must have been checked by then.
void check_driver_fit(py::handle self, const DriverKind& kind, py::handle train_x,
                      py::handle train_y, py::handle test_x, py::handle test_y) {
    py::object estimator = self.attr("estimator");
    vexo::bind::check_estimator(estimator, "estimator");
    const bool regressor =
        vexo::bind::is_regressor(lib("sklearn.base").attr("is_regressor"), estimator);
    vexo::bind::check_data(train_x, train_y, test_x, test_y, kind.allow_missing, regressor);
    // Called for its refusals only; the notes it returns are dropped here, while
    // check_strategy_data hands them on to be printed.
    if (!regressor) check_classifier_labels(estimator, train_y, test_y);
    // The data replace the stored ones only if the estimator predicts on them.
    vexo::bind::check_predicts_on(estimator, train_x, "train_x", regressor);
    vexo::bind::check_predicts_on(estimator, test_x, "test_x", regressor);
    check_given_names(self.attr("feature_names"),
                      vexo::bind::attr_or(self, "_default_feature_names", py::none()), train_x,
                      "train_x");

    py::object method = self.attr("method");
    bool known = false;
    for (const auto& m : kind.methods) known = known || method_is(method, m);
    // With an unknown method the settings below stay unchecked, so a bad n_bins raises nothing at
    // this point.
    if (!known) return;
    vexo::bind::check_positive_ratio(self.attr("threshold_ratio"), "threshold_ratio");
    vexo::bind::check_count(self.attr("n_bins"), "n_bins", 1);
    // The tree methods use min_support as the surrogate's smallest leaf, which holds a row.
    const bool tree = method_is(method, "tree");
    vexo::bind::check_count(self.attr("min_support"), "min_support", tree ? 1 : 0);
    // The hasattr tests let one function serve drivers with different settings: a setting the
    // driver lacks is skipped, not reported.
    if (tree && py::hasattr(self, "max_depth")) {
        vexo::bind::check_count(self.attr("max_depth"), "max_depth", 1, true);
    }
    if (method_is(method, "xgb") && py::hasattr(self, "n_estimators")) {
        vexo::bind::check_count(self.attr("n_estimators"), "n_estimators", 1);
    }
    if (py::hasattr(self, "n_neighbors")) {
        py::object k = self.attr("n_neighbors");
        vexo::bind::check_count(k, "n_neighbors", 1);
        // The limit is inclusive: with 100 training rows, n_neighbors of 100 passes and 101 is
        // refused. The count check above has to come first, so that this comparison sees a proper
        // count.
        const auto n_train = py::len(vexo::bind::as_numbers(train_x));
        if (vexo::bind::checked_int(k, "n_neighbors") > static_cast<long long>(n_train)) {
            vexo::bind::raise_value_error(
                "n_neighbors must be at most the number of training rows (" +
                std::to_string(n_train) + "), got " + vexo::bind::brief(k));
        }
    }
}

std::vector<std::string> check_strategy_data(py::handle self, py::handle train_x,
                                             py::handle train_y, py::handle test_x,
                                             py::handle test_y, bool allow_missing) {
    py::object estimator = self.attr("estimator");
    vexo::bind::check_estimator(estimator, "estimator");
    const bool regressor =
        vexo::bind::is_regressor(lib("sklearn.base").attr("is_regressor"), estimator);
    vexo::bind::check_data(train_x, train_y, test_x, test_y, allow_missing, regressor);
    std::vector<std::string> notes;
    if (!regressor) notes = check_classifier_labels(estimator, train_y, test_y);
    // A strategy used directly has no driver to check its settings; at least an integer beyond
    // 64 bits is refused by name here instead of failing in a cast that names nothing.
    for (const char* setting : {"n_bins", "min_support", "max_depth", "n_estimators", "n_neighbors"}) {
        // A setting the strategy lacks reads as None, which fails the integer test below and is
        // passed over.
        py::object value = py::getattr(self, setting, py::none());
        // Python's bool is a subclass of int, so PyLong_Check alone would let True and False
        // through to the conversion. The call is made only for the error it can raise; its result
        // is not used.
        if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
            vexo::bind::checked_int(value, setting);
        }
    }
    py::object ratio = py::getattr(self, "threshold_ratio", py::none());
    if (PyLong_Check(ratio.ptr()) && !PyBool_Check(ratio.ptr())) {
        vexo::bind::checked_real(ratio, "threshold_ratio");
    }
    return notes;
}

std::vector<std::string> check_classifier_labels(py::handle estimator, py::handle train_y,
                                                 py::handle test_y) {
    // Regression targets have no class labels to compare, so such an estimator yields no notes.
    if (!vexo::bind::is_classifier(lib("sklearn.base").attr("is_classifier"), estimator)) {
        return {};
    }
    return vexo::bind::check_both_labels(estimator, train_y, test_y);
}

void print_notes(const std::vector<std::string>& notes) {
    for (const auto& note : notes) py::print(note);
}

py::object predicted(py::handle estimator, py::handle x, const char* xname) {
    py::object pred = estimator.attr("predict")(x);
    const bool regressor =
        vexo::bind::is_regressor(lib("sklearn.base").attr("is_regressor"), estimator);
    // The row count is taken from `x`, so an estimator that returns too few or too many
    // predictions is caught before its output is paired with the labels.
    vexo::bind::check_predicted(pred, static_cast<py::ssize_t>(py::len(x)),
                                std::string("estimator.predict(") + xname + ")", regressor);
    // A regressor's numbers held as objects (checked above) score as numbers in every method.
    if (regressor) {
        py::array arr = vexo::bind::as_numbers(pred);
        // Only object arrays are replaced by a float64 copy. Otherwise the estimator's own return
        // value goes back, not `arr`, so its type is kept.
        if (arr.dtype().kind() == 'O') return arr.attr("astype")("float64");
    }
    return pred;
}

namespace {

// A slicing column must be cut into equal-width bins (the histogram scans and every chart) and,
// for the tree methods, split by a surrogate that works in 32-bit floats. Values the libraries
// cannot handle there are refused up front with the feature's name instead of failing deep in
// numpy, scikit-learn or xgboost.
void check_slicing_column(py::handle data, py::ssize_t col, const std::string& label,
                          py::handle n_bins, bool tree) {
    auto np = lib("numpy");
    py::array arr = vexo::bind::as_numbers(data);
    // Bins need real numbers: columns of other kinds, such as bool or object, are left alone here.
    if (arr.dtype().kind() != 'f' && arr.dtype().kind() != 'i' && arr.dtype().kind() != 'u') return;
    py::array picked =
        arr[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(col))];
    // Read in place when float64 (a strided view of the matrix), else converted once; range and
    // distinct count in one pass each instead of numpy's mask, copy, min and max.
    py::array column = picked;
    std::ptrdiff_t stride = 1;
    // The kernels step in whole doubles, so the byte stride must divide by 8. In a row-major
    // float64 matrix of 5 columns, neighbouring rows of a column lie 40 bytes apart, giving a
    // stride of 5. The converted copy in the other branch is read with stride 1.
    if (picked.dtype().equal(py::dtype::of<double>()) && picked.strides(0) % 8 == 0) {
        stride = picked.strides(0) / 8;
    } else {
        column = vexo::bind::F64Array::ensure(picked);
    }
    const auto* x = static_cast<const double*>(column.data());
    const auto n = static_cast<std::ptrdiff_t>(column.shape(0));
    vexo::core::ValueRange r;
    {
        // The kernel works on the raw doubles alone, so other Python threads may run meanwhile;
        // `column` keeps the buffer alive.
        py::gil_scoped_release release;
        r = vexo::core::value_range(x, n, stride);
    }
    // With no value counted, lo and hi carry no meaning and there is nothing to cut.
    if (r.count == 0) return;
    const double lo = r.lo, hi = r.hi;
    const std::string range = "(from " + py::repr(py::float_(lo)).cast<std::string>() + " to " +
                              py::repr(py::float_(hi)).cast<std::string>() + ")";
    // Both ends are tested by magnitude, since a large negative value overflows a 32-bit float
    // too: a range from -1e39 to 0 is refused.
    if (tree && std::max(std::abs(lo), std::abs(hi)) > 3.4028234663852886e38) {
        vexo::bind::raise_value_error(
            label + " holds values " + range + " beyond the 32-bit float range (about 3.4e38) "
            "in which the surrogate tree splits: rescale the feature or use method 'histogram'");
    }
    // The subtraction itself can overflow: from -1e308 to 1e308 the width would be 2e308, which
    // becomes infinity. Written as a negated comparison, the test also refuses a width that is not
    // a number.
    if (!(hi - lo < std::numeric_limits<double>::infinity())) {
        vexo::bind::raise_value_error(label + " spans " + range +
                                      " more than the largest float, so it cannot be cut into "
                                      "bins: rescale the feature");
    }
    // A constant column is accepted here; its edges would all coincide and the spacing test below
    // would refuse it.
    if (hi == lo) return;
    // Only min(n_bins, distinct) matters, so counting stops past n_bins distinct values instead
    // of sorting the whole column on every run.
    py::object k;
    // The quick count needs a plain non-negative int. Anything else, such as a numpy integer or a
    // float, takes the slower branch, where Python's own min compares it with the distinct count.
    if (PyLong_CheckExact(n_bins.ptr()) && n_bins >= py::int_(0)) {
        const auto cap = static_cast<std::ptrdiff_t>(vexo::bind::checked_int(n_bins, "n_bins"));
        std::ptrdiff_t distinct = 0;
        {
            py::gil_scoped_release release;
            distinct = vexo::core::distinct_count_capped(x, n, cap, stride);
        }
        // With n_bins 10 and 3 distinct values, k is 3, so the edges tested are those of 3 bins,
        // not 10.
        k = py::int_(std::min(cap, distinct));
    } else {
        py::array values = np.attr("asarray")(column, "dtype"_a = "float64");
        py::array present = values[np.attr("logical_not")(np.attr("isnan")(values))];
        py::object distinct = py::int_(py::len(np.attr("unique")(present)));
        k = lib("builtins").attr("min")(n_bins, distinct);
    }
    py::array edges = np.attr("linspace")(lo, hi, k + py::int_(1));
    auto e = vexo::bind::F64Array::ensure(edges);
    for (py::ssize_t i = 0; i + 1 < e.shape(0); ++i) {
        // Neighbouring edges can round to the same double. For the two values 1 and 1 + 2^-52, k
        // is 2 and the middle edge 1 + 2^-53 rounds back to 1, which would leave the first bin
        // empty of any width, so the column is refused.
        if (!(e.data()[i] < e.data()[i + 1])) {
            vexo::bind::raise_value_error(
                label + " has values " + range + " too close together to cut into " +
                py::str(k).cast<std::string>() +
                " equal-width bins of distinct bounds: round or rescale the feature");
        }
    }
}

}  // namespace

void check_driver_run(py::handle self, const DriverKind& kind, py::handle fnames) {
    if (!py::hasattr(self, "diag")) vexo::bind::raise_no_strategy(self, kind.cls, kind.methods);
    py::object names = self.attr("feature_names");
    py::object method = self.attr("method");
    // Here "xgb" counts as a tree method as well, because its surrogate also splits in 32-bit
    // floats; in check_driver_fit the `tree` flag means "tree" alone.
    const bool tree = method_is(method, "tree") || method_is(method, "xgb");
    py::ssize_t i = 0;
    for (py::handle name : fnames) {
        const std::string label =
            "slicing feature " + vexo::bind::brief(name);
        // The position in `fnames` decides which argument an error blames: the first name is
        // feature_name0, a later one feature_name1.
        const py::ssize_t col =
            vexo::bind::feature_position(names, name, i == 0 ? "feature_name0" : "feature_name1");
        // Both sets are tested, since a column can be fine in one and too wide or too dense in the
        // other. n_bins is read now, so a value changed after the fit is the one that counts.
        for (const char* set : {"train_x", "test_x"}) {
            check_slicing_column(self.attr(set), col, label + " in " + set,
                                 self.attr("n_bins"), tree);
        }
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
    // Identity, not equality, marks the default list. Names made for 3 columns therefore don't
    // block a refit on 5, while a list the caller gave is checked even if its texts equal the
    // defaults.
    if (names.is_none() || (!made.is_none() && names.is(made))) return;
    py::array arr = vexo::bind::as_numbers(data);
    vexo::bind::check_feature_names(names, arr.shape(1), xname);
}

}  // namespace vexo::diag
