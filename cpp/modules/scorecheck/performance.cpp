#include "scorecheck.hpp"
#include "docs.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/bind/literal_texts.hpp"

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace vexo::scorecheck {

namespace {

using vexo::bind::raise_type_error;
using vexo::bind::raise_value_error;


// The probability of the estimator's positive class: its column by classes_ (the last column
// without classes_), once the shape is checked.
py::object positive_column(py::object proba, py::handle est, py::handle x, const char* xname) {
    vexo::bind::check_probabilities(proba, est, static_cast<py::ssize_t>(py::len(x)),
                                    std::string("estimator.predict_proba(") + xname + ")");
    return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                positive_position(est))];
}

// estimator.<method>(x); a failure of a model fitted on another number of columns than x has is
// named as such instead of by the library's width error.
py::object ask(py::handle est, const char* method, py::handle x, const char* xname) {
    try {
        return est.attr(method)(x);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        vexo::bind::raise_if_other_width(est, x, xname);
        throw;
    }
}

// estimator.predict(x), one prediction per row of x.
py::object predicted(py::handle est, py::handle x, const char* xname) {
    py::object pred = ask(est, "predict", x, xname);
    vexo::bind::check_predicted(pred, static_cast<py::ssize_t>(py::len(x)),
                                std::string("estimator.predict(") + xname + ")",
                                kind_of(est) == Kind::Regressor);
    return pred;
}


py::list metric_names(Kind kind) {
    py::list names;
    if (kind == Kind::Regressor) {
        for (const char* n : {"MSE", "MAE", "R2"}) names.append(n);
    } else {
        for (const char* n : {"ACC", "AUC", "Recall", "Precision", "F1"}) names.append(n);
    }
    return names;
}

// One score row: the label, then the metrics of the kind on (truth, labels or probabilities).
py::list score_row(const char* label, Kind kind, py::handle truth, py::handle pred,
                   py::handle prob, py::handle pos) {
    py::list row;
    row.append(label);
    if (kind == Kind::Regressor) {
        row.append(name("mean_squared_error")(truth, pred));
        row.append(name("mean_absolute_error")(truth, pred));
        row.append(name("r2_score")(truth, pred));
    } else {
        // Without a known positive class the library's defaults apply to every score.
        const bool library_default = pos.is_none();
        auto [truth_codes, pred_codes] = label_codes(truth, pred);
        row.append(name("accuracy_score")(truth_codes, pred_codes));
        row.append(library_default ? name("roc_auc_score")(truth, prob)
                                   : name("roc_auc_score")(is_positive(truth, pos), prob));
        // Scored as positive class or not: a target of a class the estimator was not trained
        // on is a negative it misses, not a third class the binary scores would refuse.
        for (const char* fn : {"recall_score", "precision_score", "f1_score"}) {
            row.append(library_default ? name(fn)(truth, pred)
                                       : name(fn)(is_positive(truth, pos), is_positive(pred, pos)));
        }
    }
    return row;
}

// A class label as the notes name it: a text in double quotes, anything else as printed.
std::string label_text(py::handle label) {
    const std::string text = py::str(label).cast<std::string>();
    return py::isinstance<py::str>(label) ? "\"" + text + "\"" : text;
}

// Why a classifier's Recall, Precision and F1 of one split are not measured: the metrics
// library gives 0.0 (and a warning a notebook may not show) where no row of the targets is of
// the positive class, no prediction is, or no row is both. One text per metric of the row, in
// metric order; empty where the score was measured. `targets` and `features` name the split's
// arguments of fit.
py::list stand_ins(const char* targets, const char* features, py::handle truth, py::handle pred,
                   py::handle pos) {
    py::object np = name("np");
    // Without a known positive class the scores take the library's default positive label, 1.
    py::object label = pos.is_none() ? py::object(py::int_(1))
                                     : py::reinterpret_borrow<py::object>(pos);
    py::object t = np.attr("ravel")(is_positive(truth, label));
    py::object p = np.attr("ravel")(is_positive(pred, label));
    auto count = [&](py::handle a) { return np.attr("count_nonzero")(a).cast<long long>(); };
    const long long rows = count(t), predicted = count(p);
    const long long hits = count(np.attr("logical_and")(t, p));
    const std::string cls = "the positive class " + label_text(label);
    const std::string stand = "; 0.0 stands in for the undefined score";
    py::list out;
    out.append("");  // ACC
    out.append("");  // AUC: NaN when undefined, noted as such
    out.append(rows ? "" : std::string(targets) + " holds no row of " + cls +
                               ", and Recall needs at least one" + stand);
    out.append(predicted ? "" : "the model predicts " + cls + " for no row of " + features +
                                    ", and Precision needs at least one such prediction" + stand);
    out.append(hits ? "" : "no row of " + cls + " in " + targets + " is predicted so: Precision "
                           "and Recall are 0 or undefined, and F1, their harmonic mean, is "
                           "then undefined" + stand);
    return out;
}

// The gap row's texts: a gap of a stand-in score is no measured difference either.
py::list gap_stand_ins(py::handle train, py::handle test) {
    py::list out;
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(py::len(train)); ++i) {
        const bool tr = !py::str(train[py::int_(i)]).cast<std::string>().empty();
        const bool te = !py::str(test[py::int_(i)]).cast<std::string>().empty();
        out.append(!tr && !te ? std::string()
                   : tr && te ? std::string("the Train and Test values it is the difference of "
                                            "are not defined, and 0.0 stands in for both")
                              : std::string("the ") + (tr ? "Train" : "Test") +
                                    " value it is the difference of is not defined, and 0.0 "
                                    "stands in for it");
    }
    return out;
}

// (ravel(pred) - ravel(truth)) ** 2, refusing lengths that would broadcast into a wrong answer
// and text compared with numbers. Boolean labels count as 0 and 1 (numpy has no difference of
// two boolean arrays). Text labels (a classifier's text classes) have no difference: a row's
// squared error is then that of the labels coded as hit or miss, 1 where the prediction differs
// from the target and 0 where it equals it, as 0/1 labels give.
py::object squared_errors(py::handle pred, py::handle truth, const char* pred_name,
                          const char* truth_name) {
    py::object np = name("np");
    py::array p = np.attr("ravel")(pred);
    py::array t = np.attr("ravel")(truth);
    if (p.size() != t.size()) {
        raise_value_error(std::string(pred_name) + " has " +
                          vexo::bind::counted(static_cast<long long>(p.size()), "entry", "entries") +
                          " but " + truth_name + " has " + std::to_string(t.size()));
    }
    const bool text_p = vexo::bind::holds_text(p), text_t = vexo::bind::holds_text(t);
    if (text_p && text_t) return np.attr("not_equal")(p, t).attr("astype")(np.attr("float64"));
    if (text_p || text_t) {
        const auto& [arr, argname, other] = text_p ? std::tuple{&p, pred_name, truth_name}
                                                   : std::tuple{&t, truth_name, pred_name};
        raise_type_error(std::string("squared errors need numeric values, but ") + argname +
                         " holds text labels (dtype " + py::str(arr->dtype()).cast<std::string>() +
                         ") where " + other + " holds numbers");
    }
    for (py::array* arr : {&p, &t}) {
        if (arr->dtype().kind() == 'b') *arr = arr->attr("astype")(np.attr("int64"));
    }
    return np.attr("square")(np.attr("subtract")(p, t));
}

// Predictions that are not finite would turn every metric into NaN or an error deep inside
// the metrics library; they are refused where they are made.
void check_predictions(py::handle pred, const char* what) {
    py::array arr = vexo::bind::lib("numpy").attr("asarray")(pred);
    if (arr.dtype().kind() != 'f') return;
    py::object np = vexo::bind::lib("numpy");
    py::object bad = np.attr("logical_not")(np.attr("isfinite")(arr.attr("reshape")(-1)));
    if (py::bool_(bad.attr("any")())) {
        const auto count = py::int_(bad.attr("sum")()).cast<long long>();
        raise_value_error("the estimator's " + std::string(what) + " hold " +
                          vexo::bind::counted(count, "value") + " that " +
                          vexo::bind::is_are(count) + " not finite (NaN or infinity), first at " +
                          vexo::bind::first_position(bad) + "; metrics need finite predictions");
    }
}

void fit(py::object self, py::object train_x, py::object train_y, py::object test_x,
         py::object test_y) {
    py::object est = self.attr("estimator");
    vexo::bind::check_estimator(est, "estimator");
    // Missing feature values are the estimator's to handle; targets must be finite.
    vexo::bind::check_data(train_x, train_y, test_x, test_y, true,
                           kind_of(est) == Kind::Regressor);
    std::vector<std::string> notes;
    if (kind_of(est) == Kind::Classifier) notes = vexo::bind::check_both_labels(est, train_y, test_y);
    // Every prediction is made before anything is stored, so a failing estimator leaves the
    // previous fit whole instead of mixing new predictions with old data.
    switch (kind_of(est)) {
        case Kind::Regressor: {
            py::object pred = predicted(est, test_x, "test_x");
            py::object pred_train = predicted(est, train_x, "train_x");
            check_predictions(pred, "predictions on test_x");
            check_predictions(pred_train, "predictions on train_x");
            self.attr("pred") = pred;
            self.attr("pred_train") = pred_train;
            break;
        }
        case Kind::Classifier: {
            py::object pred_prob =
                positive_column(ask(est, "predict_proba", test_x, "test_x"), est, test_x,
                                "test_x");
            py::object pred = predicted(est, test_x, "test_x");
            py::object pred_prob_train =
                positive_column(ask(est, "predict_proba", train_x, "train_x"), est, train_x,
                                "train_x");
            py::object pred_train = predicted(est, train_x, "train_x");
            check_predictions(pred_prob, "probabilities on test_x");
            check_predictions(pred_prob_train, "probabilities on train_x");
            self.attr("pred_prob") = pred_prob;
            self.attr("pred") = pred;
            self.attr("pred_prob_train") = pred_prob_train;
            self.attr("pred_train") = pred_train;
            break;
        }
        case Kind::Neither:
            break;
    }
    self.attr("test_x") = test_x;
    self.attr("test_y") = test_y;
    self.attr("train_x") = train_x;
    self.attr("train_y") = train_y;
    // Rows of a class the estimator never predicts count as wrong predictions in every score.
    for (const auto& note : notes) py::print(note);
}

py::object get_metric(py::object self) {
    const Kind kind = kind_of(self.attr("estimator"));
    if (kind != Kind::Neither) self.attr("metrics_list") = metric_names(kind);
    return self.attr("metrics_list");
}

py::object get_scoring(py::object self) {
    py::object est = self.attr("estimator");
    const Kind kind = kind_of(est);
    if (kind == Kind::Neither) return self.attr("scoring");
    py::object pos = py::none();
    if (kind == Kind::Classifier) pos = positive_label(est, kBinaryScores);
    const bool cls = kind == Kind::Classifier;
    const char* call = "get_scoring()";
    py::object train_y = fitted(self, "train_y", call);
    py::object pred_train = fitted(self, "pred_train", call);
    py::object prob_train = cls ? fitted(self, "pred_prob_train", call) : py::object(py::none());
    py::list train = score_row("Train", kind, train_y, pred_train, prob_train, pos);
    py::object test_y = fitted(self, "test_y", call);
    py::object pred = fitted(self, "pred", call);
    py::object prob = cls ? fitted(self, "pred_prob", call) : py::object(py::none());
    py::list test = score_row("Test", kind, test_y, pred, prob, pos);
    py::list gap;
    gap.append("Gap");
    for (py::ssize_t i = 1; i < static_cast<py::ssize_t>(py::len(test)); ++i) {
        gap.append(py::object(test[i]) - py::object(train[i]));
    }
    py::list rows;
    rows.append(train);
    rows.append(test);
    rows.append(gap);
    py::object notes = py::none();
    if (cls) {
        py::list tr = stand_ins("train_y", "train_x", train_y, pred_train, pos);
        py::list te = stand_ins("test_y", "test_x", test_y, pred, pos);
        notes = py::make_tuple(rows, py::make_tuple(tr, te, gap_stand_ins(tr, te)));
    }
    self.attr("scoring") = rows;
    // Kept with the very rows they belong to: show_scoring notes them only while `scoring` is
    // still these rows.
    self.attr("_score_stand_ins") = notes;
    return self.attr("scoring");
}

void show(py::object self) {
    self.attr("get_scoring")();
    if (kind_of(self.attr("estimator")) == Kind::Classifier) self.attr("plot_all")();
}

// The score rows as the notes read them: the label first, then one value per metric.
std::vector<ScoreRow> note_rows(py::handle rows) {
    std::vector<ScoreRow> out;
    for (py::handle row : rows) {
        py::list values(py::reinterpret_borrow<py::object>(row));
        ScoreRow r{py::str(values[0]).cast<std::string>(), "", {}, false, {}};
        for (py::ssize_t i = 1; i < static_cast<py::ssize_t>(py::len(values)); ++i) {
            r.values.push_back(values[i]);
        }
        out.push_back(std::move(r));
    }
    return out;
}

void show_scoring(py::object self) {
    // The table needs both earlier calls; the error says which one is missing.
    for (const auto& [attr, call] : {std::pair{"scoring", "get_scoring()"},
                                     std::pair{"metrics_list", "get_metric()"}}) {
        if (!py::hasattr(self, attr)) {
            vexo::bind::raise_attribute_error(
                std::string("'Performance' object has no attribute '") + attr +
                "': call fit(...), then get_metric() and get_scoring() before show_scoring()"
                " (" + call + " has not run)");
        }
    }
    py::object scoring = self.attr("scoring");
    py::list headings;
    headings.append("");
    for (py::handle n : self.attr("metrics_list")) headings.append(n);
    py::object df = name("pd").attr("DataFrame")(scoring, "columns"_a = headings);
    name("display")(df);
    std::vector<ScoreRow> rows = note_rows(scoring);
    py::object kept = py::getattr(self, "_score_stand_ins", py::none());
    if (py::isinstance<py::tuple>(kept) && py::len(kept) == 2 &&
        py::object(kept[py::int_(0)]).is(scoring)) {
        py::tuple per_row(kept[py::int_(1)]);
        for (std::size_t r = 0; r < rows.size() && r < per_row.size(); ++r) {
            for (py::handle text : per_row[r]) {
                rows[r].stand_ins.push_back(py::str(text).cast<std::string>());
            }
        }
    }
    print_notes(rows, self.attr("metrics_list"));
}

py::list get_squared_error(py::object self) {
    // Read one by one: before fit the error names pred_train, the first attribute needed.
    const char* call = "get_squared_error()";
    py::object pred_train = fitted(self, "pred_train", call);
    py::object train_y = fitted(self, "train_y", call);
    py::list out;
    out.append(squared_errors(pred_train, train_y, "pred_train", "train_y"));
    py::object pred = fitted(self, "pred", call);
    py::object test_y = fitted(self, "test_y", call);
    out.append(squared_errors(pred, test_y, "pred", "test_y"));
    return out;
}

void plot_all(py::object self, py::object figsize) {
    require_classifier(self, "plot_all()", true);
    vexo::bind::check_figsize(figsize);
    // The curves are computed first, so a failing one leaves no half-drawn figure behind.
    Curves c = classifier_curves(self, "plot_all()");
    py::object plt = name("plt");
    vexo::bind::LiteralTexts literal;
    vexo::bind::checked_figure(plt, figsize);
    draw_rpc_panel(curve_axes(133), c.recall, c.precision);
    draw_roc_panel(curve_axes(132), c.fpr, c.tpr);
    draw_matrix_panel(plt.attr("subplot")(131, "aspect"_a = "equal"), c.matrix, c.labels);
    plt.attr("tight_layout")();
    plt.attr("show")();
}

py::dict diagnose_plot(py::object self) {
    require_classifier(self, "diagnose_plot()", true);
    Curves c = classifier_curves(self, "diagnose_plot()");
    py::dict record;
    record["precision"] = c.precision;
    record["recall"] = c.recall;
    record["fpr"] = c.fpr;
    record["tpr"] = c.tpr;
    record["confusion_matrix"] = c.matrix;
    record["labels"] = c.labels;
    return record;
}

void confusion_matrix(py::object self, py::object figsize) {
    require_classifier(self, "confusion_matrix()", false);
    vexo::bind::check_figsize(figsize);
    py::object test_y = fitted(self, "test_y", "confusion_matrix()");
    auto [mat, labels] = labelled_matrix(test_y, fitted(self, "pred", "confusion_matrix()"));
    py::object plt = name("plt");
    vexo::bind::LiteralTexts literal;
    py::object fig = vexo::bind::checked_figure(plt, figsize);
    // Drawn into the figure made here, whatever other figures are open.
    plt.attr("matshow")(mat, "fignum"_a = fig.attr("number"));
    write_counts(plt.attr("text"), mat);
    plt.attr("xlabel")("Predicted label", "fontsize"_a = 12);
    plt.attr("ylabel")("True label", "fontsize"_a = 12);
    name_matrix_classes(plt.attr("gca")(), labels);
    // matshow places its axes at a fixed spot outside any subplot grid, where tight_layout
    // moves nothing and only warns, so it is not called.
    plt.attr("show")();
}

// One curve in a figure of its own: title at 15, axis labels at 10.
void single_curve(py::object x, py::object y, py::object figsize, const char* title,
                  const char* xlabel, const char* ylabel) {
    py::object plt = name("plt");
    vexo::bind::LiteralTexts literal;
    vexo::bind::checked_figure(plt, figsize);
    plt.attr("plot")(x, y);
    plt.attr("title")(title, "fontsize"_a = 15);
    plt.attr("ylabel")(ylabel, "fontsize"_a = 10);
    plt.attr("xlabel")(xlabel, "fontsize"_a = 10);
    plt.attr("tight_layout")();
    plt.attr("show")();
}

void rpc_plot(py::object self, py::object figsize) {
    require_classifier(self, "rpc_plot()", true);
    vexo::bind::check_figsize(figsize);
    py::object pos = positive_label(self.attr("estimator"), kBinaryCurves);
    py::object test_y = fitted(self, "test_y", "rpc_plot()");
    py::object pred_prob = fitted(self, "pred_prob", "rpc_plot()");
    auto [precision, recall] = curve("precision_recall_curve", test_y, pred_prob, pos);
    single_curve(recall, precision, figsize, "Recall-Precision Curve", "Recall", "Precision");
}

void roc_plot(py::object self, py::object figsize) {
    require_classifier(self, "roc_plot()", true);
    vexo::bind::check_figsize(figsize);
    py::object pos = positive_label(self.attr("estimator"), kBinaryCurves);
    py::object test_y = fitted(self, "test_y", "roc_plot()");
    py::object pred_prob = fitted(self, "pred_prob", "roc_plot()");
    auto [fpr, tpr] = curve("roc_curve", test_y, pred_prob, pos);
    single_curve(fpr, tpr, figsize, "ROC Curve", "FPR", "TPR");
}

}  // namespace

void register_performance(py::module_& m) {
    py::class_<Performance> cls(m, "Performance", py::dynamic_attr(), docs::performance_class);
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object estimator) {
            py::handle self = vexo::bind::construct<Performance>(v_h);
            self.attr("estimator") = estimator;
        },
        vexo::bind::constructor(), py::arg("estimator"));
    cls.def("fit", &fit, py::arg("train_x"), py::arg("train_y"), py::arg("test_x"),
            py::arg("test_y"), docs::performance_fit);
    cls.def("show", &show, docs::performance_show);
    cls.def("get_metric", &get_metric, docs::performance_get_metric);
    cls.def("get_scoring", &get_scoring, docs::performance_get_scoring);
    cls.def("get_squared_error", &get_squared_error, docs::performance_get_squared_error);
    cls.def("show_scoring", &show_scoring, docs::performance_show_scoring);
    cls.def("plot_all", &plot_all, py::arg("figsize") = py::make_tuple(18, 6),
        docs::performance_plot_all);
    cls.def("diagnose_plot", &diagnose_plot, docs::performance_diagnose_plot);
    cls.def("confusion_matrix", &confusion_matrix, py::arg("figsize") = py::make_tuple(6, 6),
        docs::performance_confusion_matrix);
    cls.def("rpc_plot", &rpc_plot, py::arg("figsize") = py::make_tuple(8, 6),
        docs::performance_rpc_plot);
    cls.def("roc_plot", &roc_plot, py::arg("figsize") = py::make_tuple(8, 6),
        docs::performance_roc_plot);
}

}  // namespace vexo::scorecheck
