// Operations the weak-spot slicers and the overfit detectors share: the default per-row scores,
// the choice of the slicing features, the row selection of a slice and of a region, the order
// of the result items, and positional row access. Binding level (Python objects in and out);
// the loops over rows are the core kernels.
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/core/regions.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vexo::diag {

// The default score functions, made anew on each call (every slicer or detector owns its own):
// Python callables with the parameters (label, pred) that flatten both arguments first.
//   squared_error_score: (label - pred) ** 2 per row, the element type numpy gives;
//   label_match_score:   (label == pred).astype(int) per row.
py::object squared_error_score();
py::object label_match_score();

// Score set-up from a score configuration or the estimator's kind, stored on `self` in the order
// score_name, _sign, scoring. A configuration is read by key ("score_name", "greater_is_better",
// "score_func"); without one a regressor gets "MSE"/-1 and a classifier "ACC"/1. Returns false
// (and sets nothing) for an estimator of neither kind without a configuration.
bool setup_score(py::handle self, py::handle estimator, py::handle score_config);

// The slicing feature names of a run method: [name0 or feature_names[id0]] plus, when given,
// name1 or feature_names[id1]. Identity tests against None; ids index the list as Python does.
// Raises ValueError "Please specify feature_name0 or feature_id0." when neither first form is given.
py::list parse_params(py::handle feature_names, py::handle feature_name0,
                      py::handle feature_name1, py::handle feature_id0, py::handle feature_id1);

// A `rule` ({"splits": {"f0": {"lb", "ub"}[, "f1": {...}]}, "values", "counts"}) and a `region`
// ({"lb1", "ub1"[, "lb2", "ub2"]}), the shapes both families build; `one` selects the
// one-feature form. Bounds and values are stored as given.
py::dict make_rule(bool one, py::handle lb1, py::handle ub1, py::handle lb2, py::handle ub2,
                   py::handle values, py::handle counts);
py::dict make_region(bool one, py::handle lb1, py::handle ub1, py::handle lb2, py::handle ub2);

// Key of the sort by "Gap": item["Gap"] unchanged (a Python callable).
py::object gap_sort_key();

// The items sorted by "Gap", largest first, stable, with not-a-number gaps after every number
// (in their own order). A new list; the items are not copied.
py::list sort_by_gap(py::handle items);

// `get_index` of a slicer or detector: ascending positions (numpy intp) of the values v of the
// one-dimensional `x` with lb <= v < ub (v <= ub when `right` is true), where (lb, ub) is
// (lb1, ub1) when `fidx` holds exactly one position and (lb2, ub2) otherwise. Missing values
// fall in no slice. Reads `fidx` from `self` (AttributeError when unset).
py::object get_index(py::handle self, py::handle x, py::handle lb1, py::handle ub1,
                     py::handle lb2, py::handle ub2, py::handle right);

// The same selection on a column given as a numpy array of any numeric dtype, with explicit
// bounds: the kernel behind get_index.
py::object select_positions(py::handle x, py::handle lb, py::handle ub, bool right);

// Rows of two data sets inside one region ({"lb1", "ub1"[, "lb2", "ub2"]}, `n_features` 1 or 2
// slicing columns at `fidx`). Lower bounds are inclusive; an upper bound is inclusive when it
// equals the largest non-missing value of `reference` (the set whose rows were sliced) in that
// column, for the second feature among the reference rows inside the first-feature interval (an
// empty interval leaves it exclusive). Missing values fall in no region.
struct RegionRows {
    py::object first;   // ascending positions in `first_x`
    py::object second;  // ascending positions in `second_x`
};
RegionRows region_rows(py::handle region, py::handle fidx, py::handle first_x,
                       py::handle second_x, py::handle reference);

// The same selection for many regions of one run: the slicing columns are read once, in place
// when they are float64, and `rows_all` places every row of a set in its region in one pass
// when the regions cannot share a row (as the scans' regions never do).
class RegionSelector {
public:
    RegionSelector(py::handle fidx, py::handle first_x, py::handle second_x,
                   py::handle reference);
    RegionRows rows(py::handle region) const;
    // rows() of every region, in order.
    std::vector<RegionRows> rows_all(py::handle regions) const;
    // For each region, a tuple of one bool per slicing feature: whether its upper bound is
    // included, as rows() decides it. A table that prints the bounds says so with it.
    py::list upper_included(py::handle regions) const;

    struct Column {
        py::object owner;  // keeps the values read alive
        vexo::core::ColumnView view;
    };

private:
    // The region's intervals with their upper bounds decided (`second` unused with one feature).
    struct Intervals {
        vexo::core::Interval first, second;
    };
    Intervals intervals(py::handle region) const;

    bool one_;
    Column ref0_, ref1_, a0_, a1_, b0_, b1_;
    double top0_ = 0.0;
};

// Rows of an array or a pandas object by position (`.iloc` for pandas, so a shuffled index
// never matters; plain indexing of np.asarray otherwise).
py::object take_rows(py::handle data, py::handle positions);

// Number of columns of a two-dimensional data set (shape[1]).
py::ssize_t n_columns(py::handle data);

// Column `col` of a two-dimensional numeric data set as a contiguous float64 vector.
std::vector<double> column_f64(py::handle data, py::ssize_t col, const char* argname);

// Default feature names "X0", "X1", ... for `n` columns.
py::list default_feature_names(py::ssize_t n);

// The feature names a fit uses: when `current` is None, or is the list that the previous call
// made by default (`made` attribute of `self`), a new default list for the columns of `data`
// (remembered in `made`); otherwise a new list of the given names.
py::list fit_feature_names(py::handle self, py::handle current, py::handle data,
                           const char* made);

// A count with its noun in the singular or the plural: "1 value", "3 values", "2 entries"
// (`plural` defaults to the singular with an "s").
std::string counted(std::size_t n, const char* singular, const char* plural = nullptr);

// ---- The verdict on a run -------------------------------------------------------------------
//
// One rule for every slicer and detector: a threshold derived from the data marks what is worse
// than the data's own level, so when every score is the same (nothing is worse than anything
// else) no slice is judged and nothing is found. A threshold the caller gave is always judged
// against, equal scores or not.

// Stores `threshold` on `self` as derived from the data (remembered, so that a threshold set
// later by the caller counts as given).
void store_derived_threshold(py::handle self, py::handle threshold);

// Whether `self.threshold` is the one store_derived_threshold left there.
bool threshold_derived(py::handle self);

// True when every non-missing number of every array is one and the same value (and there is at
// least one); false for arrays that are not numeric.
bool one_value(std::initializer_list<py::handle> score_sets);

// Whether a run on these scores judges its slices: false only for a derived threshold with
// one_value(score_sets).
bool judges_slices(py::handle self, std::initializer_list<py::handle> score_sets);

// Refuses a slicing-column list `fidx` of other than one or two positions: ValueError that
// starts "Only Support at most two slicing features." and names the features given, so that a
// third feature is never silently left out.
void check_slicing_count(py::handle feature_names, py::handle fidx);

// Whether the slicing column at `slot` of `self.fidx` holds level ranks (whole numbers standing
// for the levels of a categorical attribute): the level views list such columns in
// `_level_columns` on the slicer or detector.
bool level_column(py::handle self, std::ptrdiff_t slot);

// `edges` (bin edges, ascending, in the float type they were computed in) with each inner edge
// that one of `values` lies on up to rounding in that type moved onto that value, written back
// in place: a value of a grid such as 0.1, 0.2, ... then opens the bin it stands on whatever the
// feature's units, and every search and chart that cuts these bins counts its rows alike.
py::array edges_on_values(py::array edges, const std::vector<double>& values);

// The edges of a level-rank column running from `lo` to `hi` (lo < hi): one bin per whole
// number, the inner edges halfway between, so that two levels never share a bin where a level
// between them has no row in the rows binned.
py::array level_edges(double lo, double hi);

// Refuses the values a tree surrogate would split on when they lie beyond the 32-bit float
// range it works in (they would turn infinite there): ValueError naming the slicing feature.
// `values` is an (n, k) float64 matrix of the slicing columns, in `fidx` order.
void check_float32_range(py::handle feature_names, py::handle fidx, py::handle values,
                         const char* set_name);

// ---- Surrogates fitted on scores of any size ------------------------------------------------
//
// The surrogate trees have fixed floors of their own: a scikit-learn tree stops at an impurity
// below 2.2e-16, xgboost keeps no split that gains less than 1e-6, and xgboost's 32-bit floats
// hold nothing beyond 3.4e38. Fitted on the scores as they are, squared errors of 1e-42 (or a
// model in small units) would give no split at all. The surrogates are therefore fitted on the
// scores divided by a power of two that puts their largest magnitude in [0.5, 1) (exact in
// floating point, so the splits of c * scores are those of the scores for every power of two c),
// and what they give back is multiplied by that power again.

// The scores as a flat float64 array divided by `scale`, the power of two above; `scale` is 1
// when every score is 0.
struct UnitScores {
    py::array values;
    double scale = 1.0;
};
UnitScores unit_scores(py::handle scores);

// Fits the scikit-learn regression tree `tree` on the (n, k) slicing columns `x` and the scores,
// both at unit size (each column by its own power of two, vexo::core::unit_exponent), then puts
// its thresholds, node values and impurities back in the units of the data, so the fitted tree
// splits, predicts and shows in the features' and the scores' own units.
void fit_tree_on_unit_scores(py::handle tree, py::handle x, py::handle scores);

// The same for a classification tree on class labels: only the columns are brought to unit size.
void fit_tree_on_unit_columns(py::handle tree, py::handle x, py::handle labels);

}  // namespace vexo::diag
