// BaseVxLinear: the feature description `meta_info` and the one-hot encoding of categorical
// features that turns a raw matrix (one column of codes per categorical feature) into the design
// matrix the scikit-learn model sees.
#include "glm.hpp"
#include "docs.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/core/onehot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace vexo::bind;

namespace vexo::glm {

// Builds the class by calling Python's `type`, as a class statement would. `__module__` and
// `__qualname__` are set by hand because pickle finds a class by these two names; the caller must
// also store the class in the module under `name`.
py::object make_class(const char* name, py::tuple bases, py::object doc) {
    py::dict ns;
    ns["__module__"] = kModule;
    ns["__qualname__"] = name;
    ns["__doc__"] = doc;
    return lib("builtins").attr("type")(name, bases, ns);
}

// Returns a two-dimensional array or raises. A frame is two-dimensional already, so its values are
// returned without the dimension check, and its column names are lost here; a caller that needs
// them must read them first.
py::object raw_matrix(py::handle X, const char* argname) {
    py::object pd_frame = lib("pandas").attr("DataFrame");
    if (py::isinstance(X, pd_frame)) return X.attr("values");
    // Must come before `asarray`, which does not densify a scipy sparse matrix but wraps it as a
    // single object, and the user would then get a misleading message about dimensions.
    if (lib("scipy.sparse").attr("issparse")(X).cast<bool>()) {
        raise_type_error(
            "Sparse data was passed for " + std::string(argname) +
            ", but dense data is required. Use '.toarray()' to convert to a dense numpy array.");
    }
    py::array arr = lib("numpy").attr("asarray")(X);
    if (arr.ndim() != 2) {
        std::string text = "Expected 2D array, got " + std::to_string(arr.ndim()) +
                           "D array instead for " + argname + ".";
        // The reshape advice fits only inputs with too few dimensions; a 3D array gets the plain
        // message.
        if (arr.ndim() < 2) {
            text += " Reshape your data either using array.reshape(-1, 1) if your data has a "
                    "single feature or array.reshape(1, -1) if it contains a single sample.";
        }
        raise_value_error(text);
    }
    return std::move(arr);
}

namespace {

std::string class_name(py::handle self) {
    // Takes the runtime type, so an error raised for a subclass carries the subclass's name.
    return py::type::of(self).attr("__name__").cast<std::string>();
}

// The entries of meta_info as (name, type), refusing what cannot describe the columns.
std::vector<std::pair<py::object, py::object>> meta_entries(py::handle meta) {
    if (!py::hasattr(meta, "items")) {
        raise_type_error("meta_info must be a mapping from feature name to a record with a "
                         "\"type\", got " + vexo::bind::repr(meta));
    }
    std::vector<std::pair<py::object, py::object>> entries;
    for (py::handle item : meta.attr("items")()) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
        py::object record = kv[1];
        // Tests for the methods rather than for a dict, so other mapping types are accepted as
        // records.
        if (!py::hasattr(record, "__getitem__") ||
            !record.attr("__contains__")("type").cast<bool>()) {
            raise_value_error("meta_info entry " + vexo::bind::repr(kv[0]) + " has no \"type\": " +
                              vexo::bind::repr(record));
        }
        entries.emplace_back(kv[0], record["type"]);
    }
    // The features fill the first columns in meta_info order only when the target comes last;
    // anywhere else every later feature would be read from its neighbour's column.
    for (std::size_t p = 0; p + 1 < entries.size(); ++p) {
        if (is_text(entries[p].second, "target")) {
            raise_value_error("meta_info: the \"target\" entry " +
                              vexo::bind::repr(entries[p].first) +
                              " must be the last entry, found at position " + std::to_string(p) +
                              " of " + std::to_string(entries.size()));
        }
    }
    return entries;
}

Feature make_feature(py::object name, py::object type, py::ssize_t column) {
    // Any type text other than "categorical" is treated as a plain numeric column.
    const bool categorical = is_text(type, "categorical");
    return Feature{std::move(name), std::move(type), column, categorical};
}

// Refuses a matrix that lacks feature columns, in scikit-learn's wording; columns after the
// features (a target column) are allowed when meta_info names them, not otherwise.
void check_width(py::handle self, py::handle X, std::size_t n_features, bool exact,
                 const char* argname = "X") {
    const auto width = static_cast<std::size_t>(X.attr("shape")[py::int_(1)].cast<py::ssize_t>());
    // Too few columns are refused in both modes. For 3 features a matrix of 4 columns passes when
    // `exact` is false and fails when it is true.
    if (width < n_features || (exact && width != n_features)) {
        raise_value_error(std::string(argname) + " has " + std::to_string(width) +
                          " features, but " + class_name(self) + " is expecting " +
                          std::to_string(n_features) + " features as input.");
    }
}

}  // namespace

// Lists the features with their column positions, leaving out the target. With `meta_info` the
// layout comes from there; without it, from the `new_meta` that `prepare` leaves, so `prepare`
// must have run in that case.
std::vector<Feature> feature_layout(py::handle self) {
    std::vector<Feature> features;
    py::object meta = self.attr("meta_info");
    if (!meta.is_none()) {
        py::ssize_t p = 0;
        for (auto& [name, type] : meta_entries(meta)) {
            if (!is_text(type, "target")) features.push_back(make_feature(name, type, p));
            ++p;
        }
        return features;
    }
    py::ssize_t p = 0;
    // `new_meta` is a dict filled in column order, and dicts keep insertion order, so counting its
    // entries gives back the column positions.
    for (auto item : self.attr("new_meta").attr("items")()) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
        features.push_back(make_feature(kv[0], py::object(kv[1])["type"], p++));
    }
    return features;
}

// Learns the encoding from `x_in`: it fits one encoder per categorical feature and records, for
// each design column, its name and the group it belongs to. `get_processed_data` and
// `coefficients_of` rely on these records.
void prepare(py::handle self, py::handle x_in) {
    py::object names_from;  // a frame's column names name the features when meta_info is None
    // Read before `raw_matrix`, which drops the labels. The handle stays null for other inputs,
    // and the naming below tests for that.
    if (py::isinstance(x_in, lib("pandas").attr("DataFrame"))) names_from = x_in.attr("columns");
    py::object x = raw_matrix(x_in, "x");
    py::object meta = self.attr("meta_info");

    std::vector<std::pair<py::object, py::object>> entries;
    if (meta.is_none()) {
        // No description: every column is a continuous feature, named as the data set arrays are.
        const auto width = x.attr("shape")[py::int_(1)].cast<py::ssize_t>();
        for (py::ssize_t j = 0; j < width; ++j) {
            // Column labels are turned into text, so a frame with the integer label 0 gives a
            // feature named "0".
            py::object name = names_from ? py::object(py::str(names_from[py::int_(j)]))
                                         : py::object(py::str("X" + std::to_string(j)));
            entries.emplace_back(name, py::str("continuous"));
        }
    } else {
        entries = meta_entries(meta);
    }

    py::list feature_names;
    for (auto& [name, type] : entries) {
        if (!is_text(type, "target")) feature_names.append(name);
    }
    self.attr("feature_names") = feature_names;
    // The target does not count as a needed column: four entries ending in the target require
    // three columns, and wider matrices are allowed.
    check_width(self, x, entries.empty() || !is_text(entries.back().second, "target")
                             ? entries.size() : entries.size() - 1, false);

    py::object one_hot = lib("sklearn.preprocessing").attr("OneHotEncoder");
    py::dict new_meta;
    py::list new_feature_names, feature_hier;
    py::ssize_t p = 0;
    for (auto& [name, type] : entries) {
        const py::ssize_t column = p++;
        if (is_text(type, "target")) continue;
        if (is_text(type, "categorical")) {
            // With `drop` set to "first" the encoder gives no column for category 0. Names are
            // still made for every category, and `categorical_block` puts a zero column in the
            // gap: three categories give three names, two encoded columns and one of zeros.
            py::object encoder = one_hot("drop"_a = "first");
            // Indexing with a one-element tuple keeps the column two-dimensional, as the encoder
            // requires.
            encoder.attr("fit")(x[py::make_tuple(all_rows(),
                                                 py::make_tuple(column))]);
            // `tolist` turns numpy scalars into plain Python values, which the type tests in
            // `numeric_categories` depend on.
            py::list categories = encoder.attr("categories_")[py::int_(0)].attr("tolist")();
            py::list names;
            for (std::size_t k = 0; k < categories.size(); ++k) {
                // The suffix is the position of the category, not its value: categories 10 and 20
                // of feature f are named f_0 and f_1.
                names.append(py::str(name) + py::str("_") + py::str(std::to_string(k)));
                new_feature_names.append(names[k]);
                feature_hier.append(name);
            }
            py::dict record;
            record["type"] = type;
            record["categories_"] = categories;
            record["feature_names"] = names;
            record["encoder"] = encoder;
            new_meta[name] = record;
        } else {
            py::dict record;
            record["type"] = type;
            py::list own_name;
            own_name.append(name);
            record["feature_names"] = own_name;
            new_meta[name] = record;
            new_feature_names.append(name);
            // Non-categorical columns share the one group "Numeric", while the columns of a
            // categorical feature are grouped under the feature's name.
            feature_hier.append("Numeric");
        }
    }
    // Set only after every encoder has been fitted, because `get_processed_data` takes the
    // presence of `new_meta` as the sign that the encoding is learned.
    self.attr("new_meta") = new_meta;
    self.attr("new_feature_names") = new_feature_names;
    self.attr("coefficient_hier") = feature_hier;
}

namespace {

// The categories of a record as doubles, when comparing doubles decides membership exactly as
// the encoder does: numbers only, no NaN, each exactly representable.
bool numeric_categories(py::handle record, std::vector<double>& out) {
    out.clear();
    for (py::handle c : py::object(record["categories_"])) {
        // Text and other objects end the test here. The contents of `out` count only when the
        // function returns true, as it may be partly filled by then.
        if (!PyLong_Check(c.ptr()) && !PyFloat_Check(c.ptr())) return false;
        const double v = PyFloat_AsDouble(c.ptr());
        // -1.0 is both a valid value and the error signal, so the error state decides. An integer
        // too large for a double raises OverflowError, which is cleared because the encoder can
        // still handle such a category.
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        // From 2^53 on, neighbouring integers can share one double: 9007199254740993 would become
        // 9007199254740992 and match the wrong category. Infinities are turned away by the same
        // test.
        if (std::isnan(v) || std::fabs(v) >= 9007199254740992.0) return false;  // 2^53
        out.push_back(v);
    }
    return std::is_sorted(out.begin(), out.end());
}

// The design matrix of `features` written by the core kernel, for numeric matrices whose
// categorical features all have numeric categories; None where the encoder itself must run
// (other values, or a value it has not seen, so that its own error is raised).
py::object fast_design(py::handle self, const std::vector<Feature>& features, py::handle X) {
    // Numbers that float64 holds as numpy's own conversion would (no long double).
    py::object dtype = X.attr("dtype");
    const std::string kind = dtype.attr("kind").cast<std::string>();
    // Accepts floats, signed and unsigned integers and booleans. An object array, such as the
    // values of a frame that mixes text and numbers, goes to the encoder.
    if (kind != "f" && kind != "i" && kind != "u" && kind != "b") return py::none();
    if (dtype.attr("itemsize").cast<int>() > 8) return py::none();
    py::object new_meta = self.attr("new_meta");
    std::vector<vexo::core::DesignBlock> blocks;
    for (const Feature& f : features) {
        vexo::core::DesignBlock block{f.column, f.categorical, {}};
        if (f.categorical) {
            // `meta_info` may have changed since the encoding was learned. Returning None leaves
            // it to the slower path to raise the error.
            if (!new_meta.attr("__contains__")(f.name).cast<bool>()) return py::none();
            py::object record = new_meta[f.name];
            if (!record.attr("__contains__")("encoder").cast<bool>() ||
                !numeric_categories(record, block.categories)) {
                return py::none();
            }
        }
        blocks.push_back(std::move(block));
    }
    F64Array raw = F64Array::ensure(X);
    const py::ssize_t n_rows = raw.shape(0), raw_width = raw.shape(1);
    const py::ssize_t width = vexo::core::design_width(blocks);
    py::array_t<double> out({n_rows, width});
    std::ptrdiff_t unknown;
    {
        const double* in = raw.data();
        double* dst = out.mutable_data();
        // The array pointers are taken before the lock is released and the blocks hold plain C++
        // data, so the kernel runs without touching Python objects.
        py::gil_scoped_release release;
        unknown = vexo::core::encode_design(in, n_rows, raw_width, blocks, dst);
    }
    // A non-negative result means the kernel met a value outside the categories; the matrix
    // written so far is dropped.
    if (unknown >= 0) return py::none();
    return std::move(out);
}

}  // namespace

// Gives the design columns of one categorical feature, one per category. It tries the kernel first
// and falls back to the fitted encoder, which also raises the error for unknown values.
py::object categorical_block(py::handle self, const Feature& f, py::handle x) {
    py::object fast = fast_design(self, {f}, x);
    if (!fast.is_none()) return fast;
    py::object np = lib("numpy");
    py::object record = self.attr("new_meta")[f.name];
    if (!record.attr("__contains__")("encoder").cast<bool>()) {
        raise_value_error("Feature " + vexo::bind::repr(f.name) +
                          " is categorical in meta_info but was encoded as " +
                          vexo::bind::repr(record["type"]) +
                          "; meta_info must not change after the encoding is learned.");
    }
    py::object column = x[py::make_tuple(all_rows(),
                                         py::make_tuple(f.column))];
    py::object encoded = record["encoder"].attr("transform")(column);
    // The encoder returns a sparse matrix by default, and `hstack` below needs a dense one; a
    // result that is already dense has no `toarray`.
    if (py::hasattr(encoded, "toarray")) encoded = encoded.attr("toarray")();
    // Restores the column of the dropped first category. With three categories, a row of the first
    // becomes 0, 0, 0 and a row of the second 0, 1, 0.
    py::object zeros = np.attr("zeros")(py::make_tuple(encoded.attr("shape")[py::int_(0)], 1));
    return np.attr("hstack")(py::make_tuple(zeros, encoded));
}

py::object get_processed_data(py::handle self, py::handle X_in) {
    // The encoding is learned from the first matrix seen and reused afterwards, so later data gets
    // the same columns. `X_in` is passed on unconverted so that a frame's column names are still
    // there.
    if (!py::hasattr(self, "new_meta")) prepare(self, X_in);
    py::object X = raw_matrix(X_in, "X");
    const bool described = !self.attr("meta_info").is_none();
    std::vector<Feature> features = feature_layout(self);
    // Only a `meta_info` can explain extra columns, such as a target, so without one the width
    // must match exactly.
    check_width(self, X, features.size(), !described);
    // Caught here because `hstack` on an empty list would fail with a message about arrays to
    // concatenate.
    if (features.empty()) {
        raise_value_error("Found array with 0 feature(s) (shape=" +
                          py::str(X.attr("shape")).cast<std::string>() +
                          ") while a minimum of 1 is required.");
    }
    // The kernel writes the matrix in one pass; np.hstack of the blocks gives the same float64
    // matrix whenever a one-hot block is present. Matrices of plain columns keep their dtype.
    const bool any_categorical = std::any_of(features.begin(), features.end(),
                                             [](const Feature& f) { return f.categorical; });
    if (any_categorical) {
        py::object fast = fast_design(self, features, X);
        if (!fast.is_none()) return fast;
    }
    py::list blocks;
    // Blocks are appended in feature order, the order in which `prepare` listed the column names
    // and groups, so the design columns line up with both.
    for (const Feature& f : features) {
        if (f.categorical) {
            blocks.append(categorical_block(self, f, X));
        } else {
            // The column must stay two-dimensional: `hstack` would join one-dimensional arrays end
            // to end instead of side by side.
            blocks.append(X[py::make_tuple(all_rows(),
                                           py::make_tuple(f.column))]);
        }
    }
    return lib("numpy").attr("hstack")(blocks);
}

// Selects the entries of `coef_show` whose design column belongs to `group`: for groups a, a,
// Numeric and the group a, positions 0 and 1 are returned. `coef_show` must already be set and be
// in design column order.
py::object coefficients_of(py::handle self, py::handle group) {
    py::object np = lib("numpy");
    // The object dtype keeps each name as it is; numpy would otherwise turn integer names into
    // text beside "Numeric", and comparing with the integer would then find nothing.
    py::object hier = np.attr("array")(self.attr("coefficient_hier"), "dtype"_a = "object");
    py::object positions = np.attr("where")(hier.attr("__eq__")(group))[py::int_(0)];
    return self.attr("coef_show")[positions];
}

// Averages the whole matrix at once where numpy can, and goes column by column only after a
// TypeError. Columns 1, 3 and "a", "b" give the means 2 and NaN.
py::object column_means(py::handle x) {
    py::object np = lib("numpy");
    try {
        return np.attr("mean")(x, "axis"_a = 0);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    // Text columns (categories given as labels) have no mean; only continuous columns are
    // centred by it.
    const auto width = x.attr("shape")[py::int_(1)].cast<py::ssize_t>();
    std::vector<double> means(static_cast<std::size_t>(width));
    for (py::ssize_t j = 0; j < width; ++j) {
        py::object column = x[py::make_tuple(all_rows(), j)];
        try {
            // The conversion lets a numeric column of an object array still get its mean, although
            // a text column beside it made the joint call fail.
            means[j] = np.attr("mean")(column.attr("astype")(np.attr("float64"))).cast<double>();
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
            // NaN holds the place of a column without a mean, so index j still refers to column j.
            means[j] = std::numeric_limits<double>::quiet_NaN();
        }
    }
    return py::array_t<double>(static_cast<py::ssize_t>(means.size()), means.data());
}

void require_fitted(py::handle self) {
    // Raises scikit-learn's NotFittedError as long as the object has no `coef_`.
    lib("sklearn.utils.validation").attr("check_is_fitted")(self, py::make_tuple("coef_"));
}

void check_fitted_width(py::handle self, py::handle X_in, const char* argname) {
    // Exact width is required here even with a `meta_info`, so a matrix that still carries its
    // target column is refused. `argname` makes the message name the caller's own argument.
    check_width(self, raw_matrix(X_in, argname), feature_layout(self).size(), true, argname);
}

void register_base_vx_linear(py::module_& m) {
    // `BaseEstimator` is looked up in the module, so it must be stored there before this function
    // runs.
    py::object cls = make_class("BaseVxLinear", py::make_tuple(m.attr("BaseEstimator")),
                                py::str(docs::base_vx_linear_class));
    add_signed_method(cls, "__init__", {param("meta_info", py::none())},
                      [](py::object self, const py::dict& a) {
                          // Stored unchanged and unchecked, since scikit-learn's clone expects a
                          // constructor to keep its parameters as given; the entries are checked
                          // when they are first read.
                          self.attr("meta_info") = a["meta_info"];
                          return py::object(py::none());
                      });
    add_signed_method(cls, "prepare", {param("x")}, [](py::object self, const py::dict& a) {
        prepare(self, a["x"]);
        return py::object(py::none());
    }, docs::base_vx_linear_prepare);
    add_signed_method(cls, "get_processed_data", {param("X")},
                      [](py::object self, const py::dict& a) {
                          return get_processed_data(self, a["X"]);
                      }, docs::base_vx_linear_get_processed_data);
    // The encoding reads dense columns by position: sparse input is not taken.
    add_signed_method(cls, "__sklearn_tags__", {}, [cls](py::object self, const py::dict&) {
        // `super` gets the class explicitly, as there is no class body to supply it. Using `cls`
        // rather than the type of `self` matters: in a subclass the latter would find this same
        // method again and recurse without end.
        py::object tags = lib("builtins").attr("super")(cls, self).attr("__sklearn_tags__")();
        tags.attr("input_tags").attr("sparse") = false;
        return tags;
    });
    // scikit-learn's clone keeps a front's reading of the strengths along with the parameters.
    add_signed_method(cls, "__sklearn_clone__", {}, [](py::object self, const py::dict&) {
        // This step carries over the constructor parameters only, so the markers, which are
        // ordinary attributes, have to be copied by hand.
        py::object copy = lib("sklearn.base").attr("_clone_parametrized")(self);
        for (const char* name : {kAlphaPerRow, kExactSolver, kExactElasticNet}) {
            if (has_marker(self, name)) py::setattr(copy, name, py::bool_(true));
        }
        return copy;
    });
    define_cate_mean(cls);
    define_explanations(cls);
    m.attr("BaseVxLinear") = cls;
}

}  // namespace vexo::glm
