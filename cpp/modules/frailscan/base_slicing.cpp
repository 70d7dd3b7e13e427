/*
 * Searches one or two features for slices where a fitted model scores badly, then measures each
 * slice on the training and the test set. State lives in Python attributes on the object:
 * construction stores the settings and the score's `_sign`, and `fit` scores one data set and
 * hands the per-row scores to the object's `_fit`. `fit` then reads back `weak_region` and `fidx`,
 * adds counts, means and gaps, and returns a pandas table. The box plot and the chart state read
 * what the last fit left, so they need a fit first. Score comparisons are multiplied by `_sign`,
 * so one test serves scores where higher is better and scores where lower is better.
 */
#include "frailscan.hpp"
#include "docs.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/errors.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/bind/literal_texts.hpp"
#include "vexo/bind/tables.hpp"
#include "vexo/diag/inputs.hpp"
#include "vexo/diag/shared.hpp"

namespace vexo::frailscan {

using vexo::bind::lib;

namespace {

constexpr const char* kBaseDoc = R"(
    Base slice class for analyzing 1D or 2D numerical features.

    The threshold is defined as threshold_ratio * test set performance (for regression), and
    1 / threshold_ratio * test set performance (for classification)
    )";

// `fit` returns this text in place of a table, so its callers must handle both a str and a
// DataFrame. The docstrings quote it word for word.
constexpr const char* kNoWeakRegions = "No weak regions detected.";

// Per item of weak_region_stats, whether each upper bound is included (the table's ")" headers
// cannot say it): the panels mark those bounds.
constexpr const char* kIncludedUpperBounds = "_included_upper_bounds";

// Mean of scores at the positions, as numpy computes it.
py::object mean_at(py::handle scores, py::handle idx) {
    // `asarray` lets a plain list of scores be indexed by an array of positions. An empty `idx`
    // would give NaN, so both callers test the count first.
    py::object picked = lib("numpy").attr("asarray")(scores)[idx];
    return lib("numpy").attr("mean")(picked);
}

}  // namespace

// The score has to be set up before `_sign` is read, because the sign decides how the ratio is
// stored. With a positive sign a ratio of 1.25 is kept as 0.8, so a mean accuracy of 0.9 gives a
// cut-off of 0.72; with a negative sign it stays 1.25, so a mean error of 2 gives 2.5.
void init_base_slicing(py::handle self, py::object estimator, py::object feature_names,
                       py::object threshold_ratio, py::object threshold, py::object min_support,
                       py::object n_bins, py::object score_config) {
    self.attr("estimator") = estimator;
    self.attr("feature_names") = feature_names;
    self.attr("threshold") = threshold;
    self.attr("min_support") = min_support;
    self.attr("n_bins") = n_bins;
    self.attr("score_config") = score_config;
    vexo::diag::setup_score(self, estimator, score_config);
    py::object sign = self.attr("_sign");  // AttributeError when no score was set up
    if (is_true(op("gt")(sign, 0)) && is_true(op("gt")(threshold_ratio, 0))) {
        self.attr("threshold_ratio") = op("truediv")(1, threshold_ratio);
    } else {
        // A ratio of zero or below also lands here, which keeps the reciprocal from dividing by
        // zero.
        self.attr("threshold_ratio") = threshold_ratio;
    }
}

// Overwrites the constructor's `feature_names` with the resolved list, so later readers such as
// the table headers can index it by column position.
py::list fit_feature_names(py::handle self, py::handle x) {
    py::list names = vexo::diag::fit_feature_names(self, self.attr("feature_names"), x,
                                                   "_default_feature_names");
    self.attr("feature_names") = names;
    return names;
}

// A threshold that is not None on entry wins, and the ratio is then ignored. Otherwise the cut-off
// comes from the mean of all the scores passed in.
void derive_threshold(py::handle self, py::handle scores) {
    if (!self.attr("threshold").is_none()) return;
    py::object mean = lib("numpy").attr("mean")(scores);
    py::object ratio = self.attr("threshold_ratio");
    // A negative mean scaled by the ratio would move the cut-off to the better side.
    if (is_true(op("lt")(mean, 0)) && is_true(op("gt")(ratio, 0))) {
        // With mean -2 and ratio 0.8, dividing gives -2.5, which lies below the mean as a cut-off
        // for a higher-is-better score must. Multiplying would give -1.6, and an average slice
        // would count as weak.
        vexo::diag::store_derived_threshold(self, op("truediv")(mean, ratio));
    } else {
        // A mean of exactly 0 comes through here and gives a cut-off of 0 whatever the finite
        // ratio.
        vexo::diag::store_derived_threshold(self, op("mul")(ratio, mean));
    }
}

// Turns names into column positions, dropping repeats and keeping the order of first appearance.
// With columns X0 and X1, the names X1, X0, X1 give [1, 0]. The order matters because entry 0
// supplies the lb1/ub1 feature and entry 1 the lb2/ub2 feature.
py::list slicing_positions(py::handle feature_names, py::handle fnames) {
    py::list positions;
    for (py::handle name : fnames) {
        positions.append(py::int_(vexo::diag::slicing_position(feature_names, name)));
    }
    py::list fidx;
    for (py::handle pos : positions) {
        bool repeated = false;
        for (py::handle kept : fidx) {
            // Compares by Python equality, not identity, since two equal ints may be distinct
            // objects.
            if (kept.equal(pos)) {
                repeated = true;
                break;
            }
        }
        if (!repeated) fidx.append(pos);
    }
    return fidx;
}

namespace {

// Reads `fidx` from the object, so the slice methods below need it set before they build a rule or
// a region.
bool one_feature_mode(py::handle self) { return py::len(self.attr("fidx")) == 1; }

// An empty slice still yields one rule, with value 0 and count 0, so the list always has one item.
// A reader has to check the count before trusting the value.
py::list get_rule_list(py::object self, py::object x, py::object scores, py::object lb1,
                       py::object ub1, py::object lb2, py::object ub2, py::object right) {
    // Looked up on the object rather than called directly, so a subclass that overrides
    // `get_index` is respected.
    py::object idx = self.attr("get_index")(x, lb1, ub1, lb2, ub2, right);
    const py::ssize_t count = py::len(idx);
    py::object value = count > 0 ? mean_at(scores, idx) : py::int_(0);
    py::list out;
    out.append(make_rule(one_feature_mode(self), lb1, ub1, lb2, ub2, value, py::int_(count)));
    return out;
}

// Returns at most one region. An empty slice has no mean to judge and gives an empty list;
// `min_support` is not consulted here.
py::list evaluate_slice(py::object self, py::object x, py::object scores, py::object lb1,
                        py::object ub1, py::object lb2, py::object ub2, py::object right) {
    py::object idx = self.attr("get_index")(x, lb1, ub1, lb2, ub2, right);
    py::list out;
    if (py::len(idx) == 0) return out;
    py::object mean = mean_at(scores, idx);
    py::object sign = self.attr("_sign");
    py::object threshold = self.attr("threshold");
    // Equality counts as weak. With sign -1, threshold 2.5 and mean 3, the test is -3 <= -2.5 and
    // the slice is kept; with sign 1, threshold 0.72 and mean 0.8 it is dropped. The threshold
    // must be settled by now, as None cannot be multiplied.
    if (is_true(op("le")(op("mul")(sign, mean), op("mul")(sign, threshold)))) {
        out.append(make_region(one_feature_mode(self), lb1, ub1, lb2, ub2));
    }
    return out;
}

// Scores of the rows at `idx`, predicted and scored as indexed (not flattened).
py::object score_rows(py::handle self, py::handle x, py::handle y, py::handle idx) {
    // The same `idx` picks the rows of `x` and of `y`, which keeps each prediction beside its own
    // target.
    py::object pred = self.attr("estimator").attr("predict")(vexo::diag::take_rows(x, idx));
    return self.attr("scoring")(vexo::diag::take_rows(y, idx), pred);
}

// Each item of `stats` must hold every key listed in `columns`, or the `.loc` selection raises
// KeyError. For a feature named age the bounds end up under "[age" and "age)".
py::object region_table(py::handle self, py::handle stats) {
    py::object fidx = self.attr("fidx");
    py::object names = self.attr("feature_names");
    const bool one = py::len(fidx) == 1;
    py::object s = self.attr("score_name");
    py::object train_key = op("add")(py::str("train_"), s);
    py::object test_key = op("add")(py::str("test_"), s);
    py::list columns;
    for (const char* key : {"lb1", "ub1"}) columns.append(key);
    if (!one) for (const char* key : {"lb2", "ub2"}) columns.append(key);
    columns.append("#Test");
    columns.append("#Train");
    columns.append(test_key);
    columns.append(train_key);
    columns.append("Gap");
    py::dict rename;
    py::object name0 = names[fidx[py::int_(0)]];
    rename["lb1"] = op("add")(py::str("["), name0);
    rename["ub1"] = op("add")(name0, py::str(")"));
    if (!one) {
        py::object name1 = names[fidx[py::int_(1)]];
        rename["lb2"] = op("add")(py::str("["), name1);
        rename["ub2"] = op("add")(name1, py::str(")"));
    }
    py::object frame = lib("pandas").attr("DataFrame")(stats);
    // Selecting by the raw keys fixes the column order and leaves out the per-row " All" scores.
    // It has to come before the rename, which replaces the bound keys.
    py::object picked = frame.attr("loc")[py::make_tuple(
        py::slice(py::none(), py::none(), py::none()), columns)];
    return picked.attr("rename")("columns"_a = rename);
}

py::object fit(py::object self, py::object train_x, py::object train_y, py::object test_x,
               py::object test_y, py::object fnames, py::object use_test) {
    // Runs before anything is stored. The notes are held back and printed only after `_fit` has
    // succeeded.
    const auto notes = vexo::diag::check_strategy_data(self, train_x, train_y, test_x, test_y);
    auto np = lib("numpy");
    py::list res_table;
    const bool on_test = is_true(use_test);
    py::object X = on_test ? test_x : train_x;
    py::object Y = on_test ? test_y : train_y;
    py::object pred = np.attr("ravel")(vexo::diag::predicted(self.attr("estimator"), X, on_test ? "test_x" : "train_x"));
    // Both sides are flattened because a target of shape (n, 1) against predictions of shape (n,)
    // could broadcast to n by n in numpy arithmetic.
    py::object scores = self.attr("scoring")(np.attr("ravel")(Y), pred);
    // A NaN score makes the mean, and so the threshold, NaN: nothing would ever be weak.
    vexo::diag::check_finite_scores(scores, on_test ? "the test set" : "the training set");
    // Changed only once the scored set is known to be good: a refused run leaves the last one.
    self.attr("weak_region_stats") = py::list();
    self.attr(kIncludedUpperBounds) = py::list();
    self.attr("use_test") = use_test;
    // Lends the set that is not scored to `_fit` for the length of that call only.
    self.attr(kUnscoredRows) = on_test ? train_x : test_x;
    auto lent_back = [&self] {
        // The check allows for `_fit` having removed the attribute itself; deleting it twice would
        // raise.
        if (PyObject_HasAttrString(self.ptr(), kUnscoredRows)) py::delattr(self, kUnscoredRows);
    };
    try {
        self.attr("_fit")(X, Y, scores, fnames);
    } catch (...) {
        // Without this a failed `_fit` would leave the object holding a reference to the unscored
        // data.
        lent_back();
        throw;
    }
    lent_back();

    py::object weak_region = self.attr("weak_region");
    // Rows of a class the estimator never predicts are scored as misses: said with the result.
    vexo::diag::print_notes(notes);
    // `weak_region_stats` stays the empty list set above, so no region of an earlier fit can be
    // plotted.
    if (py::len(weak_region) == 0) return py::str(kNoWeakRegions);
    py::object fidx = self.attr("fidx");
    py::object s = self.attr("score_name");
    py::object train_key = op("add")(py::str("train_"), s);
    py::object test_key = op("add")(py::str("test_"), s);
    py::object train_all = op("add")(train_key, py::str(" All"));
    py::object test_all = op("add")(test_key, py::str(" All"));
    py::object nan = np.attr("nan");
    py::object copy = lib("copy").attr("copy");
    // The scored set is passed beside both data sets because an upper bound is included only where
    // it is the largest value among the scored rows.
    const vexo::diag::RegionSelector select(fidx, train_x, test_x, X);
    const auto region_rows = select.rows_all(weak_region);
    std::size_t at = 0;
    for (py::handle region : weak_region) {
        // A shallow copy takes the new keys, so the dicts in `weak_region` keep only what `_fit`
        // put there.
        py::object item = copy(region);
        // Pairs rows with regions by position, so `at` must advance exactly once per region.
        const auto& rows = region_rows[at++];
        item["#Train"] = py::int_(py::len(rows.first));
        item["#Test"] = py::int_(py::len(rows.second));
        if (py::len(rows.first) > 0) {
            py::object sc = score_rows(self, train_x, train_y, rows.first);
            item[train_all] = sc;
            item[train_key] = sc.attr("mean")();
        } else {
            // The estimator is not called on zero rows. The NaN mean carries on into the gap.
            item[train_all] = py::list();
            item[train_key] = nan;
        }
        if (py::len(rows.second) > 0) {
            py::object sc = score_rows(self, test_x, test_y, rows.second);
            item[test_all] = sc;
            item[test_key] = sc.attr("mean")();
        } else {
            item[test_all] = py::list();
            item[test_key] = nan;
        }
        // Test minus train, not multiplied by `_sign`: errors of 3 and 2 give 1, while accuracies
        // of 0.7 and 0.9 give -0.2.
        item["Gap"] = op("sub")(item[test_key], item[train_key]);
        res_table.append(item);
    }
    py::list stats = vexo::diag::sort_by_gap(res_table);
    self.attr("weak_region_stats") = stats;
    // Computed from the sorted list, since the flags are matched to `weak_region_stats` by
    // position.
    self.attr(kIncludedUpperBounds) = select.upper_included(stats);
    return region_table(self, stats);
}

// With three regions, id 2 or -1 plots the last one, id 3 returns the text and id -4 raises
// IndexError.
py::object local_visualize(py::object self, py::object region_id, py::object figsize) {
    py::object stats = self.attr("weak_region_stats");
    py::int_ n(py::len(stats));
    vexo::bind::check_position(region_id, "region_id",
                               "the position of a weak region, from 0 to " +
                                   std::to_string(py::len(stats)) + " exclusive");
    vexo::bind::check_figsize(figsize);
    if (is_true(op("le")(n, region_id))) return py::str("This weak regions id does not exist.");
    // A negative id counts from the end; one past the start fails before any figure is made.
    if (is_true(op("lt")(region_id, op("neg")(n)))) {
        vexo::bind::raise_index_error("list index out of range");
    }
    py::object item = stats[region_id];
    py::object plt = lib("matplotlib.pylab");
    py::object s = self.attr("score_name");
    // The key is rebuilt from the current `score_name` and must match the one `fit` wrote, " All"
    // suffix included.
    py::object train_scores = item[op("add")(op("add")(py::str("train_"), s), py::str(" All"))];
    py::object test_scores = item[op("add")(op("add")(py::str("test_"), s), py::str(" All"))];
    vexo::bind::LiteralTexts literal;
    vexo::bind::checked_figure(plt, figsize);
    py::list data;
    data.append(train_scores);
    data.append(test_scores);
    plt.attr("boxplot")(data, "widths"_a = 0.6, "patch_artist"_a = true,
                        "orientation"_a = "horizontal", "showmeans"_a = true);
    // Matplotlib places the boxes at 1 and 2 by default, so the ticks follow the order in which
    // `data` was filled.
    py::list ticks;
    ticks.append(1);
    ticks.append(2);
    py::list labels;
    labels.append("Train");
    labels.append("Test");
    plt.attr("yticks")(ticks, labels);
    plt.attr("xlabel")(s);
    plt.attr("show")();
    return py::none();
}

py::dict diagnose_duzidide(py::object self) {
    py::object rule_list = py::none();
    // `rule_list` is optional: a missing attribute, or one whose getter raises, is reported as
    // None.
    if (PyObject_HasAttrString(self.ptr(), "rule_list")) {
        try {
            rule_list = self.attr("rule_list");
        } catch (py::error_already_set&) {
            rule_list = py::none();
        }
    }
    py::dict state;
    // Shares the list with the object instead of copying it. A later fit assigns a new list, so a
    // state taken earlier keeps its own.
    state["weak_region_stats"] = self.attr("weak_region_stats");
    state["fidx"] = self.attr("fidx");
    state["rule_list"] = rule_list;
    // These attributes are required. One that is missing raises AttributeError, as can happen
    // before a fit.
    for (const char* key : {"x", "y", "threshold", "score_name", "_sign", "n_bins", "scores",
                            "feature_names", "use_test"}) {
        state[key] = self.attr(key);
    }
    return state;
}

}  // namespace

void register_base_slicing(py::module_& m) {
    // `dynamic_attr` is essential: the settings and results are all stored as Python attributes.
    py::class_<BaseSlicing> cls(m, "BaseSlicing", kBaseDoc, py::dynamic_attr());
    def_base_slicing_init<BaseSlicing>(cls);
    cls
        .def(
            "get_index",
            [](py::object self, py::object x, py::object lb1, py::object ub1, py::object lb2,
               py::object ub2, py::object right) {
                return vexo::diag::get_index(self, x, lb1, ub1, lb2, ub2, right);
            },
            py::arg("x"), py::arg("lb1"), py::arg("ub1"), py::arg("lb2") = py::none(),
            py::arg("ub2") = py::none(), py::arg("right") = false, docs::base_slicing_get_index)
        .def("get_rule_list", &get_rule_list, py::arg("x"), py::arg("scores"), py::arg("lb1"),
             py::arg("ub1"), py::arg("lb2") = py::none(), py::arg("ub2") = py::none(),
             py::arg("right") = false, docs::base_slicing_get_rule_list)
        .def("evaluate_slice", &evaluate_slice, py::arg("x"), py::arg("scores"), py::arg("lb1"),
             py::arg("ub1"), py::arg("lb2") = py::none(), py::arg("ub2") = py::none(),
             py::arg("right") = false, docs::base_slicing_evaluate_slice)
        .def("fit", &fit, py::arg("train_x"), py::arg("train_y"), py::arg("test_x"),
             py::arg("test_y"), py::arg("fnames"), py::arg("use_test") = true,
             docs::base_slicing_fit)
        .def("local_visualize", &local_visualize, py::arg("region_id"),
             py::arg("figsize") = py::make_tuple(6, 3), docs::base_slicing_local_visualize)
        .def("diagnose_duzidide", &diagnose_duzidide, docs::base_slicing_diagnose_duzidide);
}

}  // namespace vexo::frailscan
