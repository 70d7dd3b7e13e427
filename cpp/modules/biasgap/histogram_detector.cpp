#include "biasgap.hpp"
#include "detector_ops.hpp"

#include "vexo/core/buckets.hpp"
#include "vexo/core/grid_cells.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace vexo::biasgap {

using vexo::bind::lib;

namespace {

py::object all_rows() { return py::slice(py::none(), py::none(), py::none()); }

// min(n_bins, number of distinct values), as min(n_bins, len(np.unique(values))).
py::object bin_count(py::handle self, py::handle values) {
    py::object n_bins = self.attr("n_bins");
    auto column = exact_f64(values);
    py::object n_unique;
    if (column && PyLong_CheckExact(n_bins.ptr()) && n_bins >= py::int_(0)) {
        // Counting stops past n_bins; a missing value makes the edges fail below anyway.
        const auto cap = static_cast<std::ptrdiff_t>(n_bins.cast<long long>());
        const double* data = column->data();
        const std::ptrdiff_t n = column->shape(0);
        std::ptrdiff_t distinct = 0;
        {
            py::gil_scoped_release release;
            distinct = vexo::core::distinct_count_capped(data, n, cap);
        }
        n_unique = py::int_(distinct);
    } else {
        n_unique = py::int_(py::len(lib("numpy").attr("unique")(values)));
    }
    return lib("builtins").attr("min")(n_bins, n_unique);
}

// Equal-width edges over the values, as np.histogram(values, bins=k) lays them out, with each
// inner edge that a value of either set (`values`, the test rows, or `others`, the training rows)
// lies on up to rounding moved onto that value: a value of a grid such as 0.1, 0.2, ... then
// opens the bin it stands on whatever the feature's units, and both sets' rows are counted by
// the same bins.
py::object histogram_edges(py::handle values, py::handle others, py::handle k) {
    auto np = lib("numpy");
    py::array edges = np.attr("histogram_bin_edges")(values, "bins"_a = k);
    auto mine = vexo::bind::F64Array::ensure(np.attr("ravel")(values));
    auto theirs = vexo::bind::F64Array::ensure(np.attr("ravel")(others));
    if (!mine || !theirs) return edges;
    std::vector<double> all(mine.data(), mine.data() + mine.shape(0));
    all.insert(all.end(), theirs.data(), theirs.data() + theirs.shape(0));
    return vexo::diag::edges_on_values(edges, all);
}

// The bin edges of a slicing column (test values `values`, training values `others`):
// equal-width, or, for level ranks spanning more than one value, one bin per whole number from
// the smallest to the largest (the inner edges halfway between), so that two levels never share
// a bin where a level between them has no row here.
py::object slicing_edges(py::handle self, py::handle values, py::handle others, bool levels) {
    if (levels) {
        auto np = lib("numpy");
        const double lo = to_double(np.attr("nanmin")(values));
        const double hi = to_double(np.attr("nanmax")(values));
        if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) return vexo::diag::level_edges(lo, hi);
    }
    return histogram_edges(values, others, bin_count(self, values));
}

std::vector<double> as_doubles(py::handle edges) {
    auto a = vexo::bind::F64Array::ensure(lib("numpy").attr("asarray")(edges));
    return std::vector<double>(a.data(), a.data() + a.shape(0));
}

// One slice measured for the interval search: the rule get_rule_list gives and, when asked,
// the region list evaluate_slice gives.
struct Measured {
    py::list rules;
    py::list regions;
};

// How the interval search measures slices. Slices are given as get_rule_list takes them.
class SliceOps {
  public:
    virtual ~SliceOps() = default;
    // `bin` is the bin's number when the slice is one bin of the search's edges, else -1.
    virtual Measured slice(py::object lb1, py::object ub1, py::object lb2, py::object ub2,
                           bool right, bool evaluate, std::ptrdiff_t bin) = 0;
    // Number of test rows in the slice (len of get_index on the test values).
    virtual py::ssize_t support(py::object lb1, py::object ub1, py::object lb2, py::object ub2,
                                bool right) = 0;
};

// Through the object's own methods, for subclasses that replace one of them.
class MethodOps : public SliceOps {
  public:
    MethodOps(py::object self, py::object train_xx, py::object test_xx, py::object train_score,
              py::object test_score)
        : self_(std::move(self)), train_xx_(std::move(train_xx)), test_xx_(std::move(test_xx)),
          train_score_(std::move(train_score)), test_score_(std::move(test_score)) {}

    Measured slice(py::object lb1, py::object ub1, py::object lb2, py::object ub2, bool right,
                   bool evaluate, std::ptrdiff_t) override {
        Measured m;
        m.rules = py::list(self_.attr("get_rule_list")(train_xx_, test_xx_, train_score_,
                                                       test_score_, lb1, ub1, lb2, ub2,
                                                       "right"_a = right));
        if (evaluate) {
            m.regions = py::list(self_.attr("evaluate_slice")(train_xx_, test_xx_, train_score_,
                                                              test_score_, lb1, ub1, lb2, ub2,
                                                              "right"_a = right));
        }
        return m;
    }

    py::ssize_t support(py::object lb1, py::object ub1, py::object lb2, py::object ub2,
                        bool right) override {
        return py::len(self_.attr("get_index")(test_xx_, lb1, ub1, lb2, ub2, "right"_a = right));
    }

  private:
    py::object self_, train_xx_, test_xx_, train_score_, test_score_;
};

// The same answers from one bucketing pass per data set: every slice whose bounds are edges is
// read from the buckets, with numpy's means; any other slice is one scan of the values.
class BucketOps : public SliceOps {
  public:
    BucketOps(py::object self, bool one, vexo::bind::F64Array train_v,
              vexo::bind::F64Array test_v, vexo::bind::F64Array train_s,
              vexo::bind::F64Array test_s, const std::vector<double>& edges)
        : one_(one), sign_(self.attr("_sign")), threshold_(self.attr("threshold")),
          train_v_(std::move(train_v)), test_v_(std::move(test_v)),
          train_s_(std::move(train_s)), test_s_(std::move(test_s)) {
        const double* tr = train_v_.data();
        const double* te = test_v_.data();
        const std::ptrdiff_t n_tr = train_v_.shape(0), n_te = test_v_.shape(0);
        py::gil_scoped_release release;
        train_b_ = std::make_unique<vexo::core::EdgeBuckets>(tr, n_tr, edges);
        test_b_ = std::make_unique<vexo::core::EdgeBuckets>(te, n_te, edges);
    }

    Measured slice(py::object lb1, py::object ub1, py::object lb2, py::object ub2, bool right,
                   bool evaluate, std::ptrdiff_t) override {
        const double lb = to_double(one_ ? lb1 : lb2), ub = to_double(one_ ? ub1 : ub2);
        std::ptrdiff_t n_tr = 0, n_te = 0;
        double gap = 0.0;
        {
            py::gil_scoped_release release;
            const auto tr = train_b_->stat(train_s_.data(), lb, ub, right);
            const auto te = test_b_->stat(test_s_.data(), lb, ub, right);
            n_tr = tr.count;
            n_te = te.count;
            if (n_tr > 0 && n_te > 0) gap = te.mean - tr.mean;
        }
        py::object gap_obj = (n_tr > 0 && n_te > 0) ? py::object(py::float_(gap)) : py::int_(0);
        Measured m;
        m.rules.append(make_rule(one_, lb1, ub1, lb2, ub2, gap_obj, py::int_(n_te)));
        if (evaluate && n_te > 0 && gap_passes(sign_, threshold_, gap_obj)) {
            m.regions.append(make_region(one_, lb1, ub1, lb2, ub2));
        }
        return m;
    }

    py::ssize_t support(py::object lb1, py::object ub1, py::object lb2, py::object ub2,
                        bool right) override {
        const double lb = to_double(one_ ? lb1 : lb2), ub = to_double(one_ ? ub1 : ub2);
        return test_b_->count(lb, ub, right);
    }

  private:
    bool one_;
    py::object sign_, threshold_;
    vexo::bind::F64Array train_v_, test_v_, train_s_, test_s_;
    std::unique_ptr<vexo::core::EdgeBuckets> train_b_, test_b_;
};

std::unique_ptr<SliceOps> slice_ops(py::object self, bool one, py::object train_xx,
                                    py::object test_xx, py::object train_score,
                                    py::object test_score, const std::vector<double>& edges) {
    const bool own = base_method(self, "get_rule_list") && base_method(self, "evaluate_slice") &&
                     base_method(self, "get_index");
    if (own) {
        auto tr = exact_f64(train_xx);
        auto te = exact_f64(test_xx);
        auto trs = exact_f64(train_score), tes = exact_f64(test_score);
        if (tr && te && trs && tes && trs->shape(0) == tr->shape(0) &&
            tes->shape(0) == te->shape(0)) {
            return std::make_unique<BucketOps>(self, one, *tr, *te, *trs, *tes, edges);
        }
    }
    return std::make_unique<MethodOps>(self, train_xx, test_xx, train_score, test_score);
}

py::tuple fit1d(py::object self, py::object train_xx, py::object test_xx, py::object train_score,
                py::object test_score, py::object lb1, py::object ub1, py::object lb2,
                py::object ub2) {
    auto np = lib("numpy");
    auto builtins = lib("builtins");
    py::list rule_list, detected_region;
    py::object lbold = np.attr("min")(test_xx);
    py::object ubold = np.attr("max")(test_xx);
    const bool one = one_feature(self);
    // The column searched here: the only one, or the second within a bin of the first.
    py::object bins1d =
        slicing_edges(self, test_xx, train_xx, vexo::diag::level_column(self, one ? 0 : 1));
    const std::vector<double> edges = as_doubles(bins1d);
    const double lbold_d = to_double(lbold), ubold_d = to_double(ubold);
    auto ops = slice_ops(self, one, train_xx, test_xx, train_score, test_score, edges);

    // One rule per bin; flagged bins give their region. Only a bin ending at the largest test
    // value includes its upper edge.
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        py::object lo = py::float_(edges[i]), hi = py::float_(edges[i + 1]);
        const bool right = ubold_d == edges[i + 1];
        Measured m = one ? ops->slice(lo, hi, lb2, ub2, right, true, static_cast<std::ptrdiff_t>(i))
                         : ops->slice(lb1, ub1, lo, hi, right, true, static_cast<std::ptrdiff_t>(i));
        for (py::handle r : m.rules) rule_list.append(r);
        for (py::handle r : m.regions) detected_region.append(r);
    }
    if (detected_region.empty()) return py::make_tuple(detected_region, rule_list, bins1d);

    // Flagged bins that touch merge into one interval.
    std::vector<std::pair<double, double>> intervals;
    for (py::handle r : detected_region) {
        intervals.emplace_back(to_double(r[py::str(one ? "lb1" : "lb2")]),
                               to_double(r[py::str(one ? "ub1" : "ub2")]));
    }
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> merged{intervals.front()};
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        auto& last = merged.back();
        if (intervals[i].first <= last.second) {
            last.second = std::max(last.second, intervals[i].second);
        } else {
            merged.push_back(intervals[i]);
        }
    }

    // Intervals with enough test rows become regions, clipped to the test values' range.
    py::object min_support = self.attr("min_support");
    py::list kept;
    for (const auto& [lb, ub] : merged) {
        const bool right = ubold_d == ub;
        const py::ssize_t support =
            one ? ops->support(py::float_(lb), py::float_(ub), lb2, ub2, right)
                : ops->support(lb1, ub1, py::float_(lb), py::float_(ub), right);
        if (!(min_support <= py::int_(support))) continue;
        py::object lo = py::float_(lbold_d > lb ? lbold_d : lb);
        py::object hi = py::float_(ubold_d < ub ? ubold_d : ub);
        kept.append(one ? make_region(true, lo, hi, lb2, ub2)
                        : make_region(false, lb1, ub1, lo, hi));
    }

    // The bin rules inside each region give way to one rule measured over the whole region.
    const char* key = one ? "f0" : "f1";
    std::vector<bool> excluded(py::len(rule_list), false);
    py::list merged_rules;
    for (py::handle region : kept) {
        py::object rl = region[py::str(one ? "lb1" : "lb2")];
        py::object ru = region[py::str(one ? "ub1" : "ub2")];
        py::list lbs, ubs;
        for (std::size_t j = 0; j < excluded.size(); ++j) {
            py::object bounds = rule_list[j][py::str("splits")][py::str(key)];
            py::object lb = bounds[py::str("lb")], ub = bounds[py::str("ub")];
            if (lb >= rl && ub <= ru) {
                lbs.append(lb);
                ubs.append(ub);
                excluded[j] = true;
            }
        }
        if (lbs.empty()) continue;
        py::object mlb = builtins.attr("min")(lbs), mub = builtins.attr("max")(ubs);
        const bool right = ubold.equal(mub);
        if (one) {
            lb1 = mlb;
            ub1 = mub;
        } else {
            lb2 = mlb;
            ub2 = mub;
        }
        py::object rule = ops->slice(lb1, ub1, lb2, ub2, right, false, -1).rules[0];
        merged_rules.append(make_rule(one, lb1, ub1, lb2, ub2, rule[py::str("values")],
                                      rule[py::str("counts")]));
    }
    for (std::size_t j = 0; j < excluded.size(); ++j) {
        if (!excluded[j]) merged_rules.append(rule_list[j]);
    }
    return py::make_tuple(kept, merged_rules, bins1d);
}

py::tuple fit2d(py::object self, py::object train_xx, py::object test_xx, py::object train_score,
                py::object test_score) {
    auto np = lib("numpy");
    py::list detected_region, rule_list_all, bin_stats;
    self.attr("bin_stats") = bin_stats;
    py::object tr = np.attr("asarray")(train_xx), te = np.attr("asarray")(test_xx);
    py::object tr0 = tr[py::make_tuple(all_rows(), 0)], tr1 = tr[py::make_tuple(all_rows(), 1)];
    py::object te0 = te[py::make_tuple(all_rows(), 0)], te1 = te[py::make_tuple(all_rows(), 1)];
    const bool levels = vexo::diag::level_column(self, 0);
    py::object bins1d = slicing_edges(self, te0, tr0, levels);
    const std::vector<double> edges = as_doubles(bins1d);
    const auto n_bins = static_cast<std::int64_t>(edges.size()) - 1;
    const std::vector<double> inner(edges.begin() + 1, edges.end() - 1);
    const double lo_all = to_double(np.attr("min")(te0)), hi_all = to_double(np.attr("max")(te0));

    // Every row's first-feature bin (np.digitize on the inner edges), grouped in one pass. The
    // outer bins take the rows beyond the test values, except on a level column: there a rank
    // outside the test rows' is a level they lack, whose rows belong to no level's bin (they
    // are set apart in one more cell that is never searched).
    auto group = [&](py::handle column) {
        auto values = vexo::bind::F64Array::ensure(column);
        const double* data = values.data();
        const std::ptrdiff_t n = values.shape(0);
        py::gil_scoped_release release;
        std::vector<std::int64_t> bin_of(static_cast<std::size_t>(n));
        vexo::core::digitize(data, n, 1, inner.data(), static_cast<std::ptrdiff_t>(inner.size()),
                             false, bin_of.data());
        if (levels) {
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const bool beyond = data[i] < lo_all || data[i] > hi_all;
                if (beyond) bin_of[static_cast<std::size_t>(i)] = n_bins;
            }
        }
        return vexo::core::bucket_rows(bin_of.data(), n, n_bins + 1);
    };
    const vexo::core::CellRows train_bins = group(tr0), test_bins = group(te0);
    py::object train_s = np.attr("asarray")(train_score), test_s = np.attr("asarray")(test_score);
    py::object percentile = lib("scipy.stats").attr("percentileofscore");
    auto rows_in = [](const vexo::core::CellRows& cells, std::int64_t i) {
        return std::vector<std::int64_t>(cells.rows.begin() + cells.offsets[i],
                                         cells.rows.begin() + cells.offsets[i + 1]);
    };

    for (std::int64_t i = 0; i < n_bins; ++i) {
        py::object lower = py::float_(lo_all > edges[i] ? lo_all : edges[i]);
        py::object upper = py::float_(hi_all < edges[i + 1] ? hi_all : edges[i + 1]);
        py::dict stats;
        stats["lb1"] = lower;
        stats["ub1"] = upper;
        if (test_bins.offsets[i] == test_bins.offsets[i + 1]) {
            stats["lb2"] = np.attr("nan");
            stats["ub2"] = np.attr("nan");
            stats["support"] = 0;
            bin_stats.append(stats);
            continue;
        }
        py::object testloc = vexo::bind::positions(rows_in(test_bins, i));
        py::object trainloc = vexo::bind::positions(rows_in(train_bins, i));
        py::object values = te1[testloc];
        py::object top = np.attr("max")(values);
        stats["lb2"] = np.attr("min")(values);
        stats["ub2"] = top;
        stats["support"] = py::len(testloc);
        bin_stats.append(stats);
        auto found = unpack3(self.attr("_fit1d")(tr1[trainloc], values, train_s[trainloc],
                                                 test_s[testloc], "lb1"_a = lower,
                                                 "ub1"_a = upper));
        for (py::handle r : found[1]) rule_list_all.append(r);
        for (py::handle item : found[0]) {
            py::object lb2 = item[py::str("lb2")], ub2 = item[py::str("ub2")];
            py::object lb_q = percentile(values, lb2, "kind"_a = "strict");
            py::object ub_q = percentile(values, ub2, "kind"_a = top.equal(ub2) ? "weak" : "strict");
            item[py::str("lb2q")] = lb_q;
            item[py::str("ub2q")] = ub_q;
            detected_region.append(item);
        }
    }
    return py::make_tuple(detected_region, rule_list_all, bins1d);
}

void histogram_fit(py::object self, py::object train_x, py::object train_y, py::object test_x,
                   py::object test_y, py::object fnames) {
    auto np = lib("numpy");
    auto scores = fit_common(self, train_x, train_y, test_x, test_y, fnames);
    self.attr("detected_region") = py::list();
    py::object fidx = self.attr("fidx");
    vexo::diag::check_slicing_count(self.attr("feature_names"), fidx);
    py::object tr = np.attr("asarray")(train_x), te = np.attr("asarray")(test_x);
    py::object found;
    if (py::len(fidx) == 1) {
        py::object col = fidx.attr("__getitem__")(0);
        found = self.attr("_fit1d")(tr[py::make_tuple(all_rows(), col)],
                                    te[py::make_tuple(all_rows(), col)], scores.second,
                                    scores.first);
    } else {
        py::list cols;
        cols.append(fidx.attr("__getitem__")(0));
        cols.append(fidx.attr("__getitem__")(1));
        found = self.attr("_fit2d")(tr[py::make_tuple(all_rows(), cols)],
                                    te[py::make_tuple(all_rows(), cols)], scores.second,
                                    scores.first);
    }
    auto parts = unpack3(found);
    // Every score of both sets the same and a threshold derived from them: every gap is 0, no
    // slice's test rows are worse than its training rows.
    const bool judged = vexo::diag::judges_slices(self, {scores.first, scores.second});
    self.attr("detected_region") = judged ? parts[0] : py::object(py::list());
    self.attr("rule_list") = parts[1];
    self.attr("bins1d") = parts[2];
}

}  // namespace

void register_histogram_detector(py::module_& m) {
    py::class_<HistogramDetector, BaseDetector> cls(
        m, "HistogramDetector", py::dynamic_attr(),
        "\n    Histogram based overfit and underfit detector for analyzing 1D or 2D features.\n    ");
    def_detector_init(cls);
    cls.def("_fit1d", &fit1d, py::arg("train_xx"), py::arg("test_xx"), py::arg("train_score"),
            py::arg("test_score"), py::arg("lb1") = py::none(), py::arg("ub1") = py::none(),
            py::arg("lb2") = py::none(), py::arg("ub2") = py::none());
    cls.def("_fit2d", &fit2d, py::arg("train_xx"), py::arg("test_xx"), py::arg("train_score"),
            py::arg("test_score"));
    cls.def("_fit", &histogram_fit, py::arg("train_x"), py::arg("train_y"), py::arg("test_x"),
            py::arg("test_y"), py::arg("fnames"));
}

}  // namespace vexo::biasgap
