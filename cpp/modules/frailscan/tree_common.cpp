/*
 * Turns the leaf rules of a fitted tree into clipped weak regions, and prepares the matrix and
 * score checks that come before the fit. Rule key "f0" refers to column 0 of the slicing matrix,
 * "f1" to column 1, whatever features of x those columns came from. The recount has to run before
 * the weak test, because it rewrites counts and values inside the rule dicts and hands back the
 * earlier leaf counts, which the weak test pairs with the rules by position. Both need ranges
 * taken from the same matrix, since an upper bound is closed only where it equals the column
 * maximum exactly.
 */
#include "tree_common.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/errors.hpp"
#include "vexo/bind/estimators.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace vexo::frailscan::tree {

using vexo::bind::lib;

py::object module_name(const char* name) {
    return lib("vexo.diagnoser.frailscan").attr(name);
}

// The three attributes are set before the helpers run, so a helper that reads self finds this set
// and not that of an earlier fit.
void store_scored_set(py::handle self, py::handle x, py::handle y, py::handle scores) {
    self.attr("x") = x;
    self.attr("y") = y;
    self.attr("scores") = scores;
    fit_feature_names(self, x);
    derive_threshold(self, scores);
}

py::array slicing_matrix(py::handle x, const py::list& fidx, int k) {
    py::array arr = vexo::bind::numeric_array(x, "x");
    if (arr.ndim() != 2) {
        vexo::bind::raise_value_error("x must be 2-dimensional, got shape " +
                                      vexo::bind::shape_text(arr));
    }
    py::list cols;
    // Indexing with a list keeps the result two-dimensional even for k = 1, which the (n, k)
    // readers of the matrix rely on. fidx must hold at least k entries.
    for (int i = 0; i < k; ++i) cols.append(fidx[i]);
    py::object sub = arr[py::make_tuple(py::slice(py::none(), py::none(), py::none()), cols)];
    return vexo::bind::F64Array::ensure(sub);
}

// The estimator checks come first, so scores are converted and scanned only for a classifier
// without a configured score.
bool classifier_surrogate(py::handle self, py::handle scores) {
    if (!self.attr("score_config").is_none()) return false;
    py::object est = self.attr("estimator");
    py::object mod = lib("sklearn.base");
    if (vexo::bind::is_regressor(mod.attr("is_regressor"), est)) return false;
    if (!vexo::bind::is_classifier(mod.attr("is_classifier"), est)) return false;
    auto s = vexo::bind::as_f64_flat(scores, "scores");
    bool zero = false, one = false;
    for (py::ssize_t i = 0; i < s.shape(0); ++i) {
        const double v = s.data()[i];
        if (v == 0.0) {
            zero = true;
        } else if (v == 1.0) {
            one = true;
        } else {
            // NaN ends up here too, as it equals neither label.
            return false;
        }
    }
    // Both labels must occur: scores 1, 1, 1 give false, while 1, 0, 1 give true.
    return zero && one;
}

std::vector<Range> column_ranges(const py::array& matrix) {
    auto m = vexo::bind::F64Array::ensure(matrix);
    const py::ssize_t n = m.shape(0), k = m.shape(1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A column with no value but NaN keeps this NaN pair as its range.
    std::vector<Range> out(static_cast<std::size_t>(k), Range{nan, nan});
    const double* d = m.data();
    for (py::ssize_t j = 0; j < k; ++j) {
        for (py::ssize_t i = 0; i < n; ++i) {
            const double v = d[i * k + j];
            if (std::isnan(v)) continue;
            // The negated comparison is true while the bound is still NaN, so the first value
            // replaces it. For the column NaN, 3, 1 the minimum goes NaN, 3, 1 and the maximum
            // stays at 3.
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
    // With a range of 2 to 9, a rule from -inf to 5 becomes 2 to 5. If the range is NaN both
    // comparisons fail and the region's bounds are NaN.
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
    // All four keys are set up front in this order; clipping later overwrites values without
    // moving keys, so the dict's order does not depend on which features were split.
    region["lb1"] = py::float_(ranges[0].min);
    region["lb2"] = py::float_(ranges[1].min);
    region["ub1"] = py::float_(ranges[0].max);
    region["ub2"] = py::float_(ranges[1].max);
    if (s.contains("f0")) clip_into(region, "lb1", "ub1", s["f0"], ranges[0]);
    if (s.contains("f1")) clip_into(region, "lb2", "ub2", s["f1"], ranges[1]);
    return region;
}

std::vector<double> recount_rules(const py::list& rule_list, const py::array& matrix,
                                  py::handle scores, const std::vector<Range>& ranges) {
    const auto m = vexo::bind::F64Array::ensure(matrix);
    const py::ssize_t n = m.shape(0), k = m.shape(1);
    const double inf = std::numeric_limits<double>::infinity();
    const double* d = m.data();
    py::object flat;
    std::vector<double> leaf_counts;
    for (py::handle rule : rule_list) {
        // Read before the rule is rewritten below, since this is the only record of the leaf's own
        // count.
        const double leaf = rule["counts"].cast<double>();
        leaf_counts.push_back(leaf);
        py::dict splits = py::reinterpret_borrow<py::dict>(rule["splits"]);
        std::vector<double> lb(static_cast<std::size_t>(k), -inf), ub(static_cast<std::size_t>(k), inf);
        std::vector<bool> closed(static_cast<std::size_t>(k), false);
        for (py::ssize_t j = 0; j < k; ++j) {
            py::str key("f" + std::to_string(j));
            if (!splits.contains(key)) continue;
            const auto at = static_cast<std::size_t>(j);
            lb[at] = splits[key]["lb"].cast<double>();
            ub[at] = splits[key]["ub"].cast<double>();
            // Other rules leave a value equal to ub to the neighbour above, but at the column
            // maximum no neighbour would take it. With a maximum of 9, a rule from 5 to 9 holds a
            // 9, and a rule from 2 to 5 does not hold a 5.
            closed[at] = ub[at] == ranges[at].max;
        }
        std::vector<std::int64_t> rows;
        {
            // The loop reads only plain buffers and vectors; Python objects are touched again once
            // the lock is back.
            py::gil_scoped_release release;
            for (py::ssize_t i = 0; i < n; ++i) {
                bool inside = true;
                for (py::ssize_t j = 0; j < k && inside; ++j) {
                    const auto at = static_cast<std::size_t>(j);
                    const double v = d[i * k + j];
                    // NaN fails the lower test even against -inf, so a row missing a value on a
                    // feature without a split is left out as well.
                    inside = lb[at] <= v && (closed[at] ? v <= ub[at] : v < ub[at]);
                }
                if (inside) rows.push_back(i);
            }
        }
        // On equal counts the rule keeps the tree's own value. A leaf of 40 with 37 rows inside
        // gets counts 37 and the mean of those 37 scores.
        if (static_cast<double>(rows.size()) == leaf) continue;
        // Taken now because rows is moved away when the index array is built.
        const std::size_t count = rows.size();
        py::object value = py::float_(std::numeric_limits<double>::quiet_NaN());
        if (count) {
            if (!flat) flat = lib("numpy").attr("ravel")(scores);
            value = py::float_(flat[vexo::bind::to_numpy(std::move(rows))].attr("mean")().cast<double>());
        }
        rule["values"] = value;
        rule["counts"] = py::int_(count);
    }
    return leaf_counts;
}

py::list weak_regions(py::handle self, const py::list& rule_list, const std::vector<Range>& ranges,
                      const std::vector<double>& leaf_counts) {
    // The sign lets one comparison serve both score directions: with threshold 0.7, sign 1 makes
    // 0.6 weak and sign -1 makes 0.9 weak.
    const double sign = self.attr("_sign").cast<double>();
    const double threshold = self.attr("threshold").cast<double>();
    const double support = self.attr("min_support").cast<double>();
    py::list regions;
    std::size_t r = 0;
    for (py::handle rule : rule_list) {
        // Advanced before either continue, so the count stays paired with its rule; a list that is
        // too short throws.
        const double leaf = leaf_counts.at(r++);
        const double value = rule["values"].cast<double>();
        // NaN (a cell without rows) is never weak: every comparison with it is false.
        if (!(sign * value <= sign * threshold)) continue;
        // A leaf's own count includes the rows it took in for a missing value, which lie outside
        // the region's bounds: rows lost that way may not take the region under min_support.
        const double inside = rule["counts"].cast<double>();
        // With min_support 20, a leaf of 25 reduced to 18 is dropped, but a leaf that had 18 from
        // the start is kept.
        if (inside < support && inside < leaf) continue;
        regions.append(clipped_region(rule["splits"], ranges));
    }
    return regions;
}

}  // namespace vexo::frailscan::tree
