// Docstrings of the public classes and methods of this module, as help() shows them.
#pragma once

namespace vexo::scorecheck::docs {

// The `doc` delimiter lets the text contain quotes and parentheses without escapes. Line breaks
// and indents inside it are part of the string, which is why the section headings start at the
// left margin. The last example line calls get_metric and get_scoring before show_scoring, the
// order that performance_show_scoring demands.
inline constexpr const char* performance_class =
    R"doc(Predictive performance of one fitted model: metrics on the training and test sets,
their gap, squared errors, and for classifiers the ROC and recall-precision curves and the
confusion matrix.

Parameters
----------
estimator : fitted estimator
    A scikit-learn style regressor or classifier.

Examples
--------
>>> perf = Performance(model)
>>> perf.fit(train_x, train_y, test_x, test_y)
>>> perf.get_metric(); perf.get_scoring(); perf.show_scoring()
)doc";

// For classes 0 and 1 the stored probability is that of class 1. The last sentence is a promise to
// callers: a change to the method that stored data before its final check would make this text
// untrue.
inline constexpr const char* performance_fit =
    R"doc(Predicts both sets (and the positive-class probability of a classifier: the column of
the greater of its classes, by its classes_) and stores the predictions with the data. The data are checked first (same columns, one finite target per
row); predictions that are not finite are refused. Nothing is stored on a refusal.

Parameters
----------
train_x, test_x : array-like of shape (n_samples, n_features)
train_y, test_y : array-like of shape (n_samples,)

Returns
-------
None
)doc";

inline constexpr const char* performance_show =
    R"doc(Computes the score rows (``get_scoring``) and, for a classifier, draws the three-panel
figure.

Returns
-------
None
)doc";

// The spellings matter beyond this text: "MSE", "R2", "ACC" and "AUC" are the same strings that
// model_compare passes as the metric of `accuracy_plot`.
inline constexpr const char* performance_get_metric =
    R"doc(Names the metrics of the estimator's kind and stores them as ``metrics_list``.

Returns
-------
list of str
    ["MSE", "MAE", "R2"] or ["ACC", "AUC", "Recall", "Precision", "F1"].
)doc";

inline constexpr const char* performance_get_scoring =
    R"doc(Computes the Train, Test and Gap score rows and stores them as ``scoring``.

Returns
-------
list of list
)doc";

inline constexpr const char* performance_get_squared_error =
    R"doc(Squared error of every training and test row.

Returns
-------
list of numpy.ndarray
    [training errors, test errors].
)doc";

// The order stated here is a precondition for callers. Two cases are kept apart: a score that is
// itself NaN or infinite, and one displayed as 0.0 because it has no defined value. A classifier
// that never predicts the positive class has no defined Precision, so its 0.0 comes with a note.
inline constexpr const char* performance_show_scoring =
    R"doc(Displays the score table; needs ``get_metric()`` and ``get_scoring()`` first.

A score that is NaN or infinite (AUC of targets of one class, R2 of fewer than two rows, and the
gaps of those) is followed by a printed note saying why; so is a classifier's Recall, Precision
or F1 that is not defined and shown as the 0.0 that stands in for it (no row of the positive
class, no prediction of it, or no row that is both), and the gap of such a score.

Returns
-------
None
)doc";

inline constexpr const char* performance_plot_all =
    R"doc(Draws the confusion matrix, ROC curve and recall-precision curve side by side.

Parameters
----------
figsize : tuple of float, default (18, 6)

Returns
-------
None
)doc";

// These keys are a contract with `plot_accuracy`, which looks them up by the same names. It can do
// without "labels" but needs the other five, so a renamed key breaks the figure.
inline constexpr const char* performance_diagnose_plot =
    R"doc(The test-set classifier curves and confusion matrix.

Returns
-------
dict
    {"precision", "recall", "fpr", "tpr", "confusion_matrix", "labels"}: "labels" are the
    classes of the matrix's rows and columns, in order.
)doc";

// The default size is plain text with no link to the registered default, so a change to one needs
// the same change to the other. The same holds for the sizes in the other plot texts.
inline constexpr const char* performance_confusion_matrix =
    R"doc(Draws the test-set confusion matrix.

Parameters
----------
figsize : tuple of float, default (6, 6)

Returns
-------
None
)doc";

inline constexpr const char* performance_rpc_plot =
    R"doc(Draws the test-set recall-precision curve.

Parameters
----------
figsize : tuple of float, default (8, 6)

Returns
-------
None
)doc";

inline constexpr const char* performance_roc_plot =
    R"doc(Draws the test-set ROC curve.

Parameters
----------
figsize : tuple of float, default (8, 6)

Returns
-------
None
)doc";

// The dictionary's keys are the names under which the models are compared, so they are unique by
// construction; a repeated key in the literal would silently keep only its last estimator.
inline constexpr const char* performance_comp_class =
    R"doc(Compares the predictive performance of several fitted models of one kind.

Parameters
----------
estimator : dict
    Model name -> fitted estimator.

Examples
--------
>>> comp = PerformanceComp({"glm": glm, "tree": tree})
>>> comp.fit(train_x, train_y, test_x, test_y)
>>> comp.plot()
)doc";

// According to this text the type of `test_x` alone chooses between shared and per-model data.
// "Exactly" excludes subclasses: an OrderedDict would not count as per-model data.
inline constexpr const char* performance_comp_fit =
    R"doc(Evaluates every model on shared data or on per-model dictionaries keyed by model name
(exactly ``dict`` as ``test_x``), and builds ``res``, ``squared_error``, ``metric1`` and
``metric2``.

Parameters
----------
train_x, train_y, test_x, test_y : array-like or dict

Returns
-------
None
)doc";

// `plot_metric` reads "metric" first and then one table: "se" when the metric is "MSE", "data"
// otherwise.
inline constexpr const char* performance_comp_diagnose_metric =
    R"doc(The comparison record of one headline metric.

Parameters
----------
metric : str
    "MSE" (the squared-error table) or one of ``metric1`` and ``metric2``; any other value is
    refused with a ValueError naming the allowed ones.

Returns
-------
dict
    {"metric", "data", "se"} for ``AccuracyGraph.plot_metric``.
)doc";

inline constexpr const char* performance_comp_get_squared_error =
    R"doc(The squared-error table of every model and row.

Returns
-------
pandas.DataFrame
)doc";

inline constexpr const char* performance_comp_plot =
    R"doc(Draws both headline metrics of every model, training and test side by side.

Each score of the table that is NaN or infinite gets a printed note under the chart saying why.

Parameters
----------
figsize : tuple of float, default (16, 6)

Returns
-------
None
)doc";

// Accepts fewer names than performance_comp_diagnose_metric, whose text also admits "MSE" for the
// squared-error table.
inline constexpr const char* performance_comp_plot_metric =
    R"doc(Draws one headline metric of every model.

Each score drawn that is NaN or infinite gets a printed note under the chart saying why.

Parameters
----------
metric : str
    ``metric1`` or ``metric2``; any other name is refused with a ValueError.
figsize : tuple of float, default (8, 6)

Returns
-------
None
)doc";

// The example passes a record with "value" alone. The "key", "model" and "input" entries that the
// Rivalkit figures add are not used by `plot_metric` itself.
inline constexpr const char* accuracy_graph_class =
    R"doc(Draws performance records: the classifier figure and the metric comparison.

Examples
--------
>>> AccuracyGraph.plot_metric({"value": comp.diagnose_metric("MSE")})
)doc";

// Labels are optional, but when given there must be one per matrix row; `plot_accuracy` raises a
// ValueError otherwise, before a figure is made.
inline constexpr const char* accuracy_graph_plot_accuracy =
    R"doc(Draws the three-panel classifier figure from a record whose "value" is
``Performance.diagnose_plot``; its "labels", when given, name the matrix's rows and columns.

Parameters
----------
diagnose_result : dict
figsize : tuple of float, default (18, 6)

Returns
-------
None
)doc";

// The count covers all boxes together, not each box alone. When no point lies beyond the whiskers,
// no line is printed.
inline constexpr const char* accuracy_graph_plot_metric =
    R"doc(Draws a metric comparison from a record whose "value" is
``PerformanceComp.diagnose_metric``. A bar chart of a score that is NaN or infinite is
followed by a printed note saying why. "MSE" draws the squared errors as one box per model and
split, its mean marked, without the points beyond the whiskers: a printed line counts those
left out, of all squared errors.

Parameters
----------
compare_result : dict
figsize : tuple of float, default (8, 6)

Returns
-------
None
)doc";

}  // namespace vexo::scorecheck::docs
