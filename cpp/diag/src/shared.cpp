/*
 * Supplies the building blocks of a slice diagnosis: it picks a score, resolves feature names,
 * finds the rows of one- and two-feature regions and fits trees on rescaled data. A region is a
 * flat dict of lower and upper bounds; RegionSelector reads the needed columns once, turns such
 * dicts into intervals and returns row positions in two data sets, which take_rows can then
 * gather. Upper bounds are open unless they equal the largest reference value, so the maximum
 * keeps a region. Settings live as attributes on the Python self object, where later calls read
 * them back. The row scans release the GIL and touch raw buffers only.
 */
#include "vexo/diag/shared.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/errors.hpp"
#include "vexo/bind/estimators.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/core/buckets.hpp"
#include "vexo/core/slicing.hpp"
#include "vexo/core/threads.hpp"
#include "vexo/core/tree_walk.hpp"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vexo::diag {

using vexo::bind::lib;

// Both inputs are flattened first, so a label column of shape (n, 1) pairs with n predictions
// element by element instead of broadcasting to an n by n table. A label of 3 and a prediction of
// 5 score 4.
py::object squared_error_score() {
    return py::cpp_function(
        [](py::object label, py::object pred) {
            auto np = lib("numpy");
            py::object diff = lib("operator").attr("sub")(np.attr("ravel")(label),
                                                          np.attr("ravel")(pred));
            return lib("operator").attr("pow")(diff, 2);
        },
        py::name("squared_error_score"), py::arg("label"), py::arg("pred"));
}

// Gives one integer per row, 1 on a match and 0 otherwise: labels [1, 0, 1] against predictions
// [1, 1, 1] give [1, 0, 1]. The mean of these is the accuracy, which is why setup_score pairs it
// with a positive sign.
py::object label_match_score() {
    return py::cpp_function(
        [](py::object label, py::object pred) {
            auto np = lib("numpy");
            py::object same = lib("operator").attr("eq")(np.attr("ravel")(label),
                                                         np.attr("ravel")(pred));
            // asarray makes sure there is an astype to call even when the comparison yields a bare
            // bool; the builtin int lets numpy choose its default integer type.
            return np.attr("asarray")(same).attr("astype")(py::module_::import("builtins").attr("int"));
        },
        py::name("label_match_score"), py::arg("label"), py::arg("pred"));
}

// An explicit configuration wins over the estimator's kind, and the regressor test comes before
// the classifier test. When nothing applies the result is false and self has not been touched, so
// the caller has to handle that case. The sign is 1 for scores where larger is better and -1 for
// losses.
bool setup_score(py::handle self, py::handle estimator, py::handle score_config) {
    if (!score_config.is_none()) {
        self.attr("score_name") = score_config[py::str("score_name")];
        // Conversion goes by Python truthiness, so a numpy bool or the integer 1 works as well as
        // True.
        const bool greater = py::bool_(score_config[py::str("greater_is_better")]);
        self.attr("_sign") = py::int_(greater ? 1 : -1);
        self.attr("scoring") = score_config[py::str("score_func")];
        return true;
    }
    if (vexo::bind::is_regressor(lib("sklearn.base").attr("is_regressor"), estimator)) {
        self.attr("score_name") = py::str("MSE");
        self.attr("_sign") = py::int_(-1);
        self.attr("scoring") = squared_error_score();
        return true;
    }
    if (vexo::bind::is_classifier(lib("sklearn.base").attr("is_classifier"), estimator)) {
        self.attr("score_name") = py::str("ACC");
        self.attr("_sign") = py::int_(1);
        self.attr("scoring") = label_match_score();
        return true;
    }
    return false;
}

// For each slot a name takes precedence over an id, and ids are looked up in feature_names. The
// result holds one or two names, and its length is what decides between one- and two-feature
// slicing.
py::list parse_params(py::handle feature_names, py::handle feature_name0,
                      py::handle feature_name1, py::handle feature_id0, py::handle feature_id1) {
    py::list names;
    if (!feature_name0.is_none()) {
        names.append(feature_name0);
    } else if (!feature_id0.is_none()) {
        names.append(vexo::bind::feature_at(feature_names, feature_id0, "feature_id0"));
    } else {
        // Only the first feature is compulsory; leaving out the second simply yields a one-name
        // list.
        vexo::bind::raise_value_error(vexo::bind::kSpecifyFeature0);
    }
    if (!feature_name1.is_none()) {
        names.append(feature_name1);
    } else if (!feature_id1.is_none()) {
        names.append(vexo::bind::feature_at(feature_names, feature_id1, "feature_id1"));
    }
    return names;
}

// The nested f0/f1 layout is the same one that leaf_splits in tree_walk.cpp builds from a tree.
// With one feature, lb2 and ub2 are ignored, so callers may pass None for them. The bounds, values
// and counts are stored by reference, not copied.
py::dict make_rule(bool one, py::handle lb1, py::handle ub1, py::handle lb2, py::handle ub2,
                   py::handle values, py::handle counts) {
    py::dict splits;
    splits["f0"] = py::dict("lb"_a = lb1, "ub"_a = ub1);
    if (!one) splits["f1"] = py::dict("lb"_a = lb2, "ub"_a = ub2);
    py::dict rule;
    rule["splits"] = splits;
    rule["values"] = values;
    rule["counts"] = counts;
    return rule;
}

// These flat keys are the ones RegionSelector reads back through region_bound. A one-feature
// region has no lb2 or ub2, so handing it to a selector built for two features fails on the key
// lookup.
py::dict make_region(bool one, py::handle lb1, py::handle ub1, py::handle lb2, py::handle ub2) {
    py::dict region;
    region["lb1"] = lb1;
    region["ub1"] = ub1;
    if (!one) {
        region["lb2"] = lb2;
        region["ub2"] = ub2;
    }
    return region;
}

py::object gap_sort_key() {
    // Indexing yields a lazy accessor in pybind11; converting it to py::object performs the lookup
    // here and returns the gap itself.
    return py::cpp_function([](py::object item) { return py::object(item[py::str("Gap")]); },
                            py::name("gap_sort_key"), py::arg("item"));
}

// Orders by falling gap with not-a-number gaps last: 0.1, nan, 0.3 becomes 0.3, 0.1, nan. They are
// set aside first because comparisons with them are false, which would leave the sorted order
// arbitrary. Items with equal gaps, and the set-aside ones, keep their input order, since Python's
// sort is stable even when reversed.
py::list sort_by_gap(py::handle items) {
    py::list numbers, missing;
    for (py::handle item : items) {
        py::object gap = item[py::str("Gap")];
        // Only not-a-number differs from itself (compared without the identity shortcut).
        py::object differs = py::reinterpret_steal<py::object>(
            PyObject_RichCompare(gap.ptr(), gap.ptr(), Py_NE));
        // A null result means the comparison itself raised, so that Python error is passed on.
        if (!differs) throw py::error_already_set();
        if (PyObject_IsTrue(differs.ptr()) == 1) {
            missing.append(item);
        } else {
            numbers.append(item);
        }
    }
    py::list sorted = lib("builtins").attr("sorted")(numbers, "key"_a = gap_sort_key(),
                                                      "reverse"_a = true);
    for (py::handle item : missing) sorted.append(item);
    return sorted;
}

namespace {

// A bound that takes part in a numeric comparison: a real number (Python or numpy), not text.
bool real_bound(py::handle b, double& out) {
    if (b.is_none() || PyUnicode_Check(b.ptr()) || PyBytes_Check(b.ptr())) return false;
    // The __float__ test admits numpy scalars, which need not derive from Python's float or int.
    // Python complex numbers and their subclasses are turned away just below.
    if (PyFloat_Check(b.ptr()) || PyLong_Check(b.ptr()) || py::hasattr(b, "__float__")) {
        if (PyComplex_Check(b.ptr())) return false;
        out = PyFloat_AsDouble(b.ptr());
        // -1.0 is both a legal bound and the C API's error value, so only the error indicator
        // tells them apart. It is cleared because a refusal here is an answer, not a failure: the
        // caller falls back or raises its own message.
        if (out == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        return true;
    }
    return false;
}

// Columns whose values compare exactly after conversion to float64.
bool exact_as_f64(const py::array& a) {
    const char kind = a.dtype().kind();
    // Narrower floats are left to numpy, which may round a Python bound to the column's own type
    // before comparing.
    if (kind == 'f') return a.dtype().itemsize() == 8;
    return kind == 'i' || kind == 'u' || kind == 'b';
}

}  // namespace

// Takes the direct scan only for a one-dimensional column with two real-number bounds; dates,
// text, float32 and other shapes go to the numpy comparison at the end. Both routes return
// positions, not a mask.
py::object select_positions(py::handle x, py::handle lb, py::handle ub, bool right) {
    auto np = lib("numpy");
    py::array arr = np.attr("asarray")(x);
    double lo = 0.0, hi = 0.0;
    if (arr.ndim() == 1 && exact_as_f64(arr) && real_bound(lb, lo) && real_bound(ub, hi)) {
        auto values = vexo::bind::F64Array::ensure(arr);
        const double* data = values.data();
        const py::ssize_t n = values.shape(0);
        std::vector<std::int64_t> rows;
        {
            // Without the GIL only the raw pointer and plain numbers may be used; values stays in
            // scope and keeps the buffer alive.
            py::gil_scoped_release release;
            rows = vexo::core::select_rows(data, n, lo, hi, right);
        }
        return vexo::bind::positions(std::move(rows));
    }
    // Anything else is compared by numpy itself, with numpy's own errors.
    auto op = lib("operator");
    py::object lower = op.attr("ge")(arr, lb);
    // The lower bound is closed and the upper one only when right is set: over [1, 2, 3] with
    // bounds 1 and 3, positions 0 and 1 are chosen, and right adds position 2.
    py::object upper = right ? op.attr("le")(arr, ub) : op.attr("lt")(arr, ub);
    // where returns one array per dimension; the first holds the row positions.
    return np.attr("where")(op.attr("and_")(lower, upper))[py::int_(0)];
}

// The number of sliced features on self decides which bounds apply: the first pair for one
// feature, the second pair for two. So x must be the column belonging to that pair, and with two
// features lb1 and ub1 play no part here.
py::object get_index(py::handle self, py::handle x, py::handle lb1, py::handle ub1,
                     py::handle lb2, py::handle ub2, py::handle right) {
    py::object fidx = self.attr("fidx");
    const bool one = py::len(fidx) == 1;
    return select_positions(x, one ? lb1 : lb2, one ? ub1 : ub2, PyObject_IsTrue(right.ptr()) == 1);
}

// Going through numpy's shape function accepts frames and nested lists as well as arrays. Data
// with fewer than two dimensions raises an index error.
py::ssize_t n_columns(py::handle data) {
    py::tuple shape = lib("numpy").attr("shape")(data);
    return py::cast<py::ssize_t>(shape[1]);
}

namespace {

// Column `col` of a two-dimensional numeric data set, as a numpy view.
py::array column_of(py::handle data, py::ssize_t col, const char* argname) {
    py::array arr = vexo::bind::numeric_array(data, argname);
    if (arr.ndim() != 2) {
        vexo::bind::raise_value_error(std::string(argname) + " must be 2-dimensional, got shape " +
                                      vexo::bind::shape_text(arr));
    }
    // Basic slicing makes a view, so its stride is that of the parent matrix and the view holds a
    // reference to the parent's memory.
    return arr[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(col))];
}

}  // namespace

// The values are copied into the vector, so the result outlives the data object and can be read
// without the GIL.
std::vector<double> column_f64(py::handle data, py::ssize_t col, const char* argname) {
    auto values = vexo::bind::F64Array::ensure(column_of(data, col, argname));
    return std::vector<double>(values.data(), values.data() + values.shape(0));
}

namespace {

// Stricter than select_positions: a bound that is None, text or otherwise not a real number raises
// a type error naming the key, with no fallback to numpy. Infinite bounds pass and stand for an
// open side.
double region_bound(py::handle region, const char* key) {
    double out = 0.0;
    py::object v = region[py::str(key)];
    if (!real_bound(v, out)) {
        vexo::bind::raise_type_error(std::string("region bound '") + key +
                                     "' must be a number, got " + vexo::bind::repr(v));
    }
    return out;
}

}  // namespace

namespace {

// Column `col` of a two-dimensional numeric data set, read in place when it is float64.
RegionSelector::Column column_view(py::handle data, py::ssize_t col, const char* argname) {
    py::array column = column_of(data, col, argname);
    RegionSelector::Column out;
    const auto n = static_cast<std::ptrdiff_t>(column.shape(0));
    // The step is counted in doubles, so the byte stride has to be a multiple of 8. One column of
    // a row-major matrix with 3 float64 columns has a stride of 24 bytes, giving a step of 3.
    if (column.dtype().equal(py::dtype::of<double>()) && column.strides(0) % 8 == 0) {
        out.owner = column;
        out.view = {static_cast<const double*>(column.data()), n, column.strides(0) / 8};
    } else {
        // Any other type or layout is converted once to a compact float64 array, hence the step of
        // 1.
        auto values = vexo::bind::F64Array::ensure(column);
        out.view = {values.data(), n, 1};
        // The owner must be stored next to the view, or the converted buffer would be freed on
        // return. Moving the array handle does not move its data, so the pointer taken above stays
        // valid.
        out.owner = std::move(values);
    }
    return out;
}

vexo::core::Interval interval(double lb, double ub, bool right) {
    vexo::core::Interval in;
    in.lb = lb;
    in.ub = ub;
    in.right = right;
    return in;
}

}  // namespace

// Reads each column once so that many regions can share the work. Float64 columns are read in
// place, so the data sets must not change while the selector is in use; the stored maximum would
// no longer match them. A fidx of length 1 means one feature, and any other length is treated as
// two.
RegionSelector::RegionSelector(py::handle fidx, py::handle first_x, py::handle second_x,
                               py::handle reference)
    : one_(py::len(fidx) == 1) {
    const py::ssize_t c0 = py::cast<py::ssize_t>(fidx[py::int_(0)]);
    ref0_ = column_view(reference, c0, "x");
    a0_ = column_view(first_x, c0, "train_x");
    b0_ = column_view(second_x, c0, "test_x");
    {
        py::gil_scoped_release release;
        // The first feature's maximum is the same for each region, so it is found once. The second
        // feature's maximum depends on a region's first interval and is worked out later.
        top0_ = vexo::core::nan_max(ref0_.view);
    }
    if (!one_) {
        const py::ssize_t c1 = py::cast<py::ssize_t>(fidx[py::int_(1)]);
        ref1_ = column_view(reference, c1, "x");
        a1_ = column_view(first_x, c1, "train_x");
        b1_ = column_view(second_x, c1, "test_x");
    }
}

// Closes an upper bound exactly when it equals the largest reference value. With a reference
// column ending at 10, the region 5 to 10 keeps rows at 10, while the region 0 to 5 leaves rows at
// 5 to its neighbour. The equality is exact: a bound one rounding step below the maximum stays
// open and loses that row.
RegionSelector::Intervals RegionSelector::intervals(py::handle region) const {
    Intervals in;
    const double lb1 = region_bound(region, "lb1"), ub1 = region_bound(region, "ub1");
    in.first = interval(lb1, ub1, ub1 == top0_);
    if (!one_) {
        const double lb2 = region_bound(region, "lb2"), ub2 = region_bound(region, "ub2");
        double top2 = 0.0;
        {
            py::gil_scoped_release release;
            // The first interval must be complete before this call, because only reference rows
            // inside it count towards the second feature's maximum.
            top2 = vexo::core::nan_max_within(ref1_.view, ref0_.view, in.first);
        }
        in.second = interval(lb2, ub2, ub2 == top2);
    }
    return in;
}

// Bounds come from Python before the GIL is released and the arrays are built after it is taken
// back. The first member of the result indexes the first data set, the second member the other
// one.
RegionRows RegionSelector::rows(py::handle region) const {
    const Intervals in = intervals(region);
    std::vector<std::int64_t> a, b;
    {
        py::gil_scoped_release release;
        if (one_) {
            a = vexo::core::rows_within(a0_.view, in.first);
            b = vexo::core::rows_within(b0_.view, in.first);
        } else {
            a = vexo::core::rows_within(a0_.view, in.first, &a1_.view, &in.second);
            b = vexo::core::rows_within(b0_.view, in.first, &b1_.view, &in.second);
        }
    }
    RegionRows out;
    out.first = vexo::bind::positions(std::move(a));
    out.second = vexo::bind::positions(std::move(b));
    return out;
}

// Handles all regions through one shared index instead of scanning the columns per region. If the
// index refuses the intervals, each region goes through rows() instead. That fallback iterates
// regions a second time, so it must be a list or similar, not a one-shot generator.
std::vector<RegionRows> RegionSelector::rows_all(py::handle regions) const {
    std::vector<vexo::core::Interval> first, second;
    for (py::handle region : regions) {
        const double lb1 = region_bound(region, "lb1"), ub1 = region_bound(region, "ub1");
        first.push_back(interval(lb1, ub1, ub1 == top0_));
        if (!one_) {
            // The false is provisional: whether the second upper bound is closed is settled below,
            // once the index has the first intervals.
            second.push_back(interval(region_bound(region, "lb2"), region_bound(region, "ub2"), false));
        }
    }
    std::vector<std::vector<std::int64_t>> a, b;
    bool apart = false;
    {
        py::gil_scoped_release release;
        vexo::core::RegionIndex index;
        apart = index.set_first(first, one_);
        if (apart && !one_) {
            // The second upper bound is closed when it is the largest second value among the
            // reference rows of the region's first interval.
            const auto top2 = index.max_within_first(ref0_.view, ref1_.view);
            // This has to precede set_second, which would otherwise be given upper bounds that are
            // all open.
            for (std::size_t r = 0; r < second.size(); ++r) second[r].right = second[r].ub == top2[r];
            apart = index.set_second(second);
        }
        if (apart) {
            a = index.rows(a0_.view, a1_.view);
            b = index.rows(b0_.view, b1_.view);
        }
    }
    std::vector<RegionRows> out;
    if (!apart) {
        // Here rows() derives both intervals again from the dict, including the closed ends, so
        // nothing from the abandoned index is reused.
        for (py::handle region : regions) out.push_back(rows(region));
        return out;
    }
    for (std::size_t r = 0; r < a.size(); ++r) {
        RegionRows rr;
        rr.first = vexo::bind::positions(std::move(a[r]));
        rr.second = vexo::bind::positions(std::move(b[r]));
        out.push_back(std::move(rr));
    }
    return out;
}

// Reports which upper bounds count as closed, one tuple per region with one or two flags. It uses
// the same intervals() as rows(), so a displayed bracket agrees with the rows selected.
py::list RegionSelector::upper_included(py::handle regions) const {
    py::list out;
    for (py::handle region : regions) {
        const Intervals in = intervals(region);
        if (one_) {
            out.append(py::make_tuple(in.first.right));
        } else {
            out.append(py::make_tuple(in.first.right, in.second.right));
        }
    }
    return out;
}

// Convenient for a single region. For several, build one RegionSelector, since each call here
// reads the columns and the maximum anew.
RegionRows region_rows(py::handle region, py::handle fidx, py::handle first_x,
                       py::handle second_x, py::handle reference) {
    return RegionSelector(fidx, first_x, second_x, reference).rows(region);
}

namespace {

// arr[positions] for a plain numeric ndarray of one or two dimensions and positions within its
// rows, copied row by row on every core instead of through numpy's general fancy indexing (the
// region tables take a third of a million-row set this way). Empty when another case applies.
std::optional<py::array> gather_rows(py::handle data, py::handle positions) {
    PyTypeObject* ndarray = py::detail::npy_api::get().PyArray_Type_;
    // The type must be ndarray itself: subclasses such as matrices or masked arrays may index
    // differently and are left to numpy.
    if (Py_TYPE(data.ptr()) != ndarray || Py_TYPE(positions.ptr()) != ndarray) return std::nullopt;
    py::array arr = py::reinterpret_borrow<py::array>(data);
    py::array pos = py::reinterpret_borrow<py::array>(positions);
    const char kind = arr.dtype().kind();
    // Object arrays are excluded because their cells are Python references, and a plain memory
    // copy would duplicate them without raising the reference counts.
    if ((kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b') || arr.ndim() < 1 || arr.ndim() > 2) {
        return std::nullopt;
    }
    if (pos.ndim() != 1 || !pos.dtype().equal(py::dtype::of<std::int64_t>()) ||
        pos.strides(0) != static_cast<py::ssize_t>(sizeof(std::int64_t))) {
        return std::nullopt;
    }
    const auto n = static_cast<std::int64_t>(arr.shape(0));
    const auto m = static_cast<std::ptrdiff_t>(pos.shape(0));
    const auto* rows = static_cast<const std::int64_t*>(pos.data());
    for (std::ptrdiff_t r = 0; r < m; ++r) {
        // A negative position is legal in numpy and counts from the end, so it leads to the
        // fallback, as does one past the last row. Checking before the copy also means the threads
        // never have to report an error.
        if (rows[r] < 0 || rows[r] >= n) return std::nullopt;  // numpy's own rules and errors
    }
    const py::ssize_t cols = arr.ndim() == 2 ? arr.shape(1) : 1;
    const auto item = static_cast<std::size_t>(arr.itemsize());
    // Steps are signed byte counts, since a reversed view has a negative stride.
    const py::ssize_t row_step = arr.strides(0);
    const py::ssize_t col_step = arr.ndim() == 2 ? arr.strides(1) : static_cast<py::ssize_t>(item);
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(m)};
    if (arr.ndim() == 2) shape.push_back(cols);
    py::array out(arr.dtype(), shape);
    const auto* src = static_cast<const char*>(arr.data());
    auto* dst = static_cast<char*>(out.mutable_data());
    // With neighbouring cells a whole row is one copy: 3 float64 columns make 24 bytes. A
    // column-major matrix of 1000 such rows has a column step of 8000 bytes and is copied cell by
    // cell.
    const bool packed = col_step == static_cast<py::ssize_t>(item);
    const std::size_t row_bytes = item * static_cast<std::size_t>(cols);
    {
        py::gil_scoped_release release;
        vexo::core::parallel_for(m, vexo::core::thread_count(m * cols, std::ptrdiff_t{1} << 16),
                                 [&](std::ptrdiff_t a, std::ptrdiff_t b) {
            for (std::ptrdiff_t r = a; r < b; ++r) {
                // Output row r depends on r alone, so separate blocks write separate memory and
                // need no lock.
                const char* from = src + rows[r] * row_step;
                char* to = dst + static_cast<std::size_t>(r) * row_bytes;
                if (packed) {
                    std::memcpy(to, from, row_bytes);
                } else {
                    for (py::ssize_t c = 0; c < cols; ++c) std::memcpy(to + c * item, from + c * col_step, item);
                }
            }
        });
    }
    return out;
}

}  // namespace

// Tries three routes in turn: iloc for pandas objects, which selects by position and not by index
// label, then the parallel copy, then numpy indexing. The last one also covers lists, object
// columns and negative positions.
py::object take_rows(py::handle data, py::handle positions) {
    if (py::hasattr(data, "iloc")) return data.attr("iloc")[positions];
    if (auto rows = gather_rows(data, positions)) return std::move(*rows);
    py::object arr = lib("numpy").attr("asarray")(data);
    return arr[positions];
}

// Numbers from zero: n = 3 gives X0, X1, X2, and n = 0 an empty list.
py::list default_feature_names(py::ssize_t n) {
    py::list names;
    for (py::ssize_t i = 0; i < n; ++i) names.append(py::str("X" + std::to_string(i)));
    return names;
}

// Generated names are remembered under the attribute named by made. If current is that very
// object, the names are generated again, so a refit on data of another width gets the right
// number. Identity matters, not equality: a caller's own list that happens to read X0, X1 is kept.
// The caller therefore has to store the returned list itself, not a copy.
py::list fit_feature_names(py::handle self, py::handle current, py::handle data,
                           const char* made) {
    py::object previous = vexo::bind::attr_or(self, made, py::none());
    if (current.is_none() || (!previous.is_none() && current.is(previous))) {
        py::list names = default_feature_names(n_columns(data));
        self.attr(made) = names;
        return names;
    }
    // A list passes through as the same object; a tuple or another sequence is converted to a new
    // list.
    return py::list(py::reinterpret_borrow<py::object>(current));
}

namespace {

constexpr const char* kDerivedThreshold = "_derived_threshold";

}  // namespace

// A null plural means adding an s: 1 gives "1 feature" and 3 gives "3 features".
std::string counted(std::size_t n, const char* singular, const char* plural) {
    if (n == 1) return "1 " + std::string(singular);
    return std::to_string(n) + " " + (plural ? std::string(plural) : std::string(singular) + "s");
}

// The same object goes under both names, and threshold_derived later checks that they are still
// one object. Storing a copy in either place would break that test.
void store_derived_threshold(py::handle self, py::handle threshold) {
    self.attr("threshold") = threshold;
    self.attr(kDerivedThreshold) = threshold;
}

// Once a caller assigns another threshold object the answer turns false, even if the number is
// equal. A derived threshold of None also counts as not derived.
bool threshold_derived(py::handle self) {
    py::object derived = vexo::bind::attr_or(self, kDerivedThreshold, py::none());
    py::object threshold = self.attr("threshold");
    return !derived.is_none() && threshold.is(derived);
}

// True when all scores that are numbers are equal across all sets together: [0.5, nan] and [0.5]
// qualify, a further 0.7 does not. Non-numeric scores give false.
bool one_value(std::initializer_list<py::handle> score_sets) {
    bool seen = false;
    double first = 0.0;
    for (py::handle scores : score_sets) {
        py::array arr = lib("numpy").attr("asarray")(scores);
        const char kind = arr.dtype().kind();
        if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b') return false;
        auto values = vexo::bind::F64Array::ensure(arr.attr("reshape")(-1));
        const double* v = values.data();
        const py::ssize_t n = values.shape(0);
        for (py::ssize_t i = 0; i < n; ++i) {
            if (std::isnan(v[i])) continue;
            if (!seen) {
                first = v[i];
                seen = true;
            } else if (v[i] != first) {
                return false;
            }
        }
    }
    // Empty or entirely not-a-number input has no value at all, so it gives false as well.
    return seen;
}

// Judging is off only when the threshold was derived and the scores are constant; a threshold set
// by the caller keeps it on. The scores are scanned only if the threshold was derived.
bool judges_slices(py::handle self, std::initializer_list<py::handle> score_sets) {
    return !(threshold_derived(self) && one_value(score_sets));
}

// A slot is a place in fidx, while _level_columns holds the feature positions themselves. A
// missing attribute, None, or slot 1 of a one-feature slicing gives false instead of an error.
bool level_column(py::handle self, std::ptrdiff_t slot) {
    py::object columns = py::getattr(self, "_level_columns", py::none());
    if (columns.is_none()) return false;
    py::object fidx = self.attr("fidx");
    return slot < static_cast<std::ptrdiff_t>(py::len(fidx)) &&
           columns.attr("__contains__")(fidx[py::int_(slot)]).cast<bool>();
}

// Changes the given edges in place and returns the same array; input that cannot be read as
// float64 comes back untouched.
py::array edges_on_values(py::array edges, const std::vector<double>& values) {
    auto flat = vexo::bind::F64Array::ensure(edges);
    if (!flat) return edges;
    // The edges are moved in a copy so that the originals remain for the comparison at the end.
    std::vector<double> moved(flat.data(), flat.data() + flat.shape(0));
    // Rounding is that of the type the edges were computed in: float32 columns round coarser.
    const double eps = edges.dtype().kind() == 'f'
                           ? lib("numpy").attr("finfo")(edges.dtype()).attr("eps").cast<double>()
                           : std::numeric_limits<double>::epsilon();
    {
        py::gil_scoped_release release;
        vexo::core::snap_edges_to_values(values.data(), static_cast<std::ptrdiff_t>(values.size()),
                                         moved, eps);
    }
    py::object scalar = edges.dtype().attr("type");
    for (std::size_t i = 0; i < moved.size(); ++i) {
        // Only edges that really moved are written, so the others keep their exact bits. If flat
        // shares memory with edges this still holds, since each entry is compared before it is
        // overwritten.
        if (moved[i] != flat.data()[i]) edges[py::int_(i)] = scalar(moved[i]);
    }
    return edges;
}

// Puts cuts halfway between whole-number levels so that each level gets its own bin: 0 to 2 gives
// 0, 0.5, 1.5, 2. Equal ends yield just those two edges.
py::array level_edges(double lo, double hi) {
    std::vector<double> edges{lo};
    for (double e = lo + 0.5; e < hi; e += 1.0) edges.push_back(e);
    edges.push_back(hi);
    return vexo::bind::to_numpy<double>(std::move(edges));
}

// Accepts one or two features and otherwise raises. For three names the message lists them all and
// points at the third as the one to remove; names appear as Python reprs, quotes included.
void check_slicing_count(py::handle feature_names, py::handle fidx) {
    const auto n = static_cast<std::size_t>(py::len(fidx));
    if (n == 1 || n == 2) return;
    std::string text = vexo::bind::kAtMostTwoFeatures;
    if (n == 0) vexo::bind::raise_value_error(text + " No slicing feature was given: name one or two.");
    std::vector<std::string> names;
    for (py::handle pos : fidx) {
        names.push_back(py::repr(py::reinterpret_borrow<py::object>(feature_names)[pos]).cast<std::string>());
    }
    std::string all, extra;
    for (std::size_t i = 0; i < n; ++i) {
        all += (i ? ", " : "") + names[i];
        // The first two names are allowed, so the extras begin at index 2, and the comma only from
        // index 3 on.
        if (i >= 2) extra += (i > 2 ? ", " : "") + names[i];
    }
    vexo::bind::raise_value_error(text + " fnames names " + counted(n, "feature") + " (" + all +
                                  "): remove the extra " + (n == 3 ? "feature " : "features ") +
                                  extra + ".");
}

// Column j of values must belong to fidx[j], as that pairing supplies the name in the message.
// Not-a-number cells are skipped, whereas an infinite cell counts as beyond the range.
void check_float32_range(py::handle feature_names, py::handle fidx, py::handle values,
                         const char* set_name) {
    auto m = vexo::bind::F64Array::ensure(values);
    const py::ssize_t n = m.shape(0), k = m.ndim() == 2 ? m.shape(1) : 1;
    const double limit = 3.4028234663852886e38;  // the largest 32-bit float
    for (py::ssize_t j = 0; j < k; ++j) {
        double lo = 0.0, hi = 0.0;
        bool seen = false, beyond = false;
        for (py::ssize_t i = 0; i < n; ++i) {
            const double v = m.data()[i * k + j];
            if (std::isnan(v)) continue;
            lo = seen ? std::min(lo, v) : v;
            hi = seen ? std::max(hi, v) : v;
            seen = true;
            beyond = beyond || std::fabs(v) > limit;
        }
        // The whole column is scanned before raising so that the message can state its full range.
        if (!beyond) continue;
        py::object name = py::reinterpret_borrow<py::object>(feature_names)[
            py::reinterpret_borrow<py::object>(fidx)[py::int_(j)]];
        vexo::bind::raise_value_error(
            "slicing feature " + py::repr(name).cast<std::string>() + " in " + set_name +
            " holds values (from " + py::repr(py::float_(lo)).cast<std::string>() + " to " +
            py::repr(py::float_(hi)).cast<std::string>() +
            ") beyond the 32-bit float range (about 3.4e38) in which the surrogate tree splits: "
            "rescale the feature or slice it with the histogram method");
    }
}

// Divides the scores by a power of two that brings the largest magnitude into 0.5 to 1: a top of 6
// has exponent 3, so the scale is 8 and 6 becomes 0.75. A power of two shifts only the exponent,
// so ordinary values keep all their digits. fit_tree_on_unit_scores multiplies the scale back.
UnitScores unit_scores(py::handle scores) {
    auto flat = vexo::bind::as_f64_flat(scores, "scores");
    const double* s = flat.data();
    const py::ssize_t n = flat.shape(0);
    double top = 0.0;
    // The running top comes first in max, so a not-a-number score fails the comparison and is
    // passed over.
    for (py::ssize_t i = 0; i < n; ++i) top = std::max(top, std::fabs(s[i]));
    UnitScores out;
    int exponent = 0;
    // All-zero, empty or infinite scores keep exponent 0, which means a scale of 1 and unchanged
    // values.
    if (top > 0 && std::isfinite(top)) std::frexp(top, &exponent);
    out.scale = std::ldexp(1.0, exponent);
    std::vector<double> scaled(static_cast<std::size_t>(n));
    for (py::ssize_t i = 0; i < n; ++i) scaled[static_cast<std::size_t>(i)] = std::ldexp(s[i], -exponent);
    out.values = vexo::bind::to_numpy<double>(std::move(scaled));
    return out;
}

namespace {

// The (n, k) columns of `x` as float64, each multiplied by its power of two 2^exponent.
struct UnitColumns {
    // Stored row by row, so column j starts at offset j and advances by k.
    vexo::bind::F64Array values;
    // One entry per column; restore_thresholds needs it to undo the scaling. The sign is opposite
    // to that in unit_scores: here values are multiplied by 2^e, there divided.
    std::vector<int> exponents;
};

UnitColumns unit_columns(py::handle x) {
    auto m = vexo::bind::F64Array::ensure(x);
    if (!m || m.ndim() != 2) {
        vexo::bind::raise_value_error("the slicing columns must form a 2-dimensional numeric matrix");
    }
    const py::ssize_t n = m.shape(0), k = m.shape(1);
    UnitColumns out;
    std::vector<double> scaled(static_cast<std::size_t>(n * k));
    const double* d = m.data();
    for (py::ssize_t j = 0; j < k; ++j) {
        // Starting at d + j with a step of k walks down one column of the row-major matrix, so
        // each column gets its own exponent.
        const int e = vexo::core::unit_exponent(d + j, n, k);
        out.exponents.push_back(e);
        for (py::ssize_t i = 0; i < n; ++i) {
            scaled[static_cast<std::size_t>(i * k + j)] = std::ldexp(d[i * k + j], e);
        }
    }
    out.values = vexo::bind::to_numpy<double>(std::move(scaled), {n, k});
    return out;
}

// The thresholds of a tree fitted on unit columns, put back in the columns' own units.
void restore_thresholds(py::handle fitted, const UnitColumns& columns) {
    auto np = lib("numpy");
    py::object threshold = fitted.attr("threshold");  // a view of the tree's own nodes
    auto feature = vexo::bind::I64Array::ensure(fitted.attr("feature"));
    // A copy is taken because threshold is a live view that is overwritten at the end.
    auto now = vexo::bind::F64Array::ensure(np.attr("array")(threshold));
    const py::ssize_t nodes = std::min(feature.shape(0), now.shape(0));
    std::vector<double> back(now.data(), now.data() + now.shape(0));
    const py::ssize_t n = columns.values.shape(0), k = columns.values.shape(1);
    for (py::ssize_t j = 0; j < k; ++j) {
        // The split nodes on column j; each one's threshold and the double just below it.
        std::vector<py::ssize_t> splits;
        std::vector<double> at;
        for (py::ssize_t i = 0; i < nodes; ++i) {
            // Leaves carry a negative feature number in scikit-learn, so they match no column and
            // their threshold entry is written back as it was.
            if (feature.data()[i] != j) continue;
            const double t = back[static_cast<std::size_t>(i)];
            splits.push_back(i);
            at.push_back(t);
            // Each split adds two probes, so split s owns entries 2s and 2s + 1 here and in the
            // answers. Pushing one or three would misalign them. Collecting them first lets one
            // values_on call serve all splits of the column.
            at.push_back(std::nextafter(t, -std::numeric_limits<double>::infinity()));
        }
        if (splits.empty()) continue;
        const std::vector<bool> on = vexo::core::values_on(columns.values.data() + j, n, k, at);
        const int e = columns.exponents[static_cast<std::size_t>(j)];
        for (std::size_t s = 0; s < splits.size(); ++s) {
            back[static_cast<std::size_t>(splits[s])] =
                vexo::core::threshold_in_units(at[2 * s], e, on[2 * s], on[2 * s + 1]);
        }
    }
    // Assigning through the ellipsis writes into the tree's own memory; rebinding the name would
    // leave its nodes on the scaled thresholds.
    threshold.attr("__setitem__")(py::ellipsis(), vexo::bind::to_numpy<double>(std::move(back)));
}

}  // namespace

// Fits on scaled columns and scores, then undoes both scalings on the fitted nodes: thresholds by
// column, node values by the scale and impurities by its square. With a scale of 8, a node value
// of 0.75 becomes 6 and an impurity of 0.01 becomes 0.64. The steps must follow the fit, which
// builds new nodes.
void fit_tree_on_unit_scores(py::handle tree, py::handle x, py::handle scores) {
    const UnitColumns columns = unit_columns(x);
    const UnitScores unit = unit_scores(scores);
    tree.attr("fit")(columns.values, unit.values);
    py::object fitted = tree.attr("tree_");
    restore_thresholds(fitted, columns);
    if (unit.scale == 1.0) return;
    // Views of the tree's own node arrays: scaled in place.
    auto np = lib("numpy");
    py::object value = fitted.attr("value");
    np.attr("multiply")(value, unit.scale, "out"_a = value);
    py::object impurity = fitted.attr("impurity");  // a variance: twice, so no square overflows
    np.attr("multiply")(impurity, unit.scale, "out"_a = impurity);
    np.attr("multiply")(impurity, unit.scale, "out"_a = impurity);
}

// Labels are classes and have no magnitude to scale, so only the thresholds need to be put back.
void fit_tree_on_unit_columns(py::handle tree, py::handle x, py::handle labels) {
    const UnitColumns columns = unit_columns(x);
    tree.attr("fit")(columns.values, labels);
    restore_thresholds(tree.attr("tree_"), columns);
}

}  // namespace vexo::diag
