/*
 * Compares a model's test and training scores on slices of one or two features and reports the
 * slices whose gap passes a signed threshold. The constructor settles the score, its sign and the
 * threshold ratio. fit_common then scores both whole sets, derives a missing threshold and
 * resolves the slicing columns, while the table builder runs the object's own _fit, scores each
 * detected region again and keeps those that still pass. The state of a run lives in Python
 * attributes of the instance, so the steps depend on order: charts and slice decisions read what a
 * fit has stored.
 */
#include "biasgap.hpp"
#include "docs.hpp"
#include "detector_ops.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/core/numeric.hpp"
#include "vexo/core/threads.hpp"
#include "vexo/diag/inputs.hpp"
#include "vexo/diag/shared.hpp"

#include <optional>
#include <string>

namespace vexo::biasgap {

using vexo::bind::lib;

// The attribute is read at each call, so a name rebound in the Python module takes effect at the
// next use.
py::object bg(const char* name) { return lib("vexo.diagnoser.biasgap").attr(name); }

// The test is by identity, so even a subclass or wrapper of scikit-learn's class counts as a
// replacement.
bool neighbours_take_missing() {
    return !bg("NearestNeighbors").is(lib("sklearn.neighbors").attr("NearestNeighbors"));
}

void init_base_detector(py::handle self, py::object estimator, py::object feature_names,
                        py::object mode, py::object threshold_ratio, py::object threshold,
                        py::object n_neighbors, py::object min_support, py::object n_bins,
                        py::object score_config) {
    self.attr("mode") = mode;
    self.attr("estimator") = estimator;
    self.attr("feature_names") = feature_names;
    self.attr("threshold") = threshold;
    self.attr("n_neighbors") = n_neighbors;
    self.attr("min_support") = min_support;
    self.attr("n_bins") = n_bins;
    self.attr("score_config") = score_config;
    if (!vexo::diag::setup_score(self, estimator, score_config)) {
        vexo::bind::raise_attribute_error(
            "cannot choose a score for this estimator: it is neither a regressor nor a "
            "classifier (scikit-learn's is_regressor and is_classifier), so '_sign' is not set; "
            "pass a score_config with 'score_name', 'greater_is_better' and 'score_func'");
    }
    py::object sign = self.attr("_sign");
    // Only the exact string "Overfit" keeps the sign that setup_score stored; another mode
    // reverses it, and with it the side of the threshold on which a gap passes.
    const bool overfit = mode.equal(py::str("Overfit"));
    if (!overfit) sign = sign * py::int_(-1);
    self.attr("_sign") = sign;
    // With a positive sign a gap passes at or below the threshold, so the ratio has to be under 1
    // to give a negative bound for positive scores: 1.3 becomes about 0.769. With a negative sign
    // 1.3 stays as it is. A ratio of zero or less is not inverted, which also avoids dividing by
    // zero.
    if (sign > py::int_(0) && threshold_ratio > py::int_(0)) {
        threshold_ratio = py::reinterpret_steal<py::object>(
            PyNumber_TrueDivide(py::int_(1).ptr(), threshold_ratio.ptr()));
        // The C API signals failure with a null result and a pending Python error, which has to be
        // thrown before the null is stored.
        if (!threshold_ratio) throw py::error_already_set();
    }
    self.attr("threshold_ratio") = threshold_ratio;
}

// Predictions are taken once for each whole set; slices are later measured by indexing the two
// score vectors returned here. The scoring function therefore has to give one value per row, in
// row order.
std::pair<py::object, py::object> fit_common(py::handle self, py::object train_x,
                                             py::object train_y, py::object test_x,
                                             py::object test_y, py::object fnames) {
    auto np = lib("numpy");
    self.attr("x") = test_x;
    self.attr("y") = test_y;
    py::object estimator = self.attr("estimator");
    // Both sides are flattened because a target of shape (3, 1) against predictions of shape (3,)
    // would broadcast to a 3 by 3 result in elementwise arithmetic.
    py::object test_score = self.attr("scoring")(
        np.attr("ravel")(test_y), np.attr("ravel")(vexo::diag::predicted(estimator, test_x, "test_x")));
    py::object train_score = self.attr("scoring")(
        np.attr("ravel")(train_y), np.attr("ravel")(vexo::diag::predicted(estimator, train_x, "train_x")));
    // A NaN score turns the threshold and every gap into NaN: nothing would ever be detected.
    vexo::diag::check_finite_scores(test_score, "the test set");
    vexo::diag::check_finite_scores(train_score, "the training set");
    // A threshold given by the caller wins and the ratio is then not used. Otherwise, with a mean
    // training score of 0.5, a ratio of 1.3 gives 0.15 and the inverted 0.769 gives about -0.115.
    if (self.attr("threshold").is_none()) {
        py::object ratio = self.attr("threshold_ratio");
        vexo::diag::store_derived_threshold(
            self, (ratio - py::int_(1)) * np.attr("mean")(train_score));
    }
    // The query runs on every core (scikit-learn splits the test rows between threads; each
    // row's search is independent of the others, so the neighbours, ties included, are those
    // of one thread).
    py::object neigh = bg("NearestNeighbors")("n_neighbors"_a = self.attr("n_neighbors"),
                                              "n_jobs"_a = vexo::core::available_cores());
    self.attr("neigh") = neigh;
    // The level views slice a categorical column by the rank of its level among the test rows'
    // levels, one level per bin; they leave the rows as coded in `_neighbour_rows` (train, test)
    // so that each test row's nearest training rows stay those of the data themselves.
    py::object search_train = train_x, search_test = test_x;
    // The pair has to keep the row order of train_x and test_x: the positions found in it index
    // train_score, and the result is subtracted row by row from test_score.
    py::object coded = py::getattr(self, "_neighbour_rows", py::none());
    if (!coded.is_none()) {
        search_train = coded[py::int_(0)];
        search_test = coded[py::int_(1)];
    }
    neigh.attr("fit")(search_train);
    // One query for every test row; only the neighbour positions are used.
    py::tuple found = neigh.attr("kneighbors")(search_test);
    py::object indices = found[1];
    // The positions form one row per test row and one column per neighbour, so indexing gives a
    // matrix of that shape and axis 1 averages over the neighbours. A test score of 1 whose two
    // neighbours score 1 and 0 gets a difference of 0.5.
    py::object neighbour_mean =
        np.attr("asarray")(train_score)[indices].attr("mean")("axis"_a = 1);
    self.attr("score_diff") = np.attr("asarray")(test_score) - neighbour_mean;

    py::object names = self.attr("feature_names");
    if (names.is_none()) {
        self.attr("feature_names") =
            vexo::diag::default_feature_names(vexo::diag::n_columns(test_x));
    } else {
        // A tuple or array of names becomes a list; a list is kept as the same object, not copied.
        self.attr("feature_names") = py::list(names);
    }
    names = self.attr("feature_names");
    // Positions of the slicing features, repeats dropped, in the order first named.
    py::list positions;
    for (py::handle name : fnames) {
        positions.append(py::int_(vexo::diag::slicing_position(names, name)));
    }
    py::list fidx;
    for (py::handle p : positions) {
        if (!fidx.contains(p)) fidx.append(p);
    }
    // The length of this list decides between one and two features later on, so naming the same
    // column twice gives a one-feature run.
    self.attr("fidx") = fidx;
    return {test_score, train_score};
}

std::optional<vexo::bind::F64Array> exact_f64(py::handle values) {
    py::array a = lib("numpy").attr("asarray")(values);
    const char kind = a.dtype().kind();
    // float32 is left out because numpy averages it in float32, which a mean taken in double would
    // not reproduce; integers and booleans numpy itself averages in float64.
    const bool exact = (kind == 'f' && a.dtype().itemsize() == 8) || kind == 'i' ||
                       kind == 'u' || kind == 'b';
    if (!exact || a.ndim() != 1) return std::nullopt;
    return vexo::bind::F64Array::ensure(a);
}

// f64 is built from array, so array has to stay declared first in the struct: members are
// initialised in declaration order.
ScoreView::ScoreView(py::handle scores)
    : array(lib("numpy").attr("asarray")(scores)), f64(exact_f64(array)) {}

py::object ScoreView::mean_at(const RowList& rows) const {
    if (f64) {
        const py::ssize_t n = f64->shape(0);
        for (auto r : rows) {
            // The mean below reads raw memory, so each row is checked first. A negative row is
            // refused here, not counted from the end as numpy would.
            if (r < 0 || r >= n) {
                throw py::index_error("index " + std::to_string(r) +
                                      " is out of bounds for axis 0 with size " +
                                      std::to_string(n));
            }
        }
        return py::float_(vexo::core::numpy_mean_at(f64->data(), rows.data(),
                                                    static_cast<std::ptrdiff_t>(rows.size())));
    }
    // The vector is handed over by move and rows is const, so a copy is given away.
    std::vector<std::int64_t> copy(rows);
    return array[vexo::bind::positions(std::move(copy))].attr("mean")();
}

py::object slice_gap(const ScoreView& train, const RowList& train_rows, const ScoreView& test,
                     const RowList& test_rows) {
    // An empty side looks like no gap at all, which still passes a threshold of 0; a caller that
    // needs rows has to count them itself.
    if (train_rows.empty() || test_rows.empty()) return py::int_(0);
    return test.mean_at(test_rows) - train.mean_at(train_rows);
}

// With sign 1 and threshold -0.2, a gap of -0.3 passes and -0.1 does not; with sign -1 and
// threshold 0.3, a gap of 0.4 passes because -0.4 <= -0.3. A NaN gap fails, as comparisons with
// NaN are false.
bool gap_passes(py::handle sign, py::handle threshold, py::handle gap) {
    py::object s = py::reinterpret_borrow<py::object>(sign);
    return (s * py::reinterpret_borrow<py::object>(gap)) <=
           (s * py::reinterpret_borrow<py::object>(threshold));
}

bool one_feature(py::handle self) { return py::len(self.attr("fidx")) == 1; }

// Flattening accepts other shapes as well, such as the one-element tuple numpy.where returns. The
// result is a copy and does not depend on the array's lifetime.
RowList rows_of(py::handle positions) {
    auto arr = vexo::bind::I64Array::ensure(lib("numpy").attr("asarray")(positions).attr("ravel")());
    if (!arr) throw py::error_already_set();
    return RowList(arr.data(), arr.data() + arr.shape(0));
}

bool base_method(py::handle self, const char* name) {
    py::object base = py::type::of<BaseDetector>();
    // An override can sit on a subclass or be assigned to the instance itself, so the type is
    // compared first and the instance dictionary searched after it.
    if (!py::type::of(self).attr(name).is(base.attr(name))) return false;
    py::object own = py::getattr(self, "__dict__", py::none());
    return own.is_none() || !own.contains(py::str(name));
}

namespace {

// get_rule_list and evaluate_slice share their measurement: the slice's rows on both sides
// (through the object's own get_index) and its gap.
struct SliceMeasure {
    py::object gap;
    // Test rows only: a slice without training rows still reports its test count, next to a gap of
    // 0.
    py::ssize_t test_count;
};

SliceMeasure measure_slice(py::object self, py::object train_xx, py::object test_xx,
                           py::object train_score, py::object test_score, py::object lb1,
                           py::object ub1, py::object lb2, py::object ub2, py::object right) {
    py::object get_index = self.attr("get_index");
    // The positions found index the score vectors, so train_xx and train_score have to describe
    // the same rows in the same order, and likewise the test pair.
    RowList train_rows = rows_of(get_index(train_xx, lb1, ub1, lb2, ub2, right));
    RowList test_rows = rows_of(get_index(test_xx, lb1, ub1, lb2, ub2, right));
    py::object gap = py::int_(0);
    if (!train_rows.empty() && !test_rows.empty()) {
        gap = slice_gap(ScoreView(train_score), train_rows, ScoreView(test_score), test_rows);
    }
    return {gap, static_cast<py::ssize_t>(test_rows.size())};
}

// Returns a DataFrame, or a plain string when no region is kept, so callers have to tell the two
// apart. The object's own _fit has to leave detected_region, fidx and threshold set.
py::object region_table(py::object self, py::object train_x, py::object train_y,
                        py::object test_x, py::object test_y, py::object fnames) {
    const auto notes = vexo::diag::check_strategy_data(self, train_x, train_y, test_x, test_y,
                                                       neighbours_take_missing());
    auto np = lib("numpy");
    py::list res_table;
    // Emptied before _fit, so a run that fails there or finds nothing does not keep an earlier
    // run's regions.
    self.attr("detected_region_stats") = py::list();
    // Per item of detected_region_stats, whether each upper bound is included (the table's ")"
    // headers cannot say it): the panels mark those bounds.
    self.attr("_included_upper_bounds") = py::list();
    self.attr("_fit")(train_x, train_y, test_x, test_y, fnames);
    // Rows of a class the estimator never predicts are scored as misses: said with the result.
    vexo::diag::print_notes(notes);
    py::object copy = bg("copy");
    py::object detected = self.attr("detected_region");
    // Rows inside each region's bounds; a closed upper bound is judged on the test rows.
    std::vector<vexo::diag::RegionRows> region_rows;
    std::optional<vexo::diag::RegionSelector> select;
    if (py::len(detected) > 0) {
        select.emplace(self.attr("fidx"), train_x, test_x, test_x);
        region_rows = select->rows_all(detected);
    }
    std::size_t at = 0;
    for (py::handle region : detected) {
        py::object item = copy(region);
        // The index advances before the skip below, which keeps it in step with the region being
        // visited.
        const auto& rows = region_rows[at++];
        const py::ssize_t n_train = py::len(rows.first);
        const py::ssize_t n_test = py::len(rows.second);
        // A region without a test row has no test score and so no gap: it is never kept
        // (and the estimator is not asked to predict zero rows).
        if (n_test == 0) continue;
        py::object estimator = self.attr("estimator");
        py::object scoring = self.attr("scoring");
        py::object score_name = self.attr("score_name");
        py::object test_name = py::str("test_") + score_name;
        py::object train_name = py::str("train_") + score_name;
        py::object test_score =
            scoring(vexo::diag::take_rows(test_y, rows.second),
                    estimator.attr("predict")(vexo::diag::take_rows(test_x, rows.second)));
        item[py::str("#Train")] = py::int_(n_train);
        item[py::str("#Test")] = py::int_(n_test);
        // The key ending in " All" holds the scores of the single rows, the bare key their mean.
        item[test_name + py::str(" All")] = test_score;
        item[test_name] = test_score.attr("mean")();
        if (n_train > 0) {
            py::object train_score =
                scoring(vexo::diag::take_rows(train_y, rows.first),
                        estimator.attr("predict")(vexo::diag::take_rows(train_x, rows.first)));
            item[train_name + py::str(" All")] = train_score;
            item[train_name] = train_score.attr("mean")();
        } else {
            item[train_name + py::str(" All")] = py::list();
            // The NaN makes the gap NaN, which gap_passes rejects, so a region without training
            // rows never reaches the table.
            item[train_name] = np.attr("nan");
        }
        py::object gap = py::object(item[test_name]) - py::object(item[train_name]);
        // The gap recomputed on the region's own rows decides here; a region that fails is left
        // out of the table but stays in detected_region.
        if (gap_passes(self.attr("_sign"), self.attr("threshold"), gap)) {
            item[py::str("Gap")] = gap;
            res_table.append(item);
        }
    }
    if (res_table.empty()) {
        py::object mode = self.attr("mode");
        return py::str("No ") + mode + py::str(" regions detected.");
    }
    self.attr("detected_region_stats") = vexo::diag::sort_by_gap(res_table);
    py::object stats = self.attr("detected_region_stats");
    // Reading the sorted list keeps item i of both lists on the same region. The selector exists
    // at this point, since a kept region means detected was not empty.
    self.attr("_included_upper_bounds") = select->upper_included(stats);
    py::object fidx = self.attr("fidx");
    py::object names = self.attr("feature_names");
    py::object score_name = self.attr("score_name");
    const bool one = py::len(fidx) == 1;
    py::list columns;
    for (const char* c : {"lb1", "ub1"}) columns.append(c);
    if (!one) {
        columns.append("lb2");
        columns.append("ub2");
    }
    columns.append("#Test");
    columns.append("#Train");
    columns.append(py::str("test_") + score_name);
    columns.append(py::str("train_") + score_name);
    columns.append("Gap");
    py::object frame = bg("pd").attr("DataFrame")(stats);
    // The selection fixes the column order and drops the per-row " All" scores, which remain in
    // detected_region_stats.
    frame = frame.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                             columns)];
    py::object name0 = names[py::object(fidx[py::int_(0)])];
    py::dict labels;
    // A feature called age gives the headers "[age" and "age)". The joining is Python's, so a name
    // that is not a string raises here.
    labels["lb1"] = py::str("[") + name0;
    labels["ub1"] = name0 + py::str(")");
    if (!one) {
        py::object name1 = names[py::object(fidx[py::int_(1)])];
        labels["lb2"] = py::str("[") + name1;
        labels["ub2"] = name1 + py::str(")");
    }
    return frame.attr("rename")("columns"_a = labels);
}

py::dict chart_state(py::object self) {
    py::dict state;
    for (const char* key : {"detected_region_stats", "fidx", "rule_list", "x", "y", "threshold",
                            "score_name", "_sign", "n_bins", "score_diff", "mode",
                            "feature_names"}) {
        // A missing attribute raises, so this needs a completed fit: score_diff, for one, is set
        // in fit_common. The values are references, and changing a list in the dict changes the
        // instance's own.
        state[key] = self.attr(key);
    }
    return state;
}

// get_rule_list and evaluate_slice take the same arguments and measure the slice the same way;
// `finish` turns the measurement into the method's result.
template <class Finish>
void def_slice_method(py::class_<BaseDetector>& cls, const char* name, Finish finish,
                      const char* doc) {
    // The function object is captured by value because the bound method outlives this call.
    cls.def(
        name,
        [finish](py::object self, py::object train_xx, py::object test_xx, py::object train_score,
                 py::object test_score, py::object lb1, py::object ub1, py::object lb2,
                 py::object ub2, py::object right) {
            SliceMeasure s = measure_slice(self, train_xx, test_xx, train_score, test_score, lb1,
                                           ub1, lb2, ub2, right);
            return finish(self, s, lb1, ub1, lb2, ub2);
        },
        py::arg("train_xx"), py::arg("test_xx"), py::arg("train_score"), py::arg("test_score"),
        py::arg("lb1"), py::arg("ub1"), py::arg("lb2") = py::none(), py::arg("ub2") = py::none(),
        py::arg("right") = false, doc);
}

}  // namespace

void register_base_detector(py::module_& m) {
    // The dynamic attributes give instances the dictionary that the constructor and the fit write
    // to; without it the first assignment would raise.
    py::class_<BaseDetector> cls(
        m, "BaseDetector", py::dynamic_attr(),
        "\n    Base Overfit and Underfit Detector class for analyzing 1D or 2D numerical "
        "features.\n    ");
    def_detector_init(cls);
    cls.def(
        "get_index",
        [](py::object self, py::object x, py::object lb1, py::object ub1, py::object lb2,
           py::object ub2, py::object right) {
            return vexo::diag::get_index(self, x, lb1, ub1, lb2, ub2, right);
        },
        py::arg("x"), py::arg("lb1"), py::arg("ub1"), py::arg("lb2") = py::none(),
        py::arg("ub2") = py::none(), py::arg("right") = false, docs::base_detector_get_index);
    def_slice_method(cls, "get_rule_list",
                     [](py::object self, const SliceMeasure& s, py::object lb1, py::object ub1,
                        py::object lb2, py::object ub2) {
                         // The list holds exactly one rule whatever the gap, even for a slice with
                         // no rows.
                         py::list out;
                         out.append(make_rule(one_feature(self), lb1, ub1, lb2, ub2, s.gap,
                                              py::int_(s.test_count)));
                         return out;
                     }, docs::base_detector_get_rule_list);
    def_slice_method(cls, "evaluate_slice",
                     [](py::object self, const SliceMeasure& s, py::object lb1, py::object ub1,
                        py::object lb2, py::object ub2) {
                         py::list out;
                         // The count is needed besides the gap: an empty slice measures 0 and
                         // would be reported whenever the threshold is 0.
                         if (s.test_count > 0 &&
                             gap_passes(self.attr("_sign"), self.attr("threshold"), s.gap)) {
                             out.append(make_region(one_feature(self), lb1, ub1, lb2, ub2));
                         }
                         return out;
                     }, docs::base_detector_evaluate_slice);
    cls.def("fit", &region_table, py::arg("train_x"), py::arg("train_y"), py::arg("test_x"),
            py::arg("test_y"), py::arg("fnames"), docs::base_detector_fit);
    cls.def("diagnose_overfit", &chart_state, docs::base_detector_diagnose_overfit);
}

}  // namespace vexo::biasgap

namespace vexo::biasgap {

std::array<py::object, 3> unpack3(py::handle result) {
    // Any iterable is accepted and is read to its end before its items are counted.
    py::list items = py::reinterpret_steal<py::list>(PySequence_List(result.ptr()));
    if (!items) throw py::error_already_set();
    const py::ssize_t n = py::len(items);
    if (n > 3) vexo::bind::raise_value_error("too many values to unpack (expected 3)");
    if (n < 3) {
        vexo::bind::raise_value_error("not enough values to unpack (expected 3, got " +
                                      std::to_string(n) + ")");
    }
    return {items[0], items[1], items[2]};
}

}  // namespace vexo::biasgap
