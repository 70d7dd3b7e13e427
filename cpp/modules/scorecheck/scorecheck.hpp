// Classes of vexo.diagnoser.scorecheck. Every result of a run lives in the instance dictionary
// (py::dynamic_attr), so the C++ types are empty tags.
#pragma once
#include "vexo/bind/common.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vexo::scorecheck {

struct Performance {};
struct PerformanceComp {};
struct AccuracyGraph {};

// One registration function per class, called by the module body in class order.
void register_performance(py::module_& m);
void register_performance_comp(py::module_& m);
void register_accuracy_graph(py::module_& m);

// A name bound by the module body (np, plt, sns, the metric functions, ...), looked up when it
// is used so that the module's own binding is the one called.
py::object name(const char* n);

// Kind of an estimator: is_regressor is asked first, is_classifier second.
enum class Kind { Regressor, Classifier, Neither };
Kind kind_of(py::handle estimator);

// Position in the estimator's classes_ of its positive class, the greater of its classes (the
// one a sorted classes_ puts last; classes that do not compare keep the last): the column of
// predict_proba its probabilities are read from, whatever order the estimator keeps its
// classes in. -1 (the last column) for an estimator without classes_.
py::ssize_t positive_position(py::handle estimator);

// The estimator's positive class (the class at positive_position), or None when it has no
// classes_, in which case every score and curve keeps the library's own default positive label.
// Refuses a classifier with more than two classes, naming `what` it was asked for.
py::object positive_label(py::handle estimator, const char* what);
inline constexpr const char* kBinaryCurves = "The ROC and recall-precision curves";
inline constexpr const char* kBinaryScores = "AUC, recall, precision and F1";

// np.asarray(y) == label: the targets as positive / negative, for scores that take no label.
py::object is_positive(py::handle y, py::handle label);

// The class labels of the targets and the predictions as codes over the labels either holds
// (sorted, as the metrics sort them), so that accuracy and the confusion matrix count the same
// whatever the labels' dtypes: an object array of numbers, or a target label such as 0.5 that the
// estimator never predicts, which the metrics library would refuse as a mix of target types.
std::pair<py::object, py::object> label_codes(py::handle truth, py::handle pred);

// The first two arrays of a curve function of the metrics (precision_recall_curve, roc_curve) on
// the targets and positive-class probabilities; with the positive label given the targets are
// taken as that label or not, without one (None) the ROC curve takes label 1 and the
// recall-precision curve the library's default.
std::pair<py::object, py::object> curve(const char* fn, py::handle y, py::handle prob,
                                       py::handle pos);

// The test-set curves and matrix of a fitted Performance (the classifier_curves record).
struct Curves {
    py::object precision, recall, fpr, tpr, matrix, labels;
};
Curves classifier_curves(py::handle self, const char* method);

// The classifier figures and curves (`method`, e.g. "plot_all()"; `probabilities` for those
// drawn from predict_proba) are refused for a fitted regressor, which has no classes and no
// probabilities: an AttributeError naming pred_prob for the curves, a ValueError otherwise.
void require_classifier(py::handle self, const char* method, bool probabilities);

// self.<attr> of a fitted Performance; before fit the attribute error also says to call fit
// first (`method` is the call that needed it).
py::object fitted(py::handle self, const char* attr, const char* method);

// Drawing shared by the figures of a fitted object and the figures drawn from records.
// The confusion matrix of targets `y` and predictions `pred`, with the class labels of its rows
// and columns in order.
std::pair<py::object, py::object> labelled_matrix(py::handle y, py::handle pred);
// `labels` (None to leave the axes numbered) names the matrix's rows and columns: the class
// labels ("no", "yes") stand at the cells instead of their positions.
void draw_matrix_panel(py::object ax, py::handle matrix, py::handle labels);
void name_matrix_classes(py::object ax, py::handle labels);
void write_counts(py::object text, py::handle matrix);
void draw_roc_panel(py::object ax, py::handle fpr, py::handle tpr);
void draw_rpc_panel(py::object ax, py::handle recall, py::handle precision);
py::object curve_axes(int position);  // square axes spanning [0, 1] on both sides

// Bar chart of one headline metric per model, train and test side by side.
void draw_metric_bars(py::handle table, py::handle metric, py::handle figsize);

// Sets the y range of an R2 bar chart from the R2 column: (min - 0.1, max + 0.1) rounded to one
// decimal, the top at most 1. A column without a finite value leaves the automatic range.
void set_r2_range(py::handle ax, py::handle column);

// One row of a score table for the notes: its split ("Train", "Test" or "Gap"), the model it
// belongs to (empty for a single model) and one score per metric, in the metrics' order.
struct ScoreRow {
    std::string split;
    std::string model;
    std::vector<py::object> values;
    bool overflow = false;  // the row's MSE is past the float range, which also undoes R2
    // Per metric (same order as values), why a finite value stands in for a score that is not
    // defined (the 0.0 the metrics library gives Precision without a positive prediction);
    // empty, or an empty text, where the score was measured.
    std::vector<std::string> stand_ins;
};

// Prints one "Note: ..." line per score that is NaN or infinite, and per score that only stands
// in for an undefined one, saying why, so that no table or chart of scores shows one
// unexplained. Values that are not floats are passed over.
void print_notes(const std::vector<ScoreRow>& rows, py::handle metrics);

// The rows of a comparison table (columns "Model Name", " " and one per metric) for the notes
// on the given metric columns.
std::vector<ScoreRow> comparison_rows(py::handle table, py::handle metrics);

}  // namespace vexo::scorecheck
