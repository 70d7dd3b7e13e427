/*
 * Turns a model's stored targets, predictions and probabilities into confusion matrices, curves,
 * bar charts and explanatory notes, calling numpy, the plotting libraries and the metric functions
 * through Python. classifier_curves settles the positive class first, then reads the instance's
 * attributes through fitted and hands them to curve and labelled_matrix. The panel functions draw
 * what they are given on the axes they receive and keep nothing. draw_metric_bars charts a
 * comparison table, then passes the same table through comparison_rows to print_notes, so the
 * notes come after the chart.
 */
#include "scorecheck.hpp"
#include "vexo/bind/inputs.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/estimators.hpp"
#include "vexo/bind/literal_texts.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <tuple>

namespace vexo::scorecheck {

using vexo::bind::raise_value_error;

// Once the module is loaded, the import is only a look-up of the loaded module, so calling this at
// each use is cheap. A name rebound on the module takes effect at the next call.
py::object name(const char* n) { return py::module_::import("vexo.diagnoser.scorecheck").attr(n); }

// The stored attribute is returned as it is. Control must not come back from
// raise_attribute_error, since there is no value to return after it.
py::object fitted(py::handle self, const char* attr, const char* method) {
    if (py::hasattr(self, attr)) return self.attr(attr);
    // test_y serves as the mark that fit has run: with it present, a missing attribute is put down
    // to the kind of estimator instead of a forgotten fit.
    const bool was_fitted = py::hasattr(self, "test_y");
    vexo::bind::raise_attribute_error(
        std::string("'Performance' object has no attribute '") + attr + "': " +
        (was_fitted ? "the estimator is neither a regressor nor a classifier, so fit made no "
                      "predictions for " + std::string(method)
                    : "call fit(train_x, train_y, test_x, test_y) before " +
                          std::string(method)));
}

// Returns quietly for an estimator that is neither kind as well as for a classifier; such an
// estimator has no predictions, and fitted() words that error when the attribute is read.
void require_classifier(py::handle self, const char* method, bool probabilities) {
    // Before fit the missing data are named first (fitted()).
    if (!py::hasattr(self, "test_y") || kind_of(self.attr("estimator")) != Kind::Regressor) return;
    const std::string why = std::string(method) +
                            (probabilities ? " draws a classifier's curves from its probabilities"
                                           : " counts a classifier's labels") +
                            ", but the estimator is a regressor: get_scoring() and "
                            "show_scoring() give its scores";
    // The curves kept the missing attribute's error type (a regressor has no pred_prob).
    if (probabilities) {
        vexo::bind::raise_attribute_error("'Performance' object has no attribute 'pred_prob': " + why);
    }
    raise_value_error(why);
}

// The order decides for an estimator that both tests accept: it counts as a regressor, and
// require_classifier then refuses it.
Kind kind_of(py::handle estimator) {
    if (vexo::bind::is_regressor(name("is_regressor"), estimator)) return Kind::Regressor;
    if (vexo::bind::is_classifier(name("is_classifier"), estimator)) return Kind::Classifier;
    return Kind::Neither;
}

// For classes_ [1, 0] the greatest is 1, found at position 0, so the probabilities come from
// column 0; for ["no", "yes"] it is position 1.
py::ssize_t positive_position(py::handle estimator) {
    py::object classes = py::getattr(estimator, "classes_", py::none());
    if (classes.is_none()) return -1;
    // Flattened into a plain Python list, so that max compares single labels and len counts them.
    py::list labels(name("np").attr("ravel")(name("np").attr("asarray")(classes)).attr("tolist")());
    const auto n = static_cast<py::ssize_t>(py::len(labels));
    if (n == 0) return -1;
    py::object top;
    try {
        top = vexo::bind::lib("builtins").attr("max")(labels);
    } catch (py::error_already_set& e) {
        // Only a TypeError means that the labels do not compare; any other error goes on to the
        // caller.
        if (!e.matches(PyExc_TypeError)) throw;
        return n - 1;
    }
    // max hands back one of the labels themselves: its position is found by identity.
    for (py::ssize_t i = 0; i < n; ++i) {
        // Identity needs no equality between labels, so even a NaN label, which does not equal
        // itself, is found.
        if (py::object(labels[i]).is(top)) return i;
    }
    return n - 1;
}

py::object positive_label(py::handle estimator, const char* what) {
    py::object classes = py::getattr(estimator, "classes_", py::none());
    if (classes.is_none()) return py::none();
    const py::ssize_t n = py::len(classes);
    // One or two classes go on; a single class is then itself the positive one.
    if (n > 2) {
        raise_value_error(std::string(what) + " need a classifier with two classes, but the "
                          "estimator has " + std::to_string(n) + " classes " +
                          py::str(py::list(classes)).cast<std::string>() +
                          "; confusion_matrix works for any number of classes.");
    }
    // Indexes classes_ itself and not the list made in positive_position, so the label keeps the
    // type that classes_ gives its items.
    return classes[py::int_(positive_position(estimator))];
}

// The comparison is made element by element: targets [0, 2, 1] with label 1 give [False, False,
// True]. The raw rich comparison is called because the result must stay an array and not be
// reduced to one bool.
py::object is_positive(py::handle y, py::handle label) {
    py::object arr = name("np").attr("asarray")(y);
    PyObject* eq = PyObject_RichCompare(arr.ptr(), label.ptr(), Py_EQ);
    if (!eq) throw py::error_already_set();
    // The comparison returns a new reference, which is taken over here; borrowing it would leak
    // the array.
    return py::reinterpret_steal<py::object>(eq);
}

namespace {

// truth and pred hold positions in labels, which is sorted and free of duplicates, so equal codes
// mean equal labels.
struct Coded {
    py::object labels, truth, pred;
};

// Both sides are coded in one pass so that they share one numbering. Truth ["yes", "no"] and
// predictions ["yes", "yes"] give labels ["no", "yes"], truth codes [1, 0] and prediction codes
// [1, 1].
Coded code_labels(py::handle truth, py::handle pred) {
    py::object np = name("np");
    py::array t = np.attr("ravel")(np.attr("asarray")(truth));
    py::array p = np.attr("ravel")(np.attr("asarray")(pred));
    auto numeric = [](const py::array& a) {
        return vexo::bind::is_numeric_kind(a.dtype().kind());
    };
    // Numbers with numbers and texts with texts join as they are; anything else as objects.
    const bool plain = (numeric(t) && numeric(p)) || (t.dtype().kind() == 'U' && p.dtype().kind() == 'U');
    // Joining numbers with texts directly could turn the numbers into texts and merge 1 with "1".
    // As objects they stay apart, but unique still has to sort them, so labels that do not order
    // against each other raise an error.
    py::object both = plain ? np.attr("concatenate")(py::make_tuple(t, p))
                            : np.attr("concatenate")(py::make_tuple(t.attr("astype")("object"),
                                                                    p.attr("astype")("object")));
    py::tuple found = np.attr("unique")(both, "return_inverse"_a = true);
    py::object codes = found[1];
    const py::ssize_t n = t.size();
    // The codes follow the joined order: the first n belong to the truth, the rest to the
    // predictions.
    return {found[0], codes[py::slice(0, n, 1)], codes[py::slice(n, n + p.size(), 1)]};
}

}  // namespace

std::pair<py::object, py::object> label_codes(py::handle truth, py::handle pred) {
    Coded c = code_labels(truth, pred);
    return {c.truth, c.pred};
}

std::pair<py::object, py::object> curve(const char* fn, py::handle y, py::handle prob,
                                       py::handle pos) {
    py::object label = py::reinterpret_borrow<py::object>(pos);
    // Only label is changed; pos stays None, and that is how the choice below tells this default
    // from a class known from the estimator.
    if (label.is_none() && std::string(fn) == "roc_curve") label = py::int_(1);
    // With the estimator's positive class known, the targets are taken as that class or not, so
    // a target of a class the estimator was not trained on is a negative.
    py::tuple result = label.is_none()  ? name(fn)(y, prob)
                       : pos.is_none() ? name(fn)(y, prob, "pos_label"_a = label)
                                       : name(fn)(is_positive(y, pos), prob);
    // The third array holds the thresholds, which are dropped.
    if (py::len(result) != 3) throw py::value_error(std::string(fn) + " must give three arrays");
    return {result[0], result[1]};
}

// The positive class is asked for first, so an estimator with more than two classes is refused
// before any stored attribute is read.
Curves classifier_curves(py::handle self, const char* method) {
    py::object pos = positive_label(self.attr("estimator"), kBinaryCurves);
    py::object test_y = fitted(self, "test_y", method);
    py::object pred_prob = fitted(self, "pred_prob", method);
    Curves c;
    // The two curve functions order their arrays differently: precision comes before recall here,
    // and the false positive rate before the true one below.
    std::tie(c.precision, c.recall) = curve("precision_recall_curve", test_y, pred_prob, pos);
    std::tie(c.fpr, c.tpr) = curve("roc_curve", test_y, pred_prob, pos);
    std::tie(c.matrix, c.labels) = labelled_matrix(test_y, fitted(self, "pred", method));
    return c;
}

std::pair<py::object, py::object> labelled_matrix(py::handle y, py::handle pred) {
    // Counted on codes, so labels of any dtype mix (numbers in an object array, a fraction among
    // whole classes) count; every label keeps its row and column, in the order of the labels.
    Coded c = code_labels(y, pred);
    // Naming all codes 0 to k-1 fixes the matrix at k by k, with row and column i standing for
    // labels[i]. Targets ["a", "b"] predicted as ["a", "a"] give [[1, 0], [1, 0]].
    py::object all = name("np").attr("arange")(py::len(c.labels));
    return {name("confusion_matrix")(c.truth, c.pred, "labels"_a = all), c.labels};
}

// `text` is the drawing function itself, called as text(x, y, string), so the caller decides which
// axes receive the counts.
void write_counts(py::object text, py::handle matrix) {
    py::array mat = name("np").attr("asarray")(matrix);
    if (mat.ndim() != 2) {
        raise_value_error("the confusion matrix must be 2-dimensional, got " +
                          std::to_string(mat.ndim()) + " dimensions");
    }
    // Row by row; the count of row i and column j sits at (j, i), the centre of its cell.
    for (py::ssize_t i = 0; i < mat.shape(0); ++i) {
        for (py::ssize_t j = 0; j < mat.shape(1); ++j) {
            // Converted to a whole number, so a matrix held as floats shows 3 and not 3.0.
            py::object count = py::int_(mat.attr("item")(i, j));
            text(j, i, py::str(count), "va"_a = "center", "ha"_a = "center", "color"_a = "white",
                 "size"_a = 15, "weight"_a = "bold");
        }
    }
}

void name_matrix_classes(py::object ax, py::handle labels) {
    if (labels.is_none()) return;
    py::list texts;
    for (py::handle label : labels) texts.append(py::str(label));
    py::object positions = name("np").attr("arange")(py::len(texts));
    // The ticks are fixed before they are named: the texts are assigned to the current ticks in
    // order, one for each.
    ax.attr("set_xticks")(positions);
    ax.attr("set_yticks")(positions);
    ax.attr("set_xticklabels")(texts);
    ax.attr("set_yticklabels")(texts);
}

void draw_matrix_panel(py::object ax, py::handle matrix, py::handle labels) {
    // matshow centres cell (i, j) on the whole coordinates x = j, y = i, which is where
    // write_counts and name_matrix_classes place their texts.
    ax.attr("matshow")(matrix);
    write_counts(ax.attr("text"), matrix);
    ax.attr("set_xlabel")("Predicted label", "fontsize"_a = 12);
    ax.attr("set_ylabel")("True label", "fontsize"_a = 12);
    name_matrix_classes(ax, labels);
}

void draw_roc_panel(py::object ax, py::handle fpr, py::handle tpr) {
    ax.attr("plot")(fpr, tpr);
    ax.attr("set_title")("ROC Curve", "fontsize"_a = 15);
    ax.attr("set_xlabel")("FPR", "fontsize"_a = 12);
    ax.attr("set_ylabel")("TPR", "fontsize"_a = 12);
}

// Recall comes first because it is the x axis, the reverse of the order in which the curve
// function gives the two.
void draw_rpc_panel(py::object ax, py::handle recall, py::handle precision) {
    ax.attr("plot")(recall, precision);
    ax.attr("set_title")("Recall-Precision Curve", "fontsize"_a = 15);
    ax.attr("set_xlabel")("Recall", "fontsize"_a = 12);
    ax.attr("set_ylabel")("Precision", "fontsize"_a = 12);
}

// The position is pyplot's three-digit code: 121 is the first of two panels in one row. The axes
// are made in the current figure.
py::object curve_axes(int position) {
    return name("plt").attr("subplot")(position, "aspect"_a = "equal",
                                       "xlim"_a = py::make_tuple(0, 1),
                                       "ylim"_a = py::make_tuple(0, 1));
}

void set_r2_range(py::handle ax, py::handle column) {
    py::object np = name("np");
    // Converting to float64 lets isfinite work on an object column too, where None becomes NaN.
    py::object values = np.attr("asarray")(column, "dtype"_a = np.attr("float64"));
    py::object finite = values[np.attr("isfinite")(values)];
    if (py::len(finite) == 0) return;  // nothing to range over: keep the automatic limits
    const double lo = np.attr("min")(finite).cast<double>();
    const double hi = np.attr("max")(finite).cast<double>();
    // numpy's round: ten times the value, rounded half to even, divided back.
    py::object lower = np.attr("round")(lo - 0.1, 1);
    // With R2 from 0.83 to 0.97 the lower limit is 0.73, rounded to 0.7, and the upper 1.07,
    // rounded to 1.1 and then cut to 1.0. R2 cannot exceed 1, so the cut hides no bar.
    py::object upper = np.attr("round")(hi + 0.1, 1);
    if (upper.cast<double>() > 1.0) upper = py::float_(1.0);
    ax.attr("set_ylim")(py::make_tuple(py::float_(lower), py::float_(upper)));
}

void draw_metric_bars(py::handle table, py::handle metric, py::handle figsize) {
    py::object plt = name("plt");
    vexo::bind::LiteralTexts literal;
    vexo::bind::checked_figure(plt, figsize);
    // Without an axes argument the bars go to pyplot's current axes, so the figure has to be set
    // up first. The column named " " holds the split and gives each model its train and test bars.
    py::object ax = name("sns").attr("barplot")("data"_a = table, "x"_a = "Model Name",
                                                "y"_a = metric, "hue"_a = " ");
    ax.attr("legend_").attr("set_title")(py::none());
    // The type is tested before the cast, which would throw for a column label that is not a text.
    if (py::isinstance<py::str>(metric) && metric.cast<std::string>() == "R2") {
        set_r2_range(ax, table[metric]);
    }
    ax.attr("set_title")("Predictive Performance", "fontsize"_a = 15);
    ax.attr("set_ylabel")(metric, "fontsize"_a = 12);
    ax.attr("set_xlabel")("Model Name", "fontsize"_a = 12);
    plt.attr("tight_layout")();
    plt.attr("show")();
    py::list metrics;
    metrics.append(metric);
    print_notes(comparison_rows(table, metrics), metrics);
}

namespace {

bool float_score(py::handle v) {
    // numpy's float32 is not a Python float, so numpy's own floating types are asked for as well.
    return py::isinstance<py::float_>(v) ||
           py::isinstance(v, vexo::bind::lib("numpy").attr("floating"));
}

// The float value of a score that is NaN or infinite; false for finite scores and non-floats.
bool undefined_score(py::handle v, double* out) {
    // `out` is left untouched here, so callers may read it only after a true result.
    if (!float_score(v)) return false;
    *out = v.cast<double>();
    return !std::isfinite(*out);
}

// Why a score is not a finite number.
std::string undefined_reason(const std::string& metric, const std::string& split, bool infinite,
                             bool overflow) {
    const std::string targets = split == "Train" ? "train_y" : "test_y";
    // Asked first, because a gap is not measured on either set of targets and the reasons below
    // would name the wrong cause.
    if (split == "Gap") return "the Train or Test value it is the difference of is not finite";
    // Comes before the tests by metric: a NaN R2 in a row whose MSE overflowed is put down to the
    // overflow, not to too few rows.
    if (infinite || overflow) return "the errors exceed the float range (about 1.8e308)";
    if (metric == "AUC") return targets + " holds a single class, and AUC needs both";
    if (metric == "R2") return "R2 needs at least two rows in " + targets;
    return "the metric is not defined for " + targets + " and these predictions";
}

}  // namespace

void print_notes(const std::vector<ScoreRow>& rows, py::handle metrics) {
    std::vector<std::string> names;
    for (py::handle n : metrics) names.push_back(py::str(n).cast<std::string>());
    for (const ScoreRow& row : rows) {
        // The shorter of the two lists sets the limit, so a row with fewer scores than metrics is
        // not read past its end.
        const std::size_t n = std::min(names.size(), row.values.size());
        bool overflow = row.overflow;
        double d = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // A pass of its own over the whole row, since R2 may stand before MSE in the metrics'
            // order and its reason depends on this flag.
            if (names[i] == "MSE" && undefined_score(row.values[i], &d) && std::isinf(d)) {
                overflow = true;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::string whose = row.model.empty() ? "" : " for the model " + row.model;
            if (undefined_score(row.values[i], &d)) {
                // For a single model this reads, for example, "Note: AUC of Test is NaN: test_y
                // holds a single class, and AUC needs both."
                py::print("Note: " + names[i] + " of " + row.split + whose + " is " +
                          (std::isnan(d) ? "NaN" : "inf") + ": " +
                          undefined_reason(names[i], row.split, std::isinf(d), overflow) + ".");
            } else if (i < row.stand_ins.size() && !row.stand_ins[i].empty() &&
                       float_score(row.values[i])) {
                // Only finite floats with a recorded reason get here; a score without one prints
                // nothing.
                py::print("Note: " + names[i] + " of " + row.split + whose + " is " +
                          py::str(py::float_(row.values[i])).cast<std::string>() + ": " +
                          row.stand_ins[i] + ".");
            }
        }
    }
}

std::vector<ScoreRow> comparison_rows(py::handle table, py::handle metrics) {
    py::list models = table[py::str("Model Name")].attr("tolist")();
    py::list splits = table[py::str(" ")].attr("tolist")();
    std::vector<py::list> columns;
    for (py::handle m : metrics) columns.push_back(table[m].attr("tolist")());
    // MSE is read even when it is not among the metrics asked for, so that a chart of R2 alone can
    // still explain a NaN by the overflow.
    const bool has_mse = table.attr("__contains__")(py::str("MSE")).cast<bool>();
    py::list mse = has_mse ? py::list(table[py::str("MSE")].attr("tolist")()) : py::list();
    std::vector<ScoreRow> rows;
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(py::len(models)); ++i) {
        // The table's "train" and "test" read as the single model's "Train" and "Test".
        std::string split = py::str(splits[i]).cast<std::string>();
        // The capital matters beyond looks: undefined_reason compares with "Train", and "train"
        // would be explained with test_y.
        if (!split.empty()) split[0] = static_cast<char>(std::toupper(split[0]));
        ScoreRow row{split, vexo::bind::repr(models[i]), {}, false, {}};
        for (const py::list& c : columns) row.values.push_back(c[i]);
        double d = 0;
        // has_mse must be tested first: without the column the list is empty and has no item i.
        row.overflow = has_mse && undefined_score(mse[i], &d) && std::isinf(d);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vexo::scorecheck
