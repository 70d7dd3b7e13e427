/*
 * Compares several models of one kind on two headline metrics. Fitting runs a separate Performance
 * for each model through its Python methods and gathers the results in two tables: res, with one
 * row per model and split, and squared_error, with one row per data row. Both tables and the two
 * metric names are kept as attributes of the Python object. The plotting and diagnosing methods
 * only read those attributes, so fit has to come first.
 */
#include "scorecheck.hpp"
#include "docs.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/bind/literal_texts.hpp"
#include "vexo/bind/tables.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace vexo::scorecheck {

namespace {

using vexo::bind::raise_index_error;
using vexo::bind::raise_key_error;
using vexo::bind::raise_type_error;
using vexo::bind::raise_value_error;


// Whatever is not a regressor reads as a classifier here, so Kind::Neither must be ruled out
// before the call, as fit_all does.
const char* kind_text(Kind kind) {
    return kind == Kind::Regressor ? "a regressor" : "a classifier";
}

// The entry of one model in a per-model data dictionary.
py::object model_entry(py::handle data, const char* argname, py::handle model_name) {
    py::object key = py::reinterpret_borrow<py::object>(model_name);
    // Membership is asked first so that the error names both the argument and the model. It also
    // means a defaultdict is refused for a missing model instead of quietly making an entry.
    if (!data.attr("__contains__")(key).cast<bool>()) {
        raise_key_error(std::string(argname) + " has no entry for the model " + vexo::bind::repr(key));
    }
    return data[key];
}

void fit_all(py::object self, py::object train_x, py::object train_y, py::object test_x,
             py::object test_y) {
    py::list models = vexo::bind::model_items(self.attr("estimator"));
    // Has to precede the reading of models[0] below, which gives the kind that the others are held
    // to.
    if (py::len(models) == 0) {
        raise_index_error("PerformanceComp.fit needs at least one model, but estimator is empty");
    }

    // The kinds are checked before any model predicts: the headline metrics of the first model
    // must exist for every other one.
    const Kind first = kind_of(py::tuple(models[0])[1]);
    for (py::handle item : models) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        const Kind kind = kind_of(pair[1]);
        // This test comes before the comparison with `first`. If the first model is of neither
        // kind, the first pass already raises, so after the loop `first` is a regressor or a
        // classifier and the two-way choices below cover every case.
        if (kind == Kind::Neither) {
            raise_value_error("the model " + vexo::bind::repr(pair[0]) +
                              " is neither a regressor nor a classifier");
        }
        if (kind != first) {
            raise_value_error("PerformanceComp compares models of one kind: the model " +
                              vexo::bind::repr(py::tuple(models[0])[0]) + " is " + kind_text(first) +
                              " but the model " + vexo::bind::repr(pair[0]) + " is " + kind_text(kind));
        }
    }
    // Both names must be among those metric_names gives for the kind, because their positions are
    // looked up in that list for each model.
    const py::str metric1(first == Kind::Regressor ? "MSE" : "ACC");
    const py::str metric2(first == Kind::Regressor ? "R2" : "AUC");

    // Per-model data only when test_x is exactly a dict; a dict subclass is one shared data set.
    const bool per_model = Py_TYPE(test_x.ptr()) == &PyDict_Type;
    if (!per_model) {
        vexo::bind::refuse_stray_per_model(
            "test_x", {{"train_x", train_x}, {"train_y", train_y}, {"test_y", test_y}});
    }
    if (per_model) {
        // The other three arguments may be any Mapping, a looser test than the exact dict asked of
        // test_x: model_entry needs only __contains__ and indexing.
        py::object mapping = vexo::bind::lib("collections.abc").attr("Mapping");
        const std::pair<const char*, py::handle> others[] = {
            {"test_y", test_y}, {"train_x", train_x}, {"train_y", train_y}};
        for (const auto& [argname, arg] : others) {
            if (!py::isinstance(arg, mapping)) {
                raise_type_error(std::string("test_x is a dictionary of per-model data, so ") +
                                 argname + " must be a dictionary keyed by model name too, got " +
                                 py::str(py::type::of(arg).attr("__name__")).cast<std::string>());
            }
        }
    }

    // Everything is built in locals and stored at the end, so a failing model leaves the
    // previous comparison whole. The tables are built column by column.
    py::object performance = name("Performance");
    // Parallel columns of the score table: each model adds two entries to all four lists, train
    // before test.
    py::list names, splits, values1, values2;
    // Run lengths for the squared-error table: one name and count per model here, one split label
    // and count per block below. The blocks are joined in the order they are appended, so labels
    // and counts must follow that same order.
    py::list se_names, se_counts, se_blocks;
    py::list se_split_names, se_split_counts;
    for (py::handle item : models) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        py::object model_name = pair[0];
        py::object trx = train_x, try_ = train_y, tx = test_x, ty = test_y;
        if (per_model) {
            tx = model_entry(test_x, "test_x", model_name);
            ty = model_entry(test_y, "test_y", model_name);
            trx = model_entry(train_x, "train_x", model_name);
            try_ = model_entry(train_y, "train_y", model_name);
        }
        // Per-model data are checked under the model's key, so the message says whose they are.
        vexo::bind::check_data(trx, try_, tx, ty, true, first == Kind::Regressor,
                               per_model ? "[" + vexo::bind::repr(model_name) + "]" : "");
        // A new Performance for each model, so no predictions carry over from one model to the
        // next. Its fit must run before get_scoring and get_squared_error, which read the
        // predictions it stores.
        py::object perf = performance("estimator"_a = pair[1]);
        perf.attr("fit")(trx, try_, tx, ty);
        py::object scoring = perf.attr("get_scoring")();
        py::object metrics = perf.attr("get_metric")();
        // The added 1 skips the label that opens each score row. For a regressor the metrics are
        // MSE, MAE, R2, so R2 has index 2 and its value sits at position 3 of the row "Train",
        // MSE, MAE, R2.
        const py::object at1 = metrics.attr("index")(metric1) + py::int_(1);
        const py::object at2 = metrics.attr("index")(metric2) + py::int_(1);
        // Rows 0 and 1 are Train and Test; the Gap row at index 2 is not used.
        py::object train_row = scoring[py::int_(0)];
        py::object test_row = scoring[py::int_(1)];
        for (const auto& [split, row] : {std::pair{"train", &train_row}, {"test", &test_row}}) {
            names.append(model_name);
            splits.append(split);
            values1.append((*row)[at1]);
            values2.append((*row)[at2]);
        }

        // Performance returns exactly two arrays, train first and test second.
        py::object errors = perf.attr("get_squared_error")();
        py::object train_se = errors[py::int_(0)];
        py::object test_se = errors[py::int_(1)];
        // The name is turned into text here, while the score table keeps the key itself: a model
        // keyed 1 appears as "1" in squared_error and as 1 in res.
        se_names.append(py::str(model_name));
        se_counts.append(py::len(train_se) + py::len(test_se));
        se_split_names.append("train");
        se_split_counts.append(py::len(train_se));
        se_split_names.append("test");
        se_split_counts.append(py::len(test_se));
        se_blocks.append(train_se);
        se_blocks.append(test_se);
    }

    py::object np = name("np");
    py::object f64 = np.attr("float64");
    // The blank column name " " is also what plot_compared passes as hue, so the two must change
    // together.
    py::object res = vexo::bind::make_frame({
        {"Model Name", names},
        {" ", splits},
        {metric1.cast<std::string>(), np.attr("asarray")(values1, "dtype"_a = f64)},
        {metric2.cast<std::string>(), np.attr("asarray")(values2, "dtype"_a = f64)},
    });
    // With the object dtype the names stay Python strings instead of becoming numpy's fixed-width
    // text.
    py::object object_dtype = py::module_::import("builtins").attr("object");
    // With 3 train rows and 2 test rows, a model's name is repeated 5 times, "train" 3 times and
    // "test" twice, which lines up with the 5 errors of its two joined blocks.
    py::object repeated_names =
        np.attr("repeat")(np.attr("array")(se_names, "dtype"_a = object_dtype), se_counts);
    py::object repeated_splits =
        np.attr("repeat")(np.attr("array")(se_split_names, "dtype"_a = object_dtype), se_split_counts);
    // Integer labels and predictions give integer squares, which become floats here; an array that
    // is float64 already is not copied again.
    py::object errors = np.attr("concatenate")(se_blocks).attr("astype")(f64, "copy"_a = false);
    py::object squared_error = vexo::bind::make_frame({
        {"Model Name", repeated_names},
        {"type_", repeated_splits},
        {"Squared Error", errors},
    });

    // compared() takes the presence of these attributes as the sign that fit has run.
    self.attr("metric1") = metric1;
    self.attr("metric2") = metric2;
    self.attr("res") = res;
    self.attr("squared_error") = squared_error;
}

// self.<attr> of a fitted comparator; before fit the error says to call fit first.
py::object compared(py::handle self, const char* attr, const char* method) {
    // The raising call below has to throw, since no value is returned after it.
    if (py::hasattr(self, attr)) return self.attr(attr);
    vexo::bind::raise_attribute_error(std::string("'PerformanceComp' object has no attribute '") +
                                      attr + "': call fit(train_x, train_y, test_x, test_y) "
                                      "before " + method);
}

// Refuses a metric that is not one the comparison can draw: "MSE" (the squared-error table)
// when `with_squared_errors`, and the two columns of the score table. Any other name would only
// fail later, inside the chart library.
void check_metric(py::handle self, py::handle metric, const char* call, bool with_squared_errors) {
    // For a fitted regressor the accepted names are MSE and R2, as metric1 repeats the "MSE" added
    // first and is dropped. For a classifier they are MSE, ACC and AUC, or just ACC and AUC
    // without the squared errors.
    std::vector<std::string> known;
    if (with_squared_errors) known.push_back("MSE");
    for (const char* attr : {"metric1", "metric2"}) {
        py::object m = compared(self, attr, call);
        // Attributes can be reassigned from Python, and a value that is not text would make the
        // cast below throw.
        if (!py::isinstance<py::str>(m)) continue;
        const std::string text = m.cast<std::string>();
        if (std::find(known.begin(), known.end(), text) == known.end()) known.push_back(text);
    }
    // The type test guards the cast, so None or a number ends in the error below, which lists the
    // accepted names.
    if (py::isinstance<py::str>(metric) &&
        std::find(known.begin(), known.end(), metric.cast<std::string>()) != known.end()) {
        return;
    }
    raise_value_error("metric " + vexo::bind::brief(metric) + " is not one of the compared "
                      "metrics " + vexo::bind::quoted_list(known) +
                      (with_squared_errors ? " (\"MSE\" is the squared-error table; the others "
                                             "are columns of the score table)"
                                           : " (the columns of the score table)"));
}

// The metric is checked and recorded but does not filter anything: the record holds both whole
// tables, and they are the stored objects themselves, not copies.
py::dict diagnose_metric(py::object self, py::object metric) {
    const char* call = "diagnose_metric()";
    py::object res = compared(self, "res", call);
    py::object se = compared(self, "squared_error", call);
    check_metric(self, metric, call, true);
    py::dict record;
    record["metric"] = metric;
    record["data"] = res;
    record["se"] = se;
    return record;
}

// Hands out the table built by fit without computing anything. A caller who changes it in place
// changes what diagnose_metric returns later.
py::object compared_squared_error(py::object self) {
    return compared(self, "squared_error", "get_squared_error()");
}

void plot_compared(py::object self, py::object figsize) {
    vexo::bind::check_figsize(figsize);
    py::object plt = name("plt");
    py::object sns = name("sns");
    // All three are read before the figure is made, so a call before fit leaves no empty figure
    // open.
    py::object res = compared(self, "res", "plot()");
    py::object metric1 = compared(self, "metric1", "plot()");
    py::object metric2 = compared(self, "metric2", "plot()");
    // A local object that lives until the function returns, so its scope spans the drawing as well
    // as show().
    vexo::bind::LiteralTexts literal;
    py::tuple fig_axes = plt.attr("subplots")(1, 2, "figsize"_a = figsize);
    // One row of two panels gives a one-dimensional axes array, hence the single index for left
    // and right.
    py::object axes = fig_axes[1];
    py::object left = sns.attr("barplot")("ax"_a = axes[py::int_(0)], "data"_a = res,
                                          "x"_a = "Model Name", "y"_a = metric1, "hue"_a = " ");
    left.attr("set_ylabel")(metric1, "fontsize"_a = 12);
    left.attr("set_xlabel")("Model Name", "fontsize"_a = 12);
    py::object right = sns.attr("barplot")("ax"_a = axes[py::int_(1)], "data"_a = res,
                                           "x"_a = "Model Name", "y"_a = metric2, "hue"_a = " ");
    right.attr("set_ylabel")(metric2, "fontsize"_a = 12);
    right.attr("set_xlabel")("Model Name", "fontsize"_a = 12);
    // Only a regressor's second panel is R2 and gets its range from the column's values; a
    // classifier's AUC panel keeps the range the chart library chose.
    if (py::isinstance<py::str>(metric2) && metric2.cast<std::string>() == "R2") {
        set_r2_range(right, res[py::str("R2")]);
    }
    plt.attr("tight_layout")();
    plt.attr("show")();
    py::list metrics;
    metrics.append(metric1);
    metrics.append(metric2);
    print_notes(comparison_rows(res, metrics), metrics);
}

void plot_compared_metric(py::object self, py::object metric, py::object figsize) {
    vexo::bind::check_figsize(figsize);
    py::object res = compared(self, "res", "plot_metric()");
    // False leaves out the squared-error table: "MSE" is refused for classifiers, but still
    // accepted for regressors, where it is a column of res.
    check_metric(self, metric, "plot_metric()", false);
    draw_metric_bars(res, metric, figsize);
}

}  // namespace

void register_performance_comp(py::module_& m) {
    // dynamic_attr gives instances a __dict__; without it, setting estimator here or the results
    // in fit would raise an AttributeError.
    py::class_<PerformanceComp> cls(m, "PerformanceComp", py::dynamic_attr(),
        docs::performance_comp_class);
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object estimator) {
            // The C++ object is constructed before the attribute is set on it. The models are
            // merely stored here; their kinds are checked in fit.
            py::handle self = vexo::bind::construct<PerformanceComp>(v_h);
            self.attr("estimator") = estimator;
        },
        vexo::bind::constructor(), py::arg("estimator"));
    cls.def("fit", &fit_all, py::arg("train_x"), py::arg("train_y"), py::arg("test_x"),
            py::arg("test_y"), docs::performance_comp_fit);
    cls.def("diagnose_metric", &diagnose_metric, py::arg("metric"),
        docs::performance_comp_diagnose_metric);
    cls.def("get_squared_error", &compared_squared_error, docs::performance_comp_get_squared_error);
    cls.def("plot", &plot_compared, py::arg("figsize") = py::make_tuple(16, 6), docs::performance_comp_plot);
    cls.def("plot_metric", &plot_compared_metric, py::arg("metric"), py::arg("figsize") = py::make_tuple(8, 6),
        docs::performance_comp_plot_metric);
}

}  // namespace vexo::scorecheck
