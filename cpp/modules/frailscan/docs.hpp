// Docstrings of the public classes and methods of this module, as help() shows them.
#pragma once

namespace vexo::frailscan::docs {

// The `doc` delimiter is needed because the text contains a closing parenthesis followed by a
// quote, which would end a plain raw string early. On the bounds: if the searched rows hold 1, 2
// and 5, a region from 2 to 5 includes the row at 5, while a region from 1 to 2 leaves out the row
// at 2. The bracketed column names are built in `region_table`, which writes ")" in both cases.
inline constexpr const char* duzidide_class =
    R"doc(Weak-spot driver: finds the regions of one or two features where a fitted model scores
worse than a threshold derived from its mean score.

Parameters
----------
estimator : fitted estimator
    A scikit-learn style regressor or classifier with ``predict``.
feature_names : list of str, optional
    Column names; "X0", "X1", ... when None.
threshold_ratio : float, default 1.2
    Cut-off as a factor of the mean score (its reciprocal for accuracy); finite and above 0.
method : {"tree", "hdr", "xgb", "histogram"}, default "tree"
    Slicing strategy that ``fit`` builds.
n_bins : int, default 10
max_depth : int, default 3
    Depth of the surrogate tree ("tree").
n_estimators : int, default 30
    Boosting rounds of the surrogate booster ("xgb").
min_support : int, default 20
    Smallest number of rows of a kept region.

Notes
-----
The region table (``output``) gives each slicing feature the columns "[" + name and name + ")".
A region holds the rows with lb <= value < ub, and the rows at ub as well when ub is the largest
value of the feature among the rows searched (the training rows, or the test rows after
``fit(..., use_test=True)``; for a second feature, among those rows within the region's
first-feature bounds): a region that ends at that value holds its rows although its column
reads ")". The diagnose panel marks such a bound "]".

Examples
--------
>>> dd = DuziDide(model, method="histogram")
>>> dd.fit(train_x, train_y, test_x, test_y)
>>> dd.diagnose(feature_name0="X0").weak_region_stats
>>> dd.show(feature_name0="X0", feature_name1="X1")
)doc";

// The default of `use_test` is False here but True in `BaseSlicing.fit`, so the driver slices the
// training rows unless told otherwise, while a slicer called directly slices the test rows. Each
// string must keep its own default.
inline constexpr const char* duzidide_fit =
    R"doc(Stores the data, settles the feature names and builds the slicer chosen by ``method``.

The data are checked first (numeric two-dimensional feature matrices with matching columns,
one finite target per row, no infinite feature value; NaN features are missing values) together
with the settings the chosen method uses; a refusal raises ValueError or TypeError naming the
argument and leaves the driver unchanged. An unknown ``method`` builds nothing.

Parameters
----------
train_x, test_x : array-like of shape (n_samples, n_features)
train_y, test_y : array-like of shape (n_samples,)
use_test : bool, default False
    Score and slice the test set instead of the training set.

Returns
-------
None
)doc";

// Within a slot the name wins, and the position is used only when the name is None. With names a,
// b and c, position -1 gives c. Since the names are not checked at this step, an unknown one can
// pass through here.
inline constexpr const char* duzidide_parse_params =
    R"doc(Resolves the four feature arguments of a run method into the slicing feature names.

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature (two-feature slicing).
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.

Returns
-------
list of str
    One or two feature names (names are not checked here).
)doc";

// The paragraph on the four feature arguments also appears in the strings for parsing, show, the
// plot state and the result summary, so a change to the rule has to be made in all five.
// `rule_list` on the returned slicer may be absent, which is why the chart state substitutes None.
inline constexpr const char* duzidide_diagnose =
    R"doc(Runs the slicer on the stored data for one or two features and keeps the region table
as ``output``.

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature (two-feature slicing).
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.

Returns
-------
BaseSlicing
    The fitted slicer (``diag``) with ``weak_region_stats``, ``rule_list`` and ``threshold``.
)doc";

// The size default of (6, 5) belongs to this method alone; the slicer's and the graph class's
// charts state (6, 6).
inline constexpr const char* duzidide_show =
    R"doc(Runs the slicer and draws the weak-region chart; shows a notice when nothing is found.

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature (two-feature slicing).
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.
figsize : tuple of float, default (6, 5)
plot_response : bool, default False
    Add the smoothed response curve.

Returns
-------
None
)doc";

// The returned dict is not a record by itself: it has to be wrapped under "value" before the graph
// class can draw it, as the example in `duzidide_graph_class` does.
inline constexpr const char* duzidide_diagnose_plot =
    R"doc(Runs the slicer and returns its chart state (the record ``DuzidideGraph.plot_duzidide``
draws).

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature (two-feature slicing).
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.

Returns
-------
dict
)doc";

// "data" takes the same two forms as the return value of `BaseSlicing.fit`, so a reader must test
// for the text before treating it as a table. "use_test" travels with the summary because
// `duzidide_graph_plot_result` labels the cut-off line from it.
inline constexpr const char* duzidide_diagnose_result =
    R"doc(Runs the slicer and returns a result summary.

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature (two-feature slicing).
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.

Returns
-------
dict
    {"params", "score_name", "threshold", "data", "use_test"}; "data" is the region table or
    the text "No weak regions detected."; "use_test" says whether the threshold and the slices
    were computed on the test rows (True) or the training rows (False).
)doc";

// With values 1, 2 and 3 and bounds 1 to 3, the positions are 0 and 1; with `right` they are 0, 1
// and 2. The parameter block is shared with the next two strings, and its `scores` entry applies
// to those two methods.
inline constexpr const char* base_slicing_get_index =
    R"doc(Positions of the values inside one slice, lb <= v < ub (v <= ub with ``right``).

Parameters
----------
x : array-like of shape (n_samples,)
    Values of the slicing feature (the second feature in two-feature mode).
scores : array-like of shape (n_samples,)
    Per-row scores of those rows (``get_rule_list`` and ``evaluate_slice``).
lb1, ub1 : float
    Bounds on the first feature; lb2, ub2 (default None) on the second.
right : bool, default False
    Include the upper bound (the last slice of a range).

Returns
-------
numpy.ndarray of int
)doc";

// The list holds one rule even when no row falls inside. That rule has value 0 and count 0, so a 0
// in "values" means a true mean only when "counts" is above 0.
inline constexpr const char* base_slicing_get_rule_list =
    R"doc(The rule of one slice: its bounds, its mean score and its row count.

Parameters
----------
x : array-like of shape (n_samples,)
    Values of the slicing feature (the second feature in two-feature mode).
scores : array-like of shape (n_samples,)
    Per-row scores of those rows (``get_rule_list`` and ``evaluate_slice``).
lb1, ub1 : float
    Bounds on the first feature; lb2, ub2 (default None) on the second.
right : bool, default False
    Include the upper bound (the last slice of a range).

Returns
-------
list of dict
    One rule {"splits", "values", "counts"}.
)doc";

// "At or beyond" follows the direction of the score: at or below the threshold when higher is
// better, at or above it when lower is better. The region is built from the bounds alone; row
// counts and mean scores are added later by `fit`.
inline constexpr const char* base_slicing_evaluate_slice =
    R"doc(The slice as a weak region when its mean score is at or beyond the threshold.

Parameters
----------
x : array-like of shape (n_samples,)
    Values of the slicing feature (the second feature in two-feature mode).
scores : array-like of shape (n_samples,)
    Per-row scores of those rows (``get_rule_list`` and ``evaluate_slice``).
lb1, ub1 : float
    Bounds on the first feature; lb2, ub2 (default None) on the second.
right : bool, default False
    Include the upper bound (the last slice of a range).

Returns
-------
list of dict
    The region, or an empty list.
)doc";

// The exception for equal scores matters because the slice test accepts equality: when every error
// is 0, the mean and the derived cut-off are both 0, and each slice would pass as weak. For the
// second-feature rule, take rows (1, 10), (2, 50) and (9, 90) with first bounds 1 to 3: the
// largest second value inside is 50, so an upper bound of 50 keeps the row at 50 although 90
// exists elsewhere.
inline constexpr const char* base_slicing_fit =
    R"doc(Scores one data set, finds the weak regions of the slicing features and measures each
on the training and the test set.

Parameters
----------
train_x, test_x : array-like of shape (n_samples, n_features)
train_y, test_y : array-like of shape (n_samples,)
fnames : list of str
    The one or two slicing feature names; a third is refused by name.
use_test : bool, default True
    Score and slice the test set (else the training set).

Returns
-------
pandas.DataFrame or str
    The region table, largest gap first, or "No weak regions detected.". A threshold given
    to the constructor is always judged against; a derived one finds nothing when every row
    scores the same. A region holds the rows with "[" + name <= value < name + ")", and those
    at its upper bound too when that bound is the largest value of the feature among the
    scored rows (for a second feature, among those within the region's first-feature bounds).
)doc";

// The text is returned for an id at or past the number of regions. A negative id counts from the
// end, and one before the start raises IndexError instead.
inline constexpr const char* base_slicing_local_visualize =
    R"doc(Box plots of the training and test scores of one found region.

Parameters
----------
region_id : int
    Position in ``weak_region_stats``.
figsize : tuple of float, default (6, 3)

Returns
-------
None, or the text "This weak regions id does not exist."
)doc";

// The keys listed must match those `diagnose_duzidide` fills, since the charts are drawn from this
// dict. "rule_list" is None when the slicer has none; the other keys have to exist on the object.
inline constexpr const char* base_slicing_diagnose_duzidide =
    R"doc(The chart state of the last fit.

Returns
-------
dict
    "weak_region_stats", "fidx", "rule_list", "x", "y", "threshold", "score_name", "_sign",
    "n_bins", "scores", "feature_names", "use_test".
)doc";

// `grid` sets only how finely the curve is sampled for drawing. The regions come from the last fit
// and do not change with it.
inline constexpr const char* weak_charts_global_visualize =
    R"doc(Draws the weak-region chart of the last fit: the score curve, the threshold and the
numbered regions over the feature's histogram, or the region map of two features.

Parameters
----------
figsize : tuple of float, default (6, 6)
grid : int, default 1000
    Points of the drawn score curve.
plot_response : bool, default False
    Add the smoothed response curve.

Returns
-------
None, or "No weak regions detected." when there is nothing to draw.
)doc";

// Takes the same arguments as `global_visualize`, so a caller can switch between the two charts,
// though the default size here is (6, 5) rather than (6, 6).
inline constexpr const char* weak_charts_global_visualize_deprecated =
    R"doc(Draws the older chart of this slicing method for the last fit.

Parameters
----------
figsize : tuple of float, default (6, 5)
grid : int, default 1000
plot_response : bool, default False
    Accepted for the common signature.

Returns
-------
None, or "No weak regions detected."
)doc";

// Coverages are percentages, so 95 and not 0.95. A density with several peaks can give more than
// one interval, hence an array of bounds instead of a single pair. Callers must not expect an
// entry for each requested coverage. Scaling works because levels are compared relative to the
// peak: multiplying `x` and a bandwidth of 0.1 by 100 divides the whole density by 100, keeps the
// same entries and multiplies the bounds by 100.
inline constexpr const char* hdr_slicing_hdr =
    R"doc(High-density-region intervals of a Gaussian kernel density of ``x``.

Parameters
----------
x : array-like of shape (n_samples,)
    Values of one feature; NaN is left out.
prob : sequence of float
    Coverages in percent.
bandwidth : float, default 0.1
    Kernel bandwidth.

Returns
-------
dict
    Coverage -> sorted array of the interval bounds. A coverage whose density level equals
    an earlier one's to 5 decimals of the peak density has no entry, so ``c * x`` with
    ``c * bandwidth`` gives the same coverages and the bounds scaled by ``c``.
)doc";

inline constexpr const char* tree_slicing_visualize_tree =
    R"doc(Draws the fitted surrogate decision tree over the slicing features.

Parameters
----------
figsize : tuple of float, default (14, 6)

Returns
-------
None
)doc";

// `fidx` and `split_unique_list` go together by position: one entry each for a main effect, two
// for an interaction.
inline constexpr const char* ensemble_tree_slicing_predict_func_table =
    R"doc(Looks up the values of a main or interaction effect table for rows of inputs.

Parameters
----------
inputs : array-like of shape (n_samples, n_features)
fidx : list of int
    Columns of the effect's features.
split_unique_list : list of arrays
    Split points of each feature.
value_table : array-like
    Effect values per cell.
right_inclusive : bool, default False

Returns
-------
numpy.ndarray
)doc";

// The item has to come from `all_effects`, so the rules must have been grouped into effects before
// this is called.
inline constexpr const char* ensemble_tree_slicing_get_predict_func =
    R"doc(A function that predicts one effect (an item of ``all_effects``) for rows of inputs.

Parameters
----------
item : dict
right_inclusive : bool, default False

Returns
-------
callable
)doc";

// Node ids are strings here because the tree is a table of nodes, so the walk starts from an id
// and not from an array index. The result is an iterator and can be consumed only once.
inline constexpr const char* ensemble_tree_slicing_dfs =
    R"doc(Walks one booster tree (a table of its nodes) depth first and yields the rule of each
leaf.

Parameters
----------
tree : pandas.DataFrame
curr_node_idx : str
    Node id to start from.
rule : dict
    Splits collected so far.

Returns
-------
iterator of dict
)doc";

// The first of three steps: the rules read here are grouped into effects, whose split points then
// cut the grid. For values 1, 4 and 9 with ranks 0, 1 and 2, a split that sends only rank 0 down
// is stored as 4. That fits lb <= value < ub: 4 falls in the upper side and 1 in the lower.
inline constexpr const char* ensemble_tree_slicing_extract_rules =
    R"doc(Reads the leaf rules of every tree of the fitted booster into ``all_rules``.

For the booster this slicer fitted (on the ranks of the slicing values), each split bound is
put back on the data: the smallest value the booster sends to the upper side of the split.

Returns
-------
None
)doc";

// The middle step: it needs `all_rules` filled, and the grid step takes its split points from the
// effects made here.
inline constexpr const char* ensemble_tree_slicing_transform_rules_to_effects =
    R"doc(Groups the leaf rules into main-effect and interaction tables (``all_effects``).

Returns
-------
None
)doc";

// Two inner cuts on one feature and one on the other give 3 x 2 = 6 cells. Leaving out a cut that
// only the interaction uses would let one cell mix rows from different leaves, so its mean would
// blend different predictions.
inline constexpr const char* ensemble_tree_slicing_combine_rules =
    R"doc(Cuts the slicing range into grid cells along the effects' split points.

With two slicing features each one is cut at every split point the booster used on it, in
its main effect and in the interaction alike, so that the booster sends all the rows of a
cell to the same leaf of every tree.

Returns
-------
list of dict
    One rule per cell with its mean score and row count.
)doc";

// The two parts of the tuple match by position: the first score belongs to the first row position.
inline constexpr const char* manual_slicing_evaluate =
    R"doc(Rows of one data set inside the slice and their scores.

Parameters
----------
x : array-like of shape (n_samples, n_features)
y : array-like of shape (n_samples,)
slice_config : dict
    Feature name -> (lower bound, upper bound).

Returns
-------
tuple
    (row positions, per-row scores).
)doc";

// Takes the bounds from the caller where `BaseSlicing.fit` takes feature names and searches for
// regions, so the slice is reported whether or not it is weak.
inline constexpr const char* manual_slicing_fit =
    R"doc(Measures one user-given slice on the training and the test set.

Parameters
----------
train_x, test_x : array-like of shape (n_samples, n_features)
train_y, test_y : array-like of shape (n_samples,)
slice_config : dict
    Feature name -> (lower bound, upper bound).

Returns
-------
pandas.DataFrame
    Row counts and mean scores of the slice on both sets.
)doc";

inline constexpr const char* duzidide_graph_class =
    R"doc(Draws weak-spot results from stored records, without the slicer that made them.

Examples
--------
>>> record = {"value": dd.diagnose_plot(feature_name0="X0")}
>>> DuzidideGraph.plot_duzidide(record)
)doc";

// "levels" is keyed by column position, not by feature name: {2: ["low", "high"]} draws code 0 of
// column 2 as "low" and code 1 as "high".
inline constexpr const char* duzidide_graph_plot_duzidide =
    R"doc(Draws the weak-region chart from a record whose "value" is a chart state
(``DuziDide.diagnose_plot``).

Parameters
----------
diagnose_result : dict
    A result record. Its chart state may hold "levels", a dict from the column position of a
    categorical slicing feature (coded 0, 1, ...) to its level texts: that feature is then
    drawn one slot per level, named by its text. A state without it draws numbers.
figsize : tuple of float, default (6, 6)
grid : int, default 1000
plot_response : bool, default False

Returns
-------
None, or "No weak regions detected."
)doc";

// Only an explicit False selects "train"; a summary without "use_test" is labelled "test".
inline constexpr const char* duzidide_graph_plot_result =
    R"doc(Shows a result summary (``DuziDide.diagnose_result``) from a record: the score, the
threshold and the region table.

Parameters
----------
diagnose_result : dict
    A result record. The cut-off line names the rows the threshold was computed on: "train"
    when the summary's "use_test" is False, else "test".

Returns
-------
None
)doc";

}  // namespace vexo::frailscan::docs
