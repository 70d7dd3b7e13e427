// Checks of what a caller hands the drivers, comparators and estimators: the four data sets,
// the settings a fit reads, the features a run asks for. Every refusal is a Python exception
// that names the argument, the value it got and what is allowed, raised before any work starts,
// so bad input never turns into a silently wrong table.
//
// Rules shared by every module:
//   - feature matrices are numeric (bool, integer or float), two-dimensional, with at least one
//     row and one column; infinite values are refused, NaN is a missing value where the module
//     can leave it out (the slicers) and refused where it cannot (the neighbour search);
//   - targets hold one value per row of their matrix (flat, or a single column); numeric ones
//     must be finite and text class labels must not be missing: rows whose target is NaN or
//     infinite are refused, never dropped, because dropping them would change the overall score
//     and so the threshold every region is judged by;
//   - per-row scores (targets against the estimator's predictions) must be finite for the same
//     reason: a NaN in them turns the mean into NaN and hides every region.
#pragma once
#include "vexo/bind/arrays.hpp"
#include "vexo/bind/errors.hpp"

#include <limits>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vexo::bind {

// repr() of a value for a message, cut to a readable length.
inline std::string brief(py::handle obj) {
    std::string text = py::repr(obj).cast<std::string>();
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return text;
}

// "1 value", "3 values": a count with its noun in the number the count needs.
inline std::string counted(long long n, const std::string& singular,
                           const std::string& plural = "") {
    return std::to_string(n) + " " +
           (n == 1 ? singular : (plural.empty() ? singular + "s" : plural));
}

// The verb after a count: "is" for one, "are" otherwise.
inline const char* is_are(long long n) { return n == 1 ? "is" : "are"; }

// An integer argument (Python or numpy integer, or anything with __index__) as a 64-bit value.
// Python integers have no size limit: a value that does not fit is refused naming the argument,
// instead of the binding layer's own cast error that names nothing.
inline long long checked_int(py::handle value, const std::string& argname) {
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        PyErr_Clear();
        raise_type_error(argname + " must be an integer, got " + brief(value));
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) {
        raise_value_error(argname + " must be an integer within the 64-bit range (" +
                          std::to_string(std::numeric_limits<long long>::min()) + " to " +
                          std::to_string(std::numeric_limits<long long>::max()) + "), got " +
                          brief(value));
    }
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// A real argument as a double; an integer beyond the float range is refused naming the argument.
inline double checked_real(py::handle value, const std::string& argname) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        const bool overflow = PyErr_ExceptionMatches(PyExc_OverflowError);
        PyErr_Clear();
        if (overflow) {
            raise_value_error(argname + " must be a finite number within the float range "
                              "(about 1.8e308), got " + brief(value));
        }
        raise_type_error(argname + " must be a number, got " + brief(value));
    }
    return v;
}


inline bool is_numeric_kind(char kind) {
    return kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b';
}

// np.asarray(obj) with numpy's own refusal (ragged lists and the like) re-raised naming the
// argument.
inline py::array read_array(py::handle obj, const std::string& argname) {
    if (obj.is_none()) raise_type_error(argname + " must be an array, got None");
    try {
        return as_numbers(obj);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
        raise_value_error(argname + " cannot be read as an array: " + std::string(e.what()));
    }
}

// Position (row, column or flat index) of the first true entry of a boolean array, as text.
inline std::string first_position(py::handle mask) {
    py::object where = lib("numpy").attr("argwhere")(mask);
    py::object first = where[py::int_(0)];
    if (py::len(first) == 1) return "row " + py::str(first[py::int_(0)]).cast<std::string>();
    return "row " + py::str(first[py::int_(0)]).cast<std::string>() + ", column " +
           py::str(first[py::int_(1)]).cast<std::string>();
}

// A feature matrix as described above. `allow_missing` lets NaN through.
inline py::array check_matrix(py::handle x, const std::string& argname, bool allow_missing) {
    py::array arr = read_array(x, argname);
    if (!is_numeric_kind(arr.dtype().kind())) {
        std::string detail = "dtype " + py::str(arr.dtype()).cast<std::string>();
        // A frame names its first column that is not numeric.
        if (py::hasattr(x, "dtypes") && py::hasattr(x, "columns")) {
            py::object dtypes = x.attr("dtypes");
            py::object columns = x.attr("columns");
            py::object numeric = lib("pandas.api.types").attr("is_numeric_dtype");
            const auto n = static_cast<py::ssize_t>(py::len(columns));
            for (py::ssize_t j = 0; j < n; ++j) {
                py::object dt = dtypes.attr("iloc")[py::int_(j)];
                if (!py::bool_(numeric(dt))) {
                    detail = "column " + brief(columns[py::int_(j)]) + " has dtype " +
                             py::str(dt).cast<std::string>();
                    break;
                }
            }
        }
        raise_type_error(argname + " must hold numbers (bool, integer or float), but its " +
                         detail + "; encode text features as numbers first");
    }
    if (arr.ndim() != 2) {
        raise_value_error(argname + " must be two-dimensional (rows x features), got shape " +
                          shape_text(arr) +
                          (arr.ndim() == 1 ? "; a single feature is x.reshape(-1, 1)" : ""));
    }
    if (arr.shape(0) == 0) {
        raise_value_error(argname + " has no rows (shape " + shape_text(arr) + ")");
    }
    if (arr.shape(1) == 0) {
        raise_value_error(argname + " has no columns (shape " + shape_text(arr) + ")");
    }
    if (arr.dtype().kind() == 'f') {
        auto np = lib("numpy");
        py::object bad = allow_missing ? np.attr("isinf")(arr)
                                       : np.attr("logical_not")(np.attr("isfinite")(arr));
        if (py::bool_(bad.attr("any")())) {
            const auto count = py::int_(bad.attr("sum")()).cast<long long>();
            raise_value_error(argname + " holds " +
                              counted(count, allow_missing ? "infinite value" : "value") +
                              (allow_missing ? ""
                                             : std::string(" that ") + is_are(count) +
                                                   " not finite (NaN or infinity)") +
                              ", first at " + first_position(bad) +
                              (allow_missing ? "; only finite values and NaN (missing) are allowed"
                                             : "; the nearest-neighbour search needs every "
                                               "feature value: impute missing values first"));
        }
    }
    return arr;
}

// Targets as described above, `n` of them, matching the rows of `xname`. `numeric` refuses
// text labels (a regressor's targets).
inline void check_targets(py::handle y, const std::string& argname, py::ssize_t n,
                          const std::string& xname, bool numeric) {
    py::array arr = read_array(y, argname);
    if (arr.ndim() == 0) {
        raise_value_error(argname + " must hold one target per row, got a scalar " + brief(y));
    }
    if (arr.ndim() > 2 || (arr.ndim() == 2 && arr.shape(1) != 1)) {
        raise_value_error(argname + " must be one-dimensional or a single column (one target per "
                          "row), got shape " + shape_text(arr));
    }
    if (arr.shape(0) != n) {
        raise_value_error(argname + " has " + counted(arr.shape(0), "target") + " but " + xname +
                          " has " + counted(n, "row") + ": give one target per row");
    }
    const char kind = arr.dtype().kind();
    auto np = lib("numpy");
    py::object flat = arr.attr("reshape")(-1);
    if (is_numeric_kind(kind)) {
        if (kind != 'f') return;
        py::object bad = np.attr("logical_not")(np.attr("isfinite")(flat));
        if (py::bool_(bad.attr("any")())) {
            const auto count = py::int_(bad.attr("sum")()).cast<long long>();
            raise_value_error(argname + " holds " + counted(count, "value") + " that " +
                              is_are(count) + " not finite (NaN or infinity), first at " + first_position(bad) +
                              "; every target must be finite: drop or fill those rows");
        }
        return;
    }
    if (numeric || kind == 'c' || kind == 'M' || kind == 'm' || kind == 'V') {
        raise_type_error(argname + " must hold numbers" + (numeric ? " for a regressor" : "") +
                         ", got dtype " + py::str(arr.dtype()).cast<std::string>());
    }
    py::object missing = np.attr("asarray")(lib("pandas").attr("isna")(flat), "dtype"_a = "bool");
    if (py::bool_(missing.attr("any")())) {
        raise_value_error(argname + " has a missing class label (None or NaN) at " +
                          first_position(missing) + "; every target must be given");
    }
}

// Column labels of data frames: the estimator is handed the frames, and pairs their columns by
// position, so test columns in another order than the training ones would score every test row
// on the wrong features without a word; repeated labels fail in the estimator's feature-name
// check in its own words.
inline void check_frame_columns(py::handle train_x, py::handle test_x, const std::string& trx,
                                const std::string& tex) {
    py::object frame = lib("pandas").attr("DataFrame");
    for (auto [x, name] : {std::pair{train_x, trx}, std::pair{test_x, tex}}) {
        if (!py::isinstance(x, frame)) continue;
        py::object columns = x.attr("columns");
        if (!py::bool_(columns.attr("is_unique"))) {
            py::object repeated = columns[columns.attr("duplicated")()].attr("unique")();
            raise_value_error(name + " repeats the column " +
                              (py::len(repeated) == 1 ? "label " : "labels ") +
                              vexo::bind::repr(repeated.attr("tolist")()) + ": give each column its own "
                              "label");
        }
    }
    if (!py::isinstance(train_x, frame) || !py::isinstance(test_x, frame)) return;
    py::object a = train_x.attr("columns").attr("tolist")();
    py::object b = test_x.attr("columns").attr("tolist")();
    if (!a.equal(b)) {
        raise_value_error(tex + " has the columns " + vexo::bind::repr(b) + " but " + trx + " has " +
                          vexo::bind::repr(a) + ": both sets need the same features in the same order "
                          "(select them as " + tex + "[" + trx + ".columns])");
    }
}

// The four data sets of a fit. `suffix` is appended to each argument name (the model's key
// of a comparator's per-model data). Returns the number of columns.
inline py::ssize_t check_data(py::handle train_x, py::handle train_y, py::handle test_x,
                              py::handle test_y, bool allow_missing, bool numeric_targets,
                              const std::string& suffix = "") {
    const std::string trx = "train_x" + suffix, tex = "test_x" + suffix;
    py::array a = check_matrix(train_x, trx, allow_missing);
    py::array b = check_matrix(test_x, tex, allow_missing);
    if (a.shape(1) != b.shape(1)) {
        raise_value_error(tex + " has " + counted(b.shape(1), "column") + " but " + trx +
                          " has " + std::to_string(a.shape(1)) +
                          ": both sets need the same features in the same order");
    }
    check_frame_columns(train_x, test_x, trx, tex);
    check_targets(train_y, "train_y" + suffix, a.shape(0), trx, numeric_targets);
    check_targets(test_y, "test_y" + suffix, b.shape(0), tex, numeric_targets);
    return a.shape(1);
}

// Given feature names: one distinct name per column.
inline void check_feature_names(py::handle names, py::ssize_t n_columns, const std::string& xname) {
    if (names.is_none()) return;
    if (PyUnicode_Check(names.ptr()) || !py::isinstance<py::iterable>(names)) {
        raise_type_error("feature_names must be a list of names, one per column, got " +
                         brief(names));
    }
    py::list list(py::reinterpret_borrow<py::object>(names));
    if (static_cast<py::ssize_t>(py::len(list)) != n_columns) {
        raise_value_error("feature_names holds " +
                          counted(static_cast<long long>(py::len(list)), "name") + " but " +
                          xname + " has " + counted(n_columns, "column") +
                          ": give one name per column");
    }
    for (py::ssize_t i = 0; i < n_columns; ++i) {
        // Names head table columns and chart labels, built by joining texts: a number there
        // would only fail deep inside a run.
        if (!PyUnicode_Check(py::object(list[i]).ptr())) {
            raise_type_error("feature_names must be texts, but the name at position " +
                             std::to_string(i) + " is " + brief(list[i]) + " (" +
                             py::str(py::type::of(list[i]).attr("__name__")).cast<std::string>() +
                             "); give names such as 'X" + std::to_string(i) + "'");
        }
        for (py::ssize_t j = 0; j < i; ++j) {
            if (py::object(list[j]).equal(list[i])) {
                raise_value_error("feature_names must be distinct, but " + brief(list[i]) +
                                  " names columns " + std::to_string(j) + " and " +
                                  std::to_string(i));
            }
        }
    }
}

// An integer setting (Python or numpy integer, not bool) of at least `min`; None passes when
// `allow_none`.
inline void check_count(py::handle value, const char* argname, long long min,
                        bool allow_none = false) {
    if (allow_none && value.is_none()) return;
    const bool integer = !PyBool_Check(value.ptr()) &&
                         (PyLong_Check(value.ptr()) ||
                          py::isinstance(value, lib("numpy").attr("integer")));
    const std::string allowed = "an integer of at least " + std::to_string(min) +
                                (allow_none ? " (or None)" : "");
    if (!integer) {
        raise_type_error(std::string(argname) + " must be " + allowed + ", got " + brief(value));
    }
    if (checked_int(value, argname) < min) {
        raise_value_error(std::string(argname) + " must be " + allowed + ", got " + brief(value));
    }
}

// A finite real number above zero (threshold_ratio).
inline void check_positive_ratio(py::handle value, const char* argname) {
    const bool real = !PyBool_Check(value.ptr()) &&
                      (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) ||
                       py::isinstance(value, lib("numpy").attr("integer")) ||
                       py::isinstance(value, lib("numpy").attr("floating")));
    if (!real) {
        raise_type_error(std::string(argname) + " must be a positive number, got " + brief(value));
    }
    const double v = checked_real(value, argname);
    if (!(v > 0.0) || v == std::numeric_limits<double>::infinity()) {
        raise_value_error(std::string(argname) + " must be a finite number above 0, got " +
                          brief(value));
    }
}

// A figure size (`figsize`): a pair of positive finite numbers, width and height in inches.
inline void check_figsize(py::handle value, const char* argname = "figsize") {
    bool ok = PySequence_Check(value.ptr()) && !PyUnicode_Check(value.ptr()) &&
              !PyBytes_Check(value.ptr()) && PySequence_Size(value.ptr()) == 2;
    if (PyErr_Occurred()) PyErr_Clear();
    double sides[2] = {0.0, 0.0};
    for (py::ssize_t i = 0; ok && i < 2; ++i) {
        py::object v = py::reinterpret_borrow<py::sequence>(value)[i];
        const bool real = !PyBool_Check(v.ptr()) &&
                          (PyFloat_Check(v.ptr()) || PyLong_Check(v.ptr()) ||
                           py::isinstance(v, lib("numpy").attr("integer")) ||
                           py::isinstance(v, lib("numpy").attr("floating")));
        if (!real) {
            ok = false;
            break;
        }
        const double d = PyFloat_AsDouble(v.ptr());
        if (d == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            ok = false;
        } else {
            ok = d > 0 && d < std::numeric_limits<double>::infinity();
            sides[i] = d;
        }
    }
    if (!ok) {
        raise_value_error(std::string(argname) + " must be a pair of positive numbers (width, "
                          "height) in inches, such as (6, 5), got " + brief(value));
    }
    // Agg draws at most 2**16 pixels a side; beyond that matplotlib fails in its own words
    // when the figure is drawn, far from the call.
    const double dpi = lib("matplotlib").attr("rcParams")["figure.dpi"].cast<double>();
    const double most = 65536.0 / dpi;
    auto g = [](double v) { return py::str("{:g}").attr("format")(v).cast<std::string>(); };
    for (const double side : sides) {
        if (!(side < most)) {
            raise_value_error(std::string(argname) + " must be below " +
                              g(most) + " inches a side (65536 pixels at the " +
                              g(dpi) + " dots per inch of matplotlib's figures), "
                              "got " + brief(value));
        }
    }
}

// Entry `key` of `part`, a stored record or a part of one named `where` (such as
// 'diagnose_result["value"]'): a record of the wrong shape is refused by name, where a bare
// subscript error ("'NoneType' object is not subscriptable", KeyError: 'title') names nothing.
inline py::object record_entry(py::handle part, const char* key, const std::string& where) {
    if (!py::isinstance(part, lib("collections.abc").attr("Mapping"))) {
        raise_type_error(where + " must be a dict, as the diagnose and interpret calls give "
                         "their records, got " + brief(part));
    }
    if (!py::reinterpret_borrow<py::object>(part).contains(py::str(key))) {
        raise_key_error(where + " has no \"" + key + "\": the record is not one this method "
                        "draws");
    }
    return part[py::str(key)];
}

// The "value" of the record passed as `argname`.
inline py::object record_value(py::handle record, const char* argname) {
    return record_entry(record, "value", argname);
}

// plt.figure(figsize=figsize) once the size is checked by name; None is matplotlib's default.
inline py::object checked_figure(py::handle plt, py::handle figsize) {
    if (!figsize.is_none()) check_figsize(figsize);
    return plt.attr("figure")("figsize"_a = figsize);
}

// An integer argument (not bool) for a position: refused by name otherwise.
inline void check_position(py::handle value, const char* argname, const std::string& allowed) {
    const bool integer = !PyBool_Check(value.ptr()) &&
                         (PyLong_Check(value.ptr()) ||
                          py::isinstance(value, lib("numpy").attr("integer")));
    if (!integer) {
        raise_type_error(std::string(argname) + " must be an integer (" + allowed + "), got " +
                         brief(value));
    }
}

// The text of a list of texts for a message: 'a', 'b', 'c'.
inline std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", '" : "'") + texts[i] + "'";
    return out;
}

// The missing-attribute error of a run method on a driver without its strategy object: says
// whether `fit` never ran or `method` named none of the known strategies.
[[noreturn]] inline void raise_no_strategy(py::handle self, const char* cls,
                                           const std::vector<std::string>& methods) {
    if (!py::hasattr(self, "train_x")) {
        raise_attribute_error(std::string(cls) + " has no attribute 'diag' yet: call "
                              "fit(train_x, train_y, test_x, test_y) before a run method");
    }
    raise_attribute_error(std::string(cls) + " has no attribute 'diag': method " +
                          brief(self.attr("method")) + " is not one of " + quoted_list(methods) +
                          ", so fit built nothing; set method and call fit again");
}

// self.<attr> of an object that `fit` fills; before fit the attribute error also names the call
// to make first (`cls` and `method` say whose run method needed it).
inline py::object fitted_attr(py::handle self, const char* attr, const char* cls,
                              const char* method) {
    if (py::hasattr(self, attr)) return self.attr(attr);
    raise_attribute_error(std::string("'") + cls + "' object has no attribute '" + attr +
                          "': call fit(train_x, train_y, test_x, test_y) before " + method);
}

// The numeric per-row scores of a scored set must be finite; `what` names the set.
inline void check_scores(py::handle scores, const std::string& what) {
    py::array arr = lib("numpy").attr("asarray")(scores);
    if (arr.dtype().kind() != 'f') return;
    auto np = lib("numpy");
    py::object bad = np.attr("logical_not")(np.attr("isfinite")(arr.attr("reshape")(-1)));
    if (py::bool_(bad.attr("any")())) {
        const auto count = py::int_(bad.attr("sum")()).cast<long long>();
        raise_value_error("the per-row scores of " + what + " hold " + counted(count, "value") +
                          " that " + is_are(count) + " not finite, first at " + first_position(bad) +
                          ": every target and every prediction of the estimator must be finite");
    }
}

// The texts of some values for a message: the first ten, then a count of the rest.
inline std::string values_text(py::handle values) {
    std::string out;
    py::ssize_t i = 0;
    const py::ssize_t n = py::len(values);
    for (py::handle v : values) {
        if (i == 10) {
            out += ", ... (" + std::to_string(n) + " in all)";
            break;
        }
        out += (i ? ", " : "") + brief(v);
        ++i;
    }
    return out;
}

// Rows whose target is a class the classifier was not trained on: it never predicts such a
// class, so these rows are simply wrong predictions and are kept.
struct UnseenLabels {
    long long rows = 0;
    py::list labels;  // the labels concerned, sorted when they compare
};

namespace detail {

inline bool is_text_label(py::handle label) {
    return PyUnicode_Check(label.ptr()) || PyBytes_Check(label.ptr());
}

}  // namespace detail

// A classifier's targets against the labels it knows (`classes_`). Targets coded another way
// than the model (0/1 for a model trained on "no"/"yes") would make every row a miss, and every
// slice look weak, without any sign of the mix-up; so the targets are refused when none of their
// labels is a class of the estimator, or when a label is text where the classes are numbers (or
// the other way round). Otherwise the rows of labels the estimator was not trained on are
// counted and returned. An estimator without classes_ is not checked.
inline UnseenLabels check_labels(py::handle estimator, py::handle y, const std::string& argname) {
    UnseenLabels out;
    py::object classes = py::getattr(estimator, "classes_", py::none());
    if (classes.is_none()) return out;
    py::object known = py::list(lib("numpy").attr("asarray")(classes).attr("tolist")());
    py::object flat = as_numbers(y).attr("reshape")(-1);
    py::list labels(lib("pandas").attr("unique")(flat).attr("tolist")());
    // Sorted for the message when the labels compare (text and numbers mixed do not).
    try {
        labels = py::list(lib("builtins").attr("sorted")(labels));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    bool text_classes = false, other_classes = false;
    for (py::handle c : known) (detail::is_text_label(c) ? text_classes : other_classes) = true;
    py::list unknown, foreign;
    for (py::handle label : labels) {
        if (!py::bool_(known.attr("__contains__")(label))) unknown.append(label);
        const bool text = detail::is_text_label(label);
        if ((text && !text_classes) || (!text && !other_classes)) foreign.append(label);
    }
    if (unknown.empty()) return out;
    const bool none_known = py::len(unknown) == py::len(labels);
    if (none_known || !foreign.empty()) {
        py::list shown = foreign.empty() ? unknown : foreign;
        const auto k = static_cast<long long>(py::len(shown));
        const std::string why =
            foreign.empty()
                ? std::string("no target is a class the estimator was trained on")
                : std::string(k == 1 ? "it is a " : "they are ") +
                      (text_classes ? (k == 1 ? "number" : "numbers") : (k == 1 ? "text" : "texts")) +
                      (text_classes ? " where the classes are texts" : " where the classes are numbers");
        raise_value_error(argname + " holds " + (k == 1 ? "the label " : "the labels ") +
                          values_text(shown) + ", which " + is_are(k) +
                          " not among the estimator's classes " + values_text(known) +
                          (py::len(shown) < py::len(labels)
                               ? " (the labels of " + argname + ": " + values_text(labels) + ")"
                               : std::string("")) +
                          "; " + why + ": give the targets in the estimator's labels");
    }
    out.labels = unknown;
    py::object isin = lib("pandas").attr("Series")(flat).attr("isin")(unknown);
    out.rows = py::int_(isin.attr("sum")()).cast<long long>();
    return out;
}

// The note that says how many rows of `argname` hold a class `estimator` was not trained on
// (empty when none do).
inline std::string unseen_note(const UnseenLabels& unseen, py::handle estimator,
                               const std::string& argname) {
    if (unseen.rows == 0) return "";
    const auto k = static_cast<long long>(py::len(unseen.labels));
    const bool one = unseen.rows == 1;
    py::object classes = lib("numpy").attr("asarray")(estimator.attr("classes_")).attr("tolist")();
    return "Note: " + argname + " holds " + counted(unseen.rows, "row") + " of " +
           (k == 1 ? "the class " : "the classes ") + values_text(unseen.labels) + ", which the " +
           py::str(py::type::of(estimator).attr("__name__")).cast<std::string>() +
           " was not trained on (its classes: " + values_text(classes) + "); it never predicts " +
           (k == 1 ? "that class" : "those classes") + ", so " + (one ? "that row counts" : "those rows count") +
           " as " + (one ? "a wrong prediction." : "wrong predictions.");
}

// check_labels of both target sets (both checked before any note is made, so a refused test_y
// comes without a note on train_y) and the notes on their rows of unseen classes, train_y's first.
inline std::vector<std::string> check_both_labels(py::handle estimator, py::handle train_y,
                                                  py::handle test_y) {
    const UnseenLabels train = check_labels(estimator, train_y, "train_y");
    const UnseenLabels test = check_labels(estimator, test_y, "test_y");
    std::vector<std::string> notes;
    for (const auto& [unseen, argname] : {std::pair{&train, "train_y"}, std::pair{&test, "test_y"}}) {
        std::string note = unseen_note(*unseen, estimator, argname);
        if (!note.empty()) notes.push_back(std::move(note));
    }
    return notes;
}

// Whether an array holds text: a text dtype, or objects among which is a text.
inline bool holds_text(const py::array& arr) {
    const char kind = arr.dtype().kind();
    if (kind == 'U' || kind == 'S') return true;
    if (kind != 'O') return false;
    for (py::handle v : arr.attr("reshape")(-1)) {
        if (detail::is_text_label(v)) return true;
    }
    return false;
}

// What `call` (e.g. "estimator.predict(test_x)") gave for `n` rows must be one value per row,
// flat or a single column: one value, or another number of rows, would be broadcast against the
// targets into a wrong score for every row. Complex values are refused (a squared error of them
// is complex); a regressor's (`regressor`) predictions must be numbers, which text is not.
inline void check_predicted(py::handle pred, py::ssize_t n, const std::string& call,
                            bool regressor) {
    py::array arr = as_numbers(pred);
    const bool one_per_row = (arr.ndim() == 1 || (arr.ndim() == 2 && arr.shape(1) == 1)) &&
                             arr.shape(0) == n;
    if (!one_per_row) {
        raise_value_error(call + " returned shape " + shape_text(arr) + " for " +
                          counted(n, "row") + ": it must give one prediction per row (shape (" +
                          std::to_string(n) + ",) or (" + std::to_string(n) + ", 1))");
    }
    const char kind = arr.dtype().kind();
    const std::string dtype = py::str(arr.dtype()).cast<std::string>();
    if (kind == 'c') {
        raise_type_error(call + " returned complex numbers (dtype " + dtype +
                         "): predictions must be real numbers");
    }
    if (!regressor || is_numeric_kind(kind) || n == 0) return;
    const std::string first =
        brief(py::list(arr.attr("reshape")(-1)[py::slice(0, 1, 1)].attr("tolist")())[0]);
    if (holds_text(arr)) {
        raise_type_error(call + " returned text (such as " + first + ", dtype " + dtype +
                         "), but the estimator is a regressor: its predictions must be numbers");
    }
    try {
        arr.attr("astype")("float64");  // objects that are all numbers pass
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
        raise_type_error(call + " returned values that are not numbers (such as " + first +
                         ", dtype " + dtype +
                         "), but the estimator is a regressor: its predictions must be numbers");
    }
    if (kind != 'O') {
        raise_type_error(call + " returned values of dtype " + dtype + " (such as " + first +
                         "), but the estimator is a regressor: its predictions must be numbers");
    }
}

// A comparator reads per-model data when its `key` argument is a dictionary; a dictionary in
// another argument alone would otherwise be refused as an array of objects.
inline void refuse_stray_per_model(const char* key,
                                   std::initializer_list<std::pair<const char*, py::handle>> others) {
    for (const auto& [argname, arg] : others) {
        if (PyDict_Check(arg.ptr())) {
            raise_type_error(std::string(argname) + " is a dictionary of per-model data, but " +
                             key + " is not: give train_x, train_y, test_x and test_y each as a "
                             "dictionary keyed by model name, or one data set for every model");
        }
    }
}

// The estimator of a driver or comparator (`argname`, e.g. "estimator['glm']") must be a model
// with a predict method: anything else would fail at its first use with the library's text.
inline void check_estimator(py::handle estimator, const std::string& argname) {
    py::object predict = py::getattr(estimator, "predict", py::none());
    if (predict.is_none() || !PyCallable_Check(predict.ptr())) {
        raise_type_error(argname + " must be a fitted model with a predict method, but " +
                         brief(estimator) + " (" +
                         py::str(py::type::of(estimator).attr("__name__")).cast<std::string>() +
                         ") has no predict method");
    }
}

// The models of a comparator (`estimator`): a dictionary of fitted models keyed by model name,
// as (name, model) pairs in its order, each model checked by check_estimator.
inline py::list model_items(py::handle estimators) {
    if (!PyDict_Check(estimators.ptr()) &&
        !py::isinstance(estimators, lib("collections.abc").attr("Mapping"))) {
        const bool sequence = PyList_Check(estimators.ptr()) || PyTuple_Check(estimators.ptr());
        raise_type_error(
            "estimator must be a dictionary of fitted models keyed by model name (such as "
            "{'glm': glm_model, 'tree': tree_model}), got " +
            (sequence ? std::string("a ") +
                            py::str(py::type::of(estimators).attr("__name__")).cast<std::string>() +
                            " of " + counted(static_cast<long long>(py::len(estimators)), "item") +
                            ": name each model, e.g. dict(zip(names, models))"
                      : brief(estimators)));
    }
    py::list items(estimators.attr("items")());
    for (py::handle item : items) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        check_estimator(pair[1], "estimator[" + brief(pair[0]) + "]");
    }
    return items;
}

// The number of columns the estimator says it was fitted on (n_features_in_), or -1.
inline long long features_in(py::handle estimator) {
    py::object k = py::getattr(estimator, "n_features_in_", py::none());
    if (k.is_none() || PyBool_Check(k.ptr()) ||
        !(PyLong_Check(k.ptr()) || py::isinstance(k, lib("numpy").attr("integer")))) {
        return -1;
    }
    return py::cast<long long>(k);
}

// Refuses `x` when the estimator failed to predict on it and says it was fitted on another
// number of columns: a refit with fewer columns is named instead of the library's width error.
// Returns when the width is not the explanation.
inline void raise_if_other_width(py::handle estimator, py::handle x, const std::string& xname) {
    const long long k = features_in(estimator);
    py::array arr = as_numbers(x);
    if (k < 0 || arr.ndim() != 2 || arr.shape(1) == k) return;
    raise_value_error(xname + " has " + counted(arr.shape(1), "column") +
                      " but the estimator was fitted on " + counted(k, "feature") +
                      " (its n_features_in_) and cannot predict on it: give the features it was "
                      "fitted on, in the same order");
}

// Before a fit stores new data: the estimator takes them. An estimator fitted on as many columns
// as `x` has (n_features_in_) is taken at its word; any other is asked to predict on `x` (checked
// as check_predicted does), since a wrapper may count its encoded inputs there. Data the model
// cannot take (a refit with fewer columns) are refused naming the argument instead of failing
// every later run.
inline void check_predicts_on(py::handle estimator, py::handle x, const std::string& xname,
                              bool regressor) {
    py::array arr = as_numbers(x);
    if (arr.ndim() == 2 && features_in(estimator) == arr.shape(1)) return;
    py::object pred;
    try {
        pred = estimator.attr("predict")(x);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        raise_if_other_width(estimator, x, xname);
        raise_value_error("the estimator cannot predict on " + xname + ": " +
                          py::str(e.type().attr("__name__")).cast<std::string>() + ": " +
                          py::str(e.value()).cast<std::string>());
    }
    check_predicted(pred, arr.ndim() >= 1 ? arr.shape(0) : 0, "estimator.predict(" + xname + ")",
                    regressor);
}

// What `call` (e.g. "estimator.predict_proba(test_x)") gave for `n` rows must be one row of one
// probability per class of `estimator`, in the order of its classes_.
inline void check_probabilities(py::handle proba, py::handle estimator, py::ssize_t n,
                                const std::string& call) {
    py::array arr = as_numbers(proba);
    if (arr.dtype().kind() == 'c') {
        raise_type_error(call + " returned complex numbers (dtype " +
                         py::str(arr.dtype()).cast<std::string>() +
                         "): probabilities must be real numbers");
    }
    py::object classes = py::getattr(estimator, "classes_", py::none());
    const py::ssize_t k = classes.is_none() ? -1 : static_cast<py::ssize_t>(py::len(classes));
    const bool fits = arr.ndim() == 2 && arr.shape(0) == n && (k < 0 || arr.shape(1) == k);
    if (!fits) {
        raise_value_error(call + " returned shape " + shape_text(arr) + " for " +
                          counted(n, "row") + ": it must give one column per class" +
                          (k < 0 ? std::string("")
                                 : " of the estimator's " + counted(k, "class", "classes") +
                                       " (" + values_text(lib("numpy").attr("asarray")(classes).attr("tolist")()) +
                                       ")") +
                          ", shape (" + std::to_string(n) + ", " +
                          (k < 0 ? std::string("classes") : std::to_string(k)) + ")");
    }
}

// The names of `names` for a message, the first ten and a count of the rest.
inline std::string names_text(py::handle names) {
    std::string out;
    py::ssize_t i = 0;
    const py::ssize_t n = py::len(names);
    for (py::handle name : names) {
        if (i == 10) {
            out += ", ... (" + std::to_string(n) + " in all)";
            break;
        }
        out += (i ? ", " : "") + brief(name);
        ++i;
    }
    return out;
}

// Position of a slicing feature's name in the feature names; `argname` is what the caller
// passed it as.
inline py::ssize_t feature_position(py::handle names, py::handle name, const std::string& argname) {
    py::ssize_t i = 0;
    for (py::handle known : names) {
        if (py::reinterpret_borrow<py::object>(known).equal(name)) return i;
        ++i;
    }
    raise_value_error(argname + " " + brief(name) + " is not a feature name; the features are " +
                      names_text(names));
}

// names[id] for a feature id given as `argname`: an integer position counted from 0 (negative
// ids count from the end, as Python's indexing does).
inline py::object feature_at(py::handle names, py::handle id, const char* argname) {
    if (names.is_none()) {
        raise_type_error(std::string(argname) + " " + brief(id) +
                         " cannot be resolved before fit: no feature names are known yet");
    }
    const bool integer = !PyBool_Check(id.ptr()) &&
                         (PyLong_Check(id.ptr()) ||
                          py::isinstance(id, lib("numpy").attr("integer")));
    if (!integer) {
        raise_type_error(std::string(argname) +
                         " must be an integer position in feature_names, got " + brief(id));
    }
    const auto n = static_cast<long long>(py::len(names));
    int overflow = 0;
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(id.ptr()));
    if (!index) throw py::error_already_set();
    const long long k = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || k >= n || k < -n) {
        raise_index_error(std::string(argname) + " " + brief(id) + " is out of range: there " + is_are(n) + " " + counted(n, "feature") +
                          " (ids 0 to " + std::to_string(n - 1) +
                          "; negative ids count from the end)");
    }
    return names[py::int_(k)];
}

}  // namespace vexo::bind
