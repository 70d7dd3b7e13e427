/*
 * Scores one slice that the caller describes by bounds per feature, instead of searching for weak
 * ones. The constructor stores the settings and the scoring set-up, evaluate turns the bounds into
 * a row mask and scores the rows inside, and fit calls evaluate once per data set and joins both
 * results in a pandas Series. Each evaluate call also overwrites feature_names and scores on the
 * instance.
 */
#include "frailscan.hpp"
#include "docs.hpp"

#include "vexo/bind/inputs.hpp"
#include "vexo/diag/inputs.hpp"
#include "vexo/diag/shared.hpp"

namespace vexo::frailscan {

using vexo::bind::lib;

namespace {

constexpr const char* kManualDoc = R"(
    Specify a weak region by manually specifying a slice condition.

    Example
    ----------
    >>> def fp_rate(label, pred):
    ...     return ((label.ravel() == 0) & (pred.ravel() == 1)).astype(int)
    >>> score_config = {"score_name": "FP rate", "greater_is_better": False,
    ...                 "score_func": fp_rate}
    >>> slicer = ManualSlicing(estimator, score_config=score_config)
    >>> slicer.fit(train_x, train_y, test_x, test_y,
    ...            slice_config={"X2": {"lb": 0, "ub": 0.2}, "X5": {"lb": -np.inf, "ub": 0.8}})
    )";

// Returns the mean score of the slice and its row count, in that order; fit relies on these
// positions.
py::tuple evaluate(py::object self, py::object x, py::object y, py::object slice_config) {
    auto np = lib("numpy");
    auto op = lib("operator");
    py::list names = vexo::diag::fit_feature_names(self, self.attr("feature_names"), x,
                                                   "_default_feature_names");
    self.attr("feature_names") = names;
    py::object estimator = self.attr("estimator");
    py::object scoring = self.attr("scoring");
    py::object pred = np.attr("ravel")(vexo::diag::predicted(estimator, x, "x"));
    // Scores of the whole set, not of the slice.
    self.attr("scores") = scoring(np.attr("ravel")(y), pred);
    py::object mat = np.attr("asarray")(x);
    // Starts with every row selected, so an empty slice_config evaluates the full set.
    py::object mask = np.attr("ones")(py::len(mat), "dtype"_a = "bool");
    auto all = py::slice(py::none(), py::none(), py::none());
    for (py::handle entry : slice_config.attr("items")()) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(entry);
        const py::ssize_t at = vexo::bind::feature_position(names, kv[0], "slice_config feature");
        py::object column = mat[py::make_tuple(all, py::int_(at))];
        py::object bounds = kv[1];
        // The interval is half-open: lb 0 and ub 0.2 keep 0 and 0.1 but drop 0.2. A NaN fails both
        // comparisons, so rows missing a sliced feature fall outside.
        py::object inside = op.attr("and_")(op.attr("ge")(column, bounds[py::str("lb")]),
                                            op.attr("lt")(column, bounds[py::str("ub")]));
        // Conditions on several features are joined with "and"; a row must meet all of them.
        mask = op.attr("and_")(mask, inside);
    }
    py::object idx = np.attr("where")(mask)[py::int_(0)];
    const py::ssize_t support = py::len(idx);
    if (support == 0) {
        // An empty slice has no score; the estimator is not asked about zero rows.
        return py::make_tuple(np.attr("nan"), py::int_(0));
    }
    // The score function runs again on the slice's rows alone, so one that returns a single number
    // still describes the slice; the mean below leaves such a number unchanged.
    py::object part = scoring(vexo::diag::take_rows(y, idx),
                              estimator.attr("predict")(vexo::diag::take_rows(x, idx)));
    return py::make_tuple(np.attr("mean")(part), py::int_(support));
}

py::object fit_manual(py::object self, py::object train_x, py::object train_y, py::object test_x,
                      py::object test_y, py::object slice_config) {
    auto op = lib("operator");
    // Called through the Python attribute, so a subclass's evaluate is honoured. The training set
    // goes second, which leaves its scores on the instance after fit.
    py::tuple test = self.attr("evaluate")(test_x, test_y, slice_config);
    py::tuple train = self.attr("evaluate")(train_x, train_y, slice_config);
    py::object s = self.attr("score_name");
    // Insertion order becomes the order of the Series: both row counts, then the train and test
    // scores.
    py::dict out;
    out["#Train"] = train[1];
    out["#Test"] = test[1];
    // With score_name "FP rate" the label is "train_FP rate".
    out[op.attr("add")(py::str("train_"), s)] = train[0];
    out[op.attr("add")(py::str("test_"), s)] = test[0];
    return lib("pandas").attr("Series")(out);
}

}  // namespace

void register_manual_slicing(py::module_& m) {
    py::class_<ManualSlicing>(m, "ManualSlicing", kManualDoc, py::dynamic_attr())
        .def("__init__",
             [](py::detail::value_and_holder& v_h, py::object estimator,
                py::object feature_names, py::object score_config) {
                 py::handle self = vexo::bind::construct<ManualSlicing>(v_h);
                 self.attr("estimator") = estimator;
                 self.attr("score_config") = score_config;
                 self.attr("feature_names") = feature_names;
                 // Has to run before evaluate or fit, which read scoring and score_name from the
                 // instance.
                 vexo::diag::setup_score(self, estimator, score_config);
             },
             vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
             py::arg("score_config") = py::none())
        .def("evaluate", &evaluate, py::arg("x"), py::arg("y"), py::arg("slice_config"),
            docs::manual_slicing_evaluate)
        .def("fit", &fit_manual, py::arg("train_x"), py::arg("train_y"), py::arg("test_x"),
             py::arg("test_y"), py::arg("slice_config"), docs::manual_slicing_fit);
}

}  // namespace vexo::frailscan
