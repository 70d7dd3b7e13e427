// numpy buffers at the boundary: every array that C++ reads goes through these checks, and
// every array handed back to Python is made by `to_numpy` (one owner, no mixed allocators).
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/bind/errors.hpp"

#include <cstdint>
#include <sstream>
#include <utility>
#include <vector>

namespace vexo::bind {

using F64Array = py::array_t<double, py::array::c_style | py::array::forcecast>;
using I64Array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

inline std::string shape_text(const py::array& a) {
    std::ostringstream out;
    out << "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) out << (i ? ", " : "") << a.shape(i);
    out << (a.ndim() == 1 ? ",)" : ")");
    return out.str();
}

namespace detail {

// A pandas object (frame, series or array) whose columns are all numeric and at least one of
// them of a nullable extension type (Int64, Float64, boolean, ...): numpy reads those as objects.
inline bool nullable_numbers(py::handle obj) {
    if (!py::hasattr(obj, "to_numpy") || !py::hasattr(obj, "isna")) return false;
    py::object types = lib("pandas.api.types");
    py::object extension = types.attr("is_extension_array_dtype");
    py::object numeric = types.attr("is_numeric_dtype");
    py::list dtypes;
    if (py::hasattr(obj, "dtypes") && py::hasattr(obj, "columns")) {
        dtypes = py::list(obj.attr("dtypes"));
    } else if (py::hasattr(obj, "dtype")) {
        dtypes.append(obj.attr("dtype"));
    } else {
        return false;
    }
    bool any_extension = false;
    for (py::handle dt : dtypes) {
        // Categorical and the like are not numbers, whatever their categories hold.
        if (!py::bool_(numeric(dt))) return false;
        any_extension = any_extension || py::bool_(extension(dt));
    }
    return any_extension;
}

}  // namespace detail

// np.asarray(obj), except that pandas' nullable numeric columns are read as numbers: float64 with
// NaN for each missing value (pd.NA) when any is missing, else their own numpy type.
inline py::object as_numbers(py::handle obj) {
    auto np = lib("numpy");
    if (!detail::nullable_numbers(obj)) return np.attr("asarray")(obj);
    py::object missing = np.attr("asarray")(obj.attr("isna")());
    if (py::bool_(missing.attr("any")())) {
        return obj.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = np.attr("nan"));
    }
    py::list kinds;
    py::object dtypes = py::hasattr(obj, "columns") ? py::list(obj.attr("dtypes"))
                                                    : py::list(py::make_tuple(obj.attr("dtype")));
    for (py::handle dt : dtypes) kinds.append(py::getattr(dt, "numpy_dtype", np.attr("dtype")("float64")));
    return obj.attr("to_numpy")("dtype"_a = np.attr("result_type")(*kinds));
}

// np.asarray(obj), refusing object, text and other non-numeric dtypes with a TypeError that
// names the argument.
inline py::array numeric_array(py::handle obj, const char* argname) {
    py::array arr = as_numbers(obj);
    const char kind = arr.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b') {
        raise_type_error(std::string(argname) + " must be a numeric array, got dtype " +
                         py::str(arr.dtype()).cast<std::string>());
    }
    return arr;
}

// A contiguous float64 copy or view of `obj` with exactly `ndim` dimensions.
inline F64Array as_f64(py::handle obj, const char* argname, int ndim) {
    py::array arr = numeric_array(obj, argname);
    if (arr.ndim() != ndim) {
        raise_value_error(std::string(argname) + " must be " + std::to_string(ndim) +
                          "-dimensional, got shape " + shape_text(arr));
    }
    return F64Array::ensure(arr);
}

// A contiguous float64 vector of `obj` flattened (np.ravel), as the scores and targets are.
inline F64Array as_f64_flat(py::handle obj, const char* argname) {
    py::array arr = numeric_array(obj, argname);
    F64Array flat = F64Array::ensure(arr.attr("reshape")(-1));
    return flat;
}

// Checks that a vector has `n` entries.
inline void require_length(const py::array& a, py::ssize_t n, const char* argname,
                           const char* what) {
    if (a.ndim() < 1 || a.shape(0) != n) {
        raise_value_error(std::string(argname) + " must have " + std::to_string(n) + " " + what +
                          ", got shape " + shape_text(a));
    }
}

// Hands a vector over to numpy without a copy: the buffer lives until the array dies.
template <class T>
py::array_t<T> to_numpy(std::vector<T>&& values) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule free_when_done(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>({static_cast<py::ssize_t>(owned->size())}, {sizeof(T)}, owned->data(),
                          free_when_done);
}

// A numpy array (C order) of the given shape from a flat row-major vector.
template <class T>
py::array_t<T> to_numpy(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule free_when_done(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t step = sizeof(T);
    for (std::size_t i = shape.size(); i-- > 0;) {
        strides[i] = step;
        step *= shape[i];
    }
    return py::array_t<T>(shape, strides, owned->data(), free_when_done);
}

// Positions as numpy's own integer type (what np.where gives).
inline py::array positions(std::vector<std::int64_t>&& rows) {
    return to_numpy<std::int64_t>(std::move(rows)).attr("astype")(
        lib("numpy").attr("intp"), "copy"_a = false);
}

}  // namespace vexo::bind
