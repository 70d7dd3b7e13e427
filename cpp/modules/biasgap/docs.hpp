// Docstrings of the public classes and methods of this module, as help() shows them.
#pragma once

namespace vexo::biasgap::docs {

// Holds the help() texts as raw string literals, with no logic of its own. Inline constexpr lets
// several source files include the header and still share one definition of each text. Line breaks
// and indentation inside a literal are part of what help() prints, so the text starts right after
// the opening delimiter and continues flush left. Nothing ties defaults or key names quoted here
// to the code, so a change to either has to be repeated by hand.
inline constexpr const char* overfit_drivers_fit =
    R"doc(Stores the data, settles the feature names and builds the detector chosen by ``method``.

The data are checked first (numeric two-dimensional feature matrices with matching columns,
one finite target per row, every feature value finite while the neighbour search is
scikit-learn's) together with the settings the chosen method uses; a refusal raises ValueError
or TypeError naming the argument and leaves the driver unchanged. An unknown ``method`` builds
nothing.

Parameters
----------
train_x, test_x : array-like of shape (n_samples, n_features)
train_y, test_y : array-like of shape (n_samples,)

Returns
-------
None
)doc";

// There are two slots, each filled by a name or a position, and the name wins. With feature_names
// X0, X1, X2, feature_id0 = -1 gives X2, unless feature_name0 is set too. The run methods below
// repeat this parameter text, so a new rule has to be written into each of them.
inline constexpr const char* overfit_drivers_parse_params =
    R"doc(Resolves the four feature arguments of a run method into the slicing feature names.

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature.
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.

Returns
-------
list of str
)doc";

// The table is read from ``output``, not from the return value. By the text of base_detector_fit
// it can be a string instead of a DataFrame, so check which one is there before indexing it.
inline constexpr const char* overfit_drivers_diagnose =
    R"doc(Runs the detector on the stored data for one or two features and keeps the region
table as ``output``.

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature.
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.

Returns
-------
BaseDetector
    The fitted detector (``diag``).
)doc";

// The default size here is (6, 5), while overfit_graph_plot_overfit documents (6, 6), so the two
// entry points differ in shape unless figsize is passed.
inline constexpr const char* overfit_drivers_show =
    R"doc(Runs the detector and draws the gap chart; shows a notice when nothing is found.

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature.
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.
figsize : tuple of float, default (6, 5)
plot_response : bool, default False

Returns
-------
None
)doc";

// The keys of this dict are those listed in base_detector_diagnose_overfit. The example in
// overfit_graph_class shows how it is handed on, under the key "value".
inline constexpr const char* overfit_drivers_diagnose_plot =
    R"doc(Runs the detector and returns its chart state (the record
``OverfitGraph.plot_overfit`` draws).

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature.
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.

Returns
-------
dict
)doc";

// This summary has other keys than the chart state of diagnose_plot; it is meant for
// overfit_graph_plot_result, so the two dicts are not interchangeable.
inline constexpr const char* overfit_drivers_diagnose_result =
    R"doc(Runs the detector and returns a result summary.

Parameters
----------
feature_name0 : str, optional
    Name of the first slicing feature.
feature_name1 : str, optional
    Name of the second slicing feature.
feature_id0, feature_id1 : int, optional
    Positions in ``feature_names`` (from 0; negative counts from the end), used when the name
    of the same slot is None. The first feature is required in one of its two forms.

Returns
-------
dict
    {"params", "type", "score_name", "threshold", "data"}.
)doc";

// Half-open slices let neighbours share an edge without counting a row twice. For x = 1, 2, 3 with
// bounds 1 and 3 the positions are 0 and 1; ``right`` adds position 2. In a two-feature search x
// is the second feature's column, already cut to one bin of the first.
inline constexpr const char* base_detector_get_index =
    R"doc(Positions of the values inside one slice, lb <= v < ub (v <= ub with ``right``).

Parameters
----------
x : array-like of shape (n_samples,)
lb1, ub1, lb2, ub2 : float
right : bool, default False

Returns
-------
numpy.ndarray of int
)doc";

// A test mean of 0.30 against a training mean of 0.10 gives a gap of 0.20. The histogram
// detector's bucketed path reports gap 0 when either set has no row in the slice, and still gives
// the test-row count. Its interval search takes the first element of the list as the rule of a
// merged region.
inline constexpr const char* base_detector_get_rule_list =
    R"doc(The rule of one slice: its bounds, its gap (mean test score minus mean training
score) and its test-row count.

Parameters
----------
train_xx, test_xx : array-like of shape (n_samples,)
    Slicing-feature values of the training and the test rows.
train_score, test_score : array-like of shape (n_samples,)
    Per-row scores of those rows.
lb1, ub1 : float
    Bounds on the first feature; lb2, ub2 (default None) on the second.
right : bool, default False
    Include the upper bound.

Returns
-------
list of dict
)doc";

// An empty list instead of None lets the search loop over the result without a special case. On
// the histogram detector's bucketed path a slice without test rows never becomes a region.
inline constexpr const char* base_detector_evaluate_slice =
    R"doc(The slice as a region when its gap passes the threshold.

Parameters
----------
train_xx, test_xx : array-like of shape (n_samples,)
    Slicing-feature values of the training and the test rows.
train_score, test_score : array-like of shape (n_samples,)
    Per-row scores of those rows.
lb1, ub1 : float
    Bounds on the first feature; lb2, ub2 (default None) on the second.
right : bool, default False
    Include the upper bound.

Returns
-------
list of dict
    The region, or an empty list.
)doc";

// The closed upper bound at the largest test value keeps the rows holding that value: with test
// values up to 10, a last slice [5, 10) would drop the row at 10. When a derived threshold meets
// identical scores, the histogram detector empties its region list but keeps the rules and bin
// edges for the chart.
inline constexpr const char* base_detector_fit =
    R"doc(Scores both sets, compares each test row with its nearest training rows, finds the
regions of the slicing features and measures each on both sets.

Parameters
----------
train_x, test_x : array-like of shape (n_samples, n_features)
train_y, test_y : array-like of shape (n_samples,)
fnames : list of str
    The one or two slicing feature names; a third is refused by name.

Returns
-------
pandas.DataFrame or str
    The region table, largest gap first, or "No Overfit regions detected." (Underfit). A
    threshold given to the constructor is always judged against; a derived one finds nothing
    when every row of both sets scores the same. A region holds the training and test rows with
    "[" + name <= value < name + ")", and those at its upper bound too when that bound is the
    largest value of the feature among the test rows (for a second feature, among those within
    the region's first-feature bounds).
)doc";

// Needs an earlier fit. The optional "levels" key described in overfit_graph_plot_overfit is not
// among these keys, so a state exactly as listed here is drawn with numbers.
inline constexpr const char* base_detector_diagnose_overfit =
    R"doc(The chart state of the last fit.

Returns
-------
dict
    "detected_region_stats", "fidx", "rule_list", "x", "y", "threshold", "score_name",
    "_sign", "n_bins", "score_diff", "mode", "feature_names".
)doc";

// None means that a chart was drawn; a returned text means that the last fit found nothing.
inline constexpr const char* overfit_charts_global_visualize =
    R"doc(Draws the gap chart of the last fit: the gap curve, the threshold and the numbered
regions over a density histogram, or the region map of two features.

Parameters
----------
figsize : tuple of float, default (6, 5)
grid : int, default 1000
plot_response : bool, default False

Returns
-------
None, or the nothing-found text.
)doc";

// Taking the same arguments as overfit_charts_global_visualize lets a caller switch between the
// two charts without changing the call.
inline constexpr const char* overfit_charts_global_visualize_deprecated =
    R"doc(Draws the older histogram chart of the last fit.

Parameters
----------
figsize : tuple of float, default (6, 5)
grid, plot_response
    Accepted for the common signature.

Returns
-------
None, or the nothing-found text.
)doc";

// For models "A" and "B", a train_x of {"A": xa, "B": xb} gives each its own matrix, while a plain
// array serves both.
inline constexpr const char* overfit_comp_fit =
    R"doc(Builds and fits one ``OverFit`` per model on shared data or on per-model dictionaries
keyed by model name (each model's data are checked under its key).

Parameters
----------
train_x, train_y, test_x, test_y : array-like or dict

Returns
-------
None
)doc";

// With slices cut at 0, 5 and 10 and a largest test value of 10, the point 5 takes the gap of the
// second slice, and so does 10, which would otherwise belong to no slice.
inline constexpr const char* overfit_comp_diagnose =
    R"doc(The gap curves of every model along one feature.

Parameters
----------
feature_name0 : str
    The slicing feature.

Returns
-------
dict
    {"xlabel", "ylabel", "title", "data"} for ``OverfitGraph.plot_overfit_comp``. A point
    takes the gap of the slice with lb <= point < ub, or point <= ub when ub is the largest
    test value of the feature.
)doc";

// Both examples wrap the state in a dict under "value", the shape a stored record has.
inline constexpr const char* overfit_graph_class =
    R"doc(Draws overfit results from stored records, and the gap comparison of several models.

Examples
--------
>>> OverfitGraph.plot_overfit({"value": of.diagnose_plot(feature_name0="X0")})
>>> OverfitGraph.plot_overfit_comp({"value": comp.diagnose("X0")})
)doc";

// The keys of "levels" are column positions and a text's place is its code: texts "low", "high"
// under key 3 label code 0 of column 3 "low" and code 1 "high".
inline constexpr const char* overfit_graph_plot_overfit =
    R"doc(Draws the gap chart from a record whose "value" is a chart state
(``OverFit.diagnose_plot``).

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
None, or the nothing-found text.
)doc";

// Here "levels" holds the texts of the one plotted feature directly, not a dict by column as in
// overfit_graph_plot_overfit. Three models over four levels give four groups of three bars.
inline constexpr const char* overfit_graph_plot_overfit_comp =
    R"doc(Draws the gap curves of several models (``OverFitComp.diagnose``) in one chart.

Parameters
----------
diagnose_result : dict
    A result record. With "levels" in its value (the level texts of a categorical feature,
    whose rows' positions are the level codes) the gaps are drawn as bars, one group per level
    and one bar per model.
figsize : tuple of float, default (8, 12)

Returns
-------
None
)doc";

// Expects the summary with "params", "type" and "data", not a chart state.
inline constexpr const char* overfit_graph_plot_result =
    R"doc(Shows an overfit result summary (``OverFit.diagnose_result``) from a record.

Parameters
----------
diagnose_result : dict

Returns
-------
None
)doc";

}  // namespace vexo::biasgap::docs
