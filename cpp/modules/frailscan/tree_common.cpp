#include "tree_common.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/errors.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace vexo::frailscan::tree {

using vexo::bind::lib;

void store_scored_set(py::handle self, py::handle x, py::handle y, py::handle scores) {
    self.attr("x") = x;
    self.attr("y") = y;
    self.attr("scores") = scores;
    py::object names = self.attr("feature_names");
    py::list fixed;
    if (names.is_none()) {
        py::array arr = lib("numpy").attr("asarray")(x);
        if (arr.ndim() != 2) {
            vexo::bind::raise_value_error("x must be 2-dimensional, got shape " +
                                          vexo::bind::shape_text(arr));
        }
        for (py::ssize_t i = 0; i < arr.shape(1); ++i) fixed.append(py::str("X" + std::to_string(i)));
    } else {
        fixed = py::list(names);
    }
    self.attr("feature_names") = fixed;
    if (self.attr("threshold").is_none()) {
        py::object ratio = self.attr("threshold_ratio");
        py::object mean = lib("numpy").attr("mean")(scores);
        self.attr("threshold") = ratio * mean;
    }
}

py::list slicing_positions(py::handle self, py::handle fnames) {
    py::object names = self.attr("feature_names");
    py::list fidx;
    for (py::handle name : fnames) {
        py::object pos = names.attr("index")(name);
        if (!fidx.contains(pos)) fidx.append(pos);
    }
    return fidx;
}

py::array slicing_matrix(py::handle x, const py::list& fidx, int k) {
    py::array arr = vexo::bind::numeric_array(x, "x");
    if (arr.ndim() != 2) {
        vexo::bind::raise_value_error("x must be 2-dimensional, got shape " +
                                      vexo::bind::shape_text(arr));
    }
    py::list cols;
    for (int i = 0; i < k; ++i) cols.append(fidx[i]);
    py::object sub = arr[py::make_tuple(py::slice(py::none(), py::none(), py::none()), cols)];
    return vexo::bind::F64Array::ensure(sub);
}

bool classifier_surrogate(py::handle self, py::handle scores) {
    if (!self.attr("score_config").is_none()) return false;
    py::object est = self.attr("estimator");
    py::object mod = lib("sklearn.base");
    if (mod.attr("is_regressor")(est).cast<bool>()) return false;
    if (!mod.attr("is_classifier")(est).cast<bool>()) return false;
    auto s = vexo::bind::as_f64_flat(scores, "scores");
    bool zero = false, one = false;
    for (py::ssize_t i = 0; i < s.shape(0); ++i) {
        const double v = s.data()[i];
        if (v == 0.0) {
            zero = true;
        } else if (v == 1.0) {
            one = true;
        } else {
            return false;
        }
    }
    return zero && one;
}

std::vector<Range> column_ranges(const py::array& matrix) {
    auto m = vexo::bind::F64Array::ensure(matrix);
    const py::ssize_t n = m.shape(0), k = m.shape(1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Range> out(static_cast<std::size_t>(k), Range{nan, nan});
    const double* d = m.data();
    for (py::ssize_t j = 0; j < k; ++j) {
        for (py::ssize_t i = 0; i < n; ++i) {
            const double v = d[i * k + j];
            if (std::isnan(v)) continue;
            if (!(v >= out[j].min)) out[j].min = v;
            if (!(v <= out[j].max)) out[j].max = v;
        }
    }
    return out;
}

namespace {

// The larger of a rule's lower bound and the column's minimum (the rule's bound on a tie), and
// the smaller of its upper bound and the column's maximum.
void clip_into(py::dict& region, const char* lb_key, const char* ub_key, py::handle bounds,
               const Range& r) {
    const double lb = bounds["lb"].cast<double>();
    const double ub = bounds["ub"].cast<double>();
    region[lb_key] = py::float_(lb >= r.min ? lb : r.min);
    region[ub_key] = py::float_(ub <= r.max ? ub : r.max);
}

}  // namespace

py::dict clipped_region(py::handle splits, const std::vector<Range>& ranges) {
    py::dict region;
    py::dict s = py::reinterpret_borrow<py::dict>(splits);
    if (ranges.size() == 1) {
        region["lb1"] = py::float_(ranges[0].min);
        region["ub1"] = py::float_(ranges[0].max);
        if (s.contains("f0")) clip_into(region, "lb1", "ub1", s["f0"], ranges[0]);
        return region;
    }
    region["lb1"] = py::float_(ranges[0].min);
    region["lb2"] = py::float_(ranges[1].min);
    region["ub1"] = py::float_(ranges[0].max);
    region["ub2"] = py::float_(ranges[1].max);
    if (s.contains("f0")) clip_into(region, "lb1", "ub1", s["f0"], ranges[0]);
    if (s.contains("f1")) clip_into(region, "lb2", "ub2", s["f1"], ranges[1]);
    return region;
}

py::list weak_regions(py::handle self, const py::list& rule_list, const std::vector<Range>& ranges,
                      bool test_support) {
    const double sign = self.attr("_sign").cast<double>();
    const double threshold = self.attr("threshold").cast<double>();
    const double support = test_support ? self.attr("min_support").cast<double>() : 0.0;
    py::list regions;
    for (py::handle rule : rule_list) {
        const double value = rule["values"].cast<double>();
        // NaN (a cell without rows) is never weak: every comparison with it is false.
        if (!(sign * value <= sign * threshold)) continue;
        if (test_support && !(support <= rule["counts"].cast<double>())) continue;
        regions.append(clipped_region(rule["splits"], ranges));
    }
    return regions;
}

namespace {

py::object squared_error() {
    return py::cpp_function(
        [](py::object label, py::object pred) {
            py::object np = lib("numpy");
            return (np.attr("ravel")(label) - np.attr("ravel")(pred)).attr("__pow__")(2);
        },
        py::arg("label"), py::arg("pred"));
}

py::object correctness() {
    return py::cpp_function(
        [](py::object label, py::object pred) {
            py::object np = lib("numpy");
            py::object eq = np.attr("equal")(np.attr("ravel")(label), np.attr("ravel")(pred));
            return eq.attr("astype")(py::module_::import("builtins").attr("int"));
        },
        py::arg("label"), py::arg("pred"));
}

}  // namespace

void init_base(py::handle self, py::object estimator, py::object feature_names,
               py::object threshold_ratio, py::object threshold, py::object min_support,
               py::object n_bins, py::object score_config) {
    self.attr("estimator") = estimator;
    self.attr("feature_names") = feature_names;
    self.attr("threshold") = threshold;
    self.attr("min_support") = min_support;
    self.attr("n_bins") = n_bins;
    self.attr("score_config") = score_config;
    py::object mod = lib("sklearn.base");
    if (!score_config.is_none()) {
        self.attr("score_name") = score_config["score_name"];
        self.attr("_sign") = py::int_(py::bool_(score_config["greater_is_better"]) ? 1 : -1);
        self.attr("scoring") = score_config["score_func"];
    } else if (mod.attr("is_regressor")(estimator).cast<bool>()) {
        self.attr("score_name") = "MSE";
        self.attr("_sign") = py::int_(-1);
        self.attr("scoring") = squared_error();
    } else if (mod.attr("is_classifier")(estimator).cast<bool>()) {
        self.attr("score_name") = "ACC";
        self.attr("_sign") = py::int_(1);
        self.attr("scoring") = correctness();
    }
    py::object sign = self.attr("_sign");
    if (sign > py::int_(0) && threshold_ratio > py::int_(0)) {
        self.attr("threshold_ratio") = py::float_(1.0) / threshold_ratio;
    } else {
        self.attr("threshold_ratio") = threshold_ratio;
    }
}

}  // namespace vexo::frailscan::tree
