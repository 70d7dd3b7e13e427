#include "scan.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/errors.hpp"
#include "vexo/core/buckets.hpp"
#include "vexo/core/kde.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vexo::frailscan::scan {

using vexo::bind::lib;

namespace {

// A bound of a slice: its value for the arithmetic of the scan and the object that rules and
// regions carry (an element of the edge array, so numpy's own scalar).
struct Bound {
    double v;
    py::object obj;
};

// Python's max(a, b) and min(a, b): the first argument unless the second is strictly beyond.
const Bound& py_max(const Bound& a, const Bound& b) { return b.v > a.v ? b : a; }
const Bound& py_min(const Bound& a, const Bound& b) { return b.v < a.v ? b : a; }

double as_double(py::handle obj) {
    const double v = PyFloat_AsDouble(obj.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

Bound bound_of(py::handle obj) { return Bound{as_double(obj), py::reinterpret_borrow<py::object>(obj)}; }

// An integer setting read as a cap for counting distinct values, or -1 when it is no integer.
long long integer_setting(py::handle obj) {
    if (PyBool_Check(obj.ptr())) return static_cast<long long>(obj.ptr() == Py_True);
    try {
        return py::cast<long long>(lib("operator").attr("index")(obj));
    } catch (py::error_already_set&) {
        return -1;
    }
}

// A real number that arithmetic in double reproduces exactly: Python or numpy ints and floats
// of 64 bits or less.
bool real_number(py::handle obj, double& out) {
    if (obj.is_none() || PyBool_Check(obj.ptr())) return false;
    if (PyFloat_Check(obj.ptr()) || PyLong_Check(obj.ptr())) {
        out = PyFloat_AsDouble(obj.ptr());
        if (out == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        return true;
    }
    return false;
}

bool numeric_kind(const py::array& a, bool exact_float64) {
    const char kind = a.dtype().kind();
    if (kind == 'f') return !exact_float64 || a.dtype().itemsize() == 8;
    return kind == 'i' || kind == 'u' || kind == 'b';
}

// True when `name` on the object is the method that class `cls` of this module defines (not
// overridden by a Python subclass or on the instance).
bool own_method(py::handle self, const char* cls, const char* name) {
    py::object d = py::getattr(self, "__dict__", py::none());
    if (!d.is_none() && d.contains(name)) return false;
    py::object mine = py::getattr(py::type::handle_of(self), name, py::none());
    py::object base = lib("vexo.diagnoser.frailscan").attr(cls).attr(name);
    return mine.is(base);
}

// ---- Answering the slices of one scan -------------------------------------------------------

struct Context {
    py::handle self;
    py::handle x;
    py::handle scores;
    bool one_feature;
    py::object fixed_lb, fixed_ub;  // the pair the scan does not vary

    // (lb1, ub1, lb2, ub2) with the scanned pair in its place.
    py::tuple args(const Bound& lb, const Bound& ub) const {
        if (one_feature) return py::make_tuple(lb.obj, ub.obj, fixed_lb, fixed_ub);
        return py::make_tuple(fixed_lb, fixed_ub, lb.obj, ub.obj);
    }
};

class Slices {
public:
    explicit Slices(const Context& c) : c_(c) {}
    virtual ~Slices() = default;
    virtual py::list rule(const Bound& lb, const Bound& ub, bool right) = 0;
    virtual py::list evaluate(const Bound& lb, const Bound& ub, bool right) = 0;
    virtual py::ssize_t count(const Bound& lb, const Bound& ub, bool right) = 0;
    // Mean score (the integer 0 when empty) and row count of a merged rule.
    virtual py::object value(const Bound& lb, const Bound& ub, bool right, py::ssize_t& n) = 0;

protected:
    const Context& c_;
};

// Through the slicer's own Python methods: used when a subclass overrides one of them, or when
// the data or settings are of a kind that only numpy itself compares exactly.
class MethodSlices : public Slices {
public:
    MethodSlices(const Context& c, bool weak_test) : Slices(c), weak_test_(weak_test) {}
    py::list rule(const Bound& lb, const Bound& ub, bool right) override {
        py::tuple a = c_.args(lb, ub);
        return c_.self.attr("get_rule_list")(c_.x, c_.scores, a[0], a[1], a[2], a[3],
                                             "right"_a = right);
    }
    py::list evaluate(const Bound& lb, const Bound& ub, bool right) override {
        if (!weak_test_) return py::list();
        py::tuple a = c_.args(lb, ub);
        return c_.self.attr("evaluate_slice")(c_.x, c_.scores, a[0], a[1], a[2], a[3],
                                              "right"_a = right);
    }
    py::ssize_t count(const Bound& lb, const Bound& ub, bool right) override {
        return py::len(index(lb, ub, right));
    }
    py::object value(const Bound& lb, const Bound& ub, bool right, py::ssize_t& n) override {
        py::object idx = index(lb, ub, right);
        n = py::len(idx);
        if (n == 0) return py::int_(0);
        return lib("numpy").attr("mean")(lib("numpy").attr("asarray")(c_.scores)[idx]);
    }

private:
    py::object index(const Bound& lb, const Bound& ub, bool right) {
        py::tuple a = c_.args(lb, ub);
        return c_.self.attr("get_index")(c_.x, a[0], a[1], a[2], a[3], "right"_a = right);
    }
    bool weak_test_;
};

// From rows bucketed once by the scan's edges.
class BucketSlices : public Slices {
public:
    BucketSlices(const Context& c, const double* x, std::ptrdiff_t n, const double* scores,
                 std::vector<double> edges, double sign, double threshold, bool weak_test)
        : Slices(c), scores_(scores), sign_(sign), threshold_(threshold), weak_test_(weak_test) {
        py::gil_scoped_release release;
        buckets_.emplace(x, n, std::move(edges));
    }

    py::list rule(const Bound& lb, const Bound& ub, bool right) override {
        py::ssize_t n = 0;
        py::object v = value(lb, ub, right, n);
        py::tuple a = c_.args(lb, ub);
        py::list out;
        out.append(make_rule(c_.one_feature, a[0], a[1], a[2], a[3], v, py::int_(n)));
        return out;
    }
    py::list evaluate(const Bound& lb, const Bound& ub, bool right) override {
        py::list out;
        if (!weak_test_) return out;
        const auto s = stat(lb, ub, right);
        if (s.count == 0) return out;
        if (sign_ * s.mean <= sign_ * threshold_) {
            py::tuple a = c_.args(lb, ub);
            out.append(make_region(c_.one_feature, a[0], a[1], a[2], a[3]));
        }
        return out;
    }
    py::ssize_t count(const Bound& lb, const Bound& ub, bool right) override {
        py::gil_scoped_release release;
        return buckets_->count(lb.v, ub.v, right);
    }
    py::object value(const Bound& lb, const Bound& ub, bool right, py::ssize_t& n) override {
        const auto s = stat(lb, ub, right);
        n = s.count;
        if (n == 0) return py::int_(0);
        return lib("numpy").attr("float64")(s.mean);
    }

private:
    vexo::core::EdgeBuckets::Stat stat(const Bound& lb, const Bound& ub, bool right) {
        py::gil_scoped_release release;
        return buckets_->stat(scores_, lb.v, ub.v, right);
    }

    const double* scores_;
    std::optional<vexo::core::EdgeBuckets> buckets_;
    double sign_, threshold_;
    bool weak_test_;
};

// What one one-feature scan reads of its data.
struct Column {
    py::array arr;                   // x as numpy sees it
    vexo::bind::F64Array values;     // x as float64 (a view when it already is)
    const double* data() const { return values.data(); }
    std::ptrdiff_t size() const { return values.shape(0); }
    vexo::core::ValueRange range;
    Bound lbold, ubold;
};

Column read_column(py::handle x) {
    Column c;
    c.arr = vexo::bind::numeric_array(x, "x");
    if (c.arr.ndim() != 1) {
        vexo::bind::raise_value_error("x must be 1-dimensional, got shape " +
                                      vexo::bind::shape_text(c.arr));
    }
    c.values = vexo::bind::F64Array::ensure(c.arr);
    {
        py::gil_scoped_release release;
        c.range = vexo::core::value_range(c.data(), c.size());
    }
    if (c.range.count > 0) {
        py::object scalar = c.arr.dtype().attr("type");
        c.lbold = Bound{c.range.lo, scalar(c.range.lo)};
        c.ubold = Bound{c.range.hi, scalar(c.range.hi)};
        if (c.arr.dtype().kind() != 'f') {  // integers read back exactly
            c.lbold.obj = scalar(py::int_(static_cast<long long>(c.range.lo)));
            c.ubold.obj = scalar(py::int_(static_cast<long long>(c.range.hi)));
        }
    }
    return c;
}

// Number of distinct values compared with n_bins, and the bin count min(n_bins, distinct).
py::object distinct_values(const Column& c, py::handle n_bins) {
    const long long cap = integer_setting(n_bins);
    const std::ptrdiff_t limit = cap >= 0 ? static_cast<std::ptrdiff_t>(cap) : c.size();
    std::ptrdiff_t distinct = 0;
    {
        py::gil_scoped_release release;
        distinct = vexo::core::distinct_count_capped(c.data(), c.size(), limit);
    }
    return py::int_(distinct);
}

// numpy's equal-width edges for `bins` bins over the range of the column (numpy's histogram
// edges depend on the smallest and largest value, the dtype and the bin count only).
// An inner edge that a value stands on up to rounding is moved onto that value, so the value's
// bin does not depend on the feature's units.
py::array bin_edges(const Column& c, py::handle bins, const std::vector<double>& other) {
    auto np = lib("numpy");
    py::list ends;
    ends.append(c.lbold.obj);
    ends.append(c.ubold.obj);
    py::object two = np.attr("array")(ends, "dtype"_a = c.arr.dtype());
    std::vector<double> values(c.data(), c.data() + c.size());
    values.insert(values.end(), other.begin(), other.end());
    return vexo::diag::edges_on_values(np.attr("histogram_bin_edges")(two, "bins"_a = bins),
                                       values);
}

std::vector<double> doubles(py::handle arr) {
    auto f = vexo::bind::F64Array::ensure(lib("numpy").attr("ravel")(arr));
    return std::vector<double>(f.data(), f.data() + f.shape(0));
}

Bound edge(const py::array& edges, const std::vector<double>& values, std::size_t i) {
    return Bound{values[i], edges[py::int_(i)]};
}

// Picks the way the slices of one scan are answered.
struct Answerer {
    vexo::bind::F64Array score_values;
    std::unique_ptr<Slices> slices;
};

void choose_slices(Answerer& ans, const Context& ctx, const Column& col,
                   const std::vector<double>& edges, const Options& opts) {
    py::handle self = ctx.self;
    bool fast = own_method(self, "BaseSlicing", "get_index") &&
                own_method(self, "BaseSlicing", "get_rule_list") &&
                own_method(self, "BaseSlicing", "evaluate_slice");
    double sign = 0.0, threshold = 0.0;
    if (fast) {
        py::array sc = lib("numpy").attr("asarray")(ctx.scores);
        fast = sc.ndim() == 1 && numeric_kind(sc, true) &&
               sc.shape(0) == col.size() &&
               real_number(self.attr("_sign"), sign) &&
               (!opts.weak_test || real_number(self.attr("threshold"), threshold));
        if (fast) ans.score_values = vexo::bind::F64Array::ensure(sc);
    }
    if (fast) {
        ans.slices = std::make_unique<BucketSlices>(ctx, col.data(), col.size(),
                                                    ans.score_values.data(), edges, sign,
                                                    threshold, opts.weak_test);
    } else {
        ans.slices = std::make_unique<MethodSlices>(ctx, opts.weak_test);
    }
}

void extend(py::list& into, py::handle items) {
    for (py::handle item : items) into.append(item);
}

// Steps shared by both one-feature scans once the candidate regions are known: merge touching
// intervals, keep those with enough rows that are weak themselves, and replace the rules inside
// each by one rule.
std::pair<py::list, py::list> merge_and_consolidate(const Context& ctx, Slices& slices,
                                                    const Column& col, py::list weak_region,
                                                    py::list rule_list) {
    if (py::len(weak_region) == 0) return {weak_region, rule_list};
    const char* lo_key = ctx.one_feature ? "lb1" : "lb2";
    const char* hi_key = ctx.one_feature ? "ub1" : "ub2";
    std::vector<std::pair<Bound, Bound>> intervals;
    for (py::handle region : weak_region) {
        intervals.emplace_back(bound_of(region[py::str(lo_key)]), bound_of(region[py::str(hi_key)]));
    }
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const auto& a, const auto& b) { return a.first.v < b.first.v; });
    std::vector<std::pair<Bound, Bound>> merged{intervals.front()};
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        auto& last = merged.back();
        if (intervals[i].first.v <= last.second.v) {
            last.second = py_max(last.second, intervals[i].second);
        } else {
            merged.push_back(intervals[i]);
        }
    }
    py::object min_support = ctx.self.attr("min_support");
    py::list kept;
    std::vector<std::pair<double, double>> kept_bounds;
    for (const auto& [lb, ub] : merged) {
        const bool right = col.ubold.v == ub.v;
        const py::ssize_t n = slices.count(lb, ub, right);
        if (!is_true(op("le")(min_support, py::int_(n)))) continue;
        // Overlapping weak candidates (nested density intervals) can join into an interval whose
        // own rows are not weak: such an interval is no weak region.
        if (py::len(slices.evaluate(lb, ub, right)) == 0) continue;
        const Bound& lo = py_max(lb, col.lbold);
        const Bound& hi = py_min(ub, col.ubold);
        py::tuple a = ctx.args(lo, hi);
        kept.append(make_region(ctx.one_feature, a[0], a[1], a[2], a[3]));
        kept_bounds.emplace_back(lo.v, hi.v);
    }
    const char* split_key = ctx.one_feature ? "f0" : "f1";
    std::vector<bool> excluded(py::len(rule_list), false);
    py::list merged_rules;
    for (std::size_t r = 0; r < kept_bounds.size(); ++r) {
        std::optional<Bound> lo, hi;
        for (std::size_t i = 0; i < excluded.size(); ++i) {
            py::object split = rule_list[i][py::str("splits")][py::str(split_key)];
            Bound lb = bound_of(split[py::str("lb")]);
            Bound ub = bound_of(split[py::str("ub")]);
            if (lb.v >= kept_bounds[r].first && ub.v <= kept_bounds[r].second) {
                excluded[i] = true;
                lo = lo ? py_min(*lo, lb) : lb;
                hi = hi ? py_max(*hi, ub) : ub;
            }
        }
        if (!lo) continue;
        py::ssize_t n = 0;
        py::object v = slices.value(*lo, *hi, col.ubold.v == hi->v, n);
        py::tuple a = ctx.args(*lo, *hi);
        merged_rules.append(make_rule(ctx.one_feature, a[0], a[1], a[2], a[3], v, py::int_(n)));
    }
    for (std::size_t i = 0; i < excluded.size(); ++i) {
        if (!excluded[i]) merged_rules.append(rule_list[i]);
    }
    return {kept, merged_rules};
}

Context make_context(py::handle self, py::handle x, py::handle scores, py::handle lb1,
                     py::handle ub1, py::handle lb2, py::handle ub2) {
    Context ctx{self, x, scores, py::len(self.attr("fidx")) == 1, py::none(), py::none()};
    ctx.fixed_lb = py::reinterpret_borrow<py::object>(ctx.one_feature ? lb2 : lb1);
    ctx.fixed_ub = py::reinterpret_borrow<py::object>(ctx.one_feature ? ub2 : ub1);
    return ctx;
}

// Equal-width bins: one rule per bin and the weak bins, then the shared merge.
std::pair<py::list, py::list> bin_scan(const Context& ctx, const Column& col, const py::array& edges,
                                       const Options& opts) {
    std::vector<double> ev = doubles(edges);
    Answerer ans;
    choose_slices(ans, ctx, col, ev, opts);
    py::list rule_list, weak_region;
    for (std::size_t i = 0; i + 1 < ev.size(); ++i) {
        Bound lb = edge(edges, ev, i), ub = edge(edges, ev, i + 1);
        const bool right = col.ubold.v == ub.v;
        extend(rule_list, ans.slices->rule(lb, ub, right));
        extend(weak_region, ans.slices->evaluate(lb, ub, right));
    }
    return merge_and_consolidate(ctx, *ans.slices, col, weak_region, rule_list);
}

}  // namespace

py::tuple histogram_1d(py::handle self, py::handle x, py::handle scores, py::handle lb1,
                       py::handle ub1, py::handle lb2, py::handle ub2, const Options& opts) {
    Context ctx = make_context(self, x, scores, lb1, ub1, lb2, ub2);
    Column col = read_column(x);
    if (col.range.count == 0) {
        // Every value missing: nothing to cut.
        return py::make_tuple(py::list(), py::list(), lib("numpy").attr("array")(py::list(), "dtype"_a = "float64"));
    }
    // The column scanned here: the only one, or the second within a bin of the first.
    const bool levels =
        vexo::diag::level_column(self, ctx.one_feature ? 0 : 1) && col.range.lo < col.range.hi;
    py::array edges = levels ? vexo::diag::level_edges(col.range.lo, col.range.hi)
                             : bin_edges(col, lib("builtins").attr("min")(
                                                  self.attr("n_bins"),
                                                  distinct_values(col, self.attr("n_bins"))),
                                         opts.other0);
    auto [regions, rules] = bin_scan(ctx, col, edges, opts);
    return py::make_tuple(regions, rules, edges);
}

py::tuple hdr_1d(py::handle self, py::handle x, py::handle scores, py::handle lb1,
                 py::handle ub1, py::handle lb2, py::handle ub2, const Options& opts) {
    auto np = lib("numpy");
    Context ctx = make_context(self, x, scores, lb1, ub1, lb2, ub2);
    Column col = read_column(x);
    if (col.range.count == 0) return py::make_tuple(py::list(), py::list());
    py::object n_bins = self.attr("n_bins");
    py::object distinct = distinct_values(col, n_bins);
    if (is_true(op("le")(distinct, n_bins))) {
        py::object bins = lib("builtins").attr("min")(n_bins, distinct);
        auto [regions, rules] = bin_scan(ctx, col, bin_edges(col, bins, opts.other0), opts);
        return py::make_tuple(regions, rules);
    }
    // Density branch: the pieces between every boundary point carry the rule curve, and each
    // coverage made of one interval gives three candidates.
    py::object coverage = np.attr("linspace")(5, 100, 10)[py::slice(py::none(), py::none(), py::int_(-1))];
    py::object bandwidth = np.attr("float64")(0.1 * (col.ubold.v - col.lbold.v));
    py::dict hdr_dict = self.attr("hdr")(x, "prob"_a = coverage, "bandwidth"_a = bandwidth);
    std::vector<double> points{col.lbold.v, col.ubold.v};
    for (auto item : hdr_dict) {
        for (double p : doubles(item.second)) points.push_back(p);
    }
    std::vector<double> ev = vexo::core::sorted_unique(points);
    py::array edges = vexo::bind::to_numpy<double>(std::vector<double>(ev));
    Answerer ans;
    choose_slices(ans, ctx, col, ev, opts);
    py::list rule_list, weak_region;
    for (std::size_t i = 0; i + 1 < ev.size(); ++i) {
        Bound lb = edge(edges, ev, i), ub = edge(edges, ev, i + 1);
        extend(rule_list, ans.slices->rule(lb, ub, col.ubold.v == ub.v));
    }
    Bound lo = col.lbold, hi = col.ubold;
    for (auto item : hdr_dict) {
        py::object pts = np.attr("ravel")(item.second);
        if (py::len(pts) != 2) continue;
        Bound a = bound_of(pts[py::int_(0)]), b = bound_of(pts[py::int_(1)]);
        if (b.v < a.v) std::swap(a, b);  // a region's bounds, lower first
        extend(weak_region, ans.slices->evaluate(a, b, hi.v == b.v));
        extend(weak_region, ans.slices->evaluate(lo, a, hi.v == a.v));
        extend(weak_region, ans.slices->evaluate(b, hi, true));
        lo = a;
        hi = b;
    }
    auto [regions, rules] = merge_and_consolidate(ctx, *ans.slices, col, weak_region, rule_list);
    return py::make_tuple(regions, rules);
}

py::tuple fit_2d(py::handle self, py::handle x, py::handle scores, bool histogram,
                 const Options& opts) {
    auto np = lib("numpy");
    py::list regions, rules;
    py::list bin_stats;
    self.attr("bin_stats") = bin_stats;
    py::array mat = vexo::bind::numeric_array(x, "x");
    if (mat.ndim() != 2) {
        vexo::bind::raise_value_error("x must be 2-dimensional, got shape " + vexo::bind::shape_text(mat));
    }
    auto all = py::slice(py::none(), py::none(), py::none());
    py::object first = mat[py::make_tuple(all, py::int_(0))];
    py::object second = mat[py::make_tuple(all, py::int_(1))];
    py::object score_arr = np.attr("asarray")(scores);
    Column col = read_column(first);
    if (col.range.count == 0) {
        if (histogram) return py::make_tuple(regions, rules, np.attr("array")(py::list(), "dtype"_a = "float64"));
        return py::make_tuple(regions, rules);
    }
    py::object n_bins = self.attr("n_bins");
    py::object distinct = distinct_values(col, n_bins);
    py::object k = is_true(op("lt")(distinct, n_bins)) ? distinct : n_bins;
    const bool levels = histogram && vexo::diag::level_column(self, 0) && col.range.lo < col.range.hi;
    py::array edges = levels ? vexo::diag::level_edges(col.range.lo, col.range.hi) : bin_edges(col, k, opts.other0);
    // The density slicer keeps the first feature's edges: its older chart draws bin_stats on them.
    if (!histogram) self.attr("bins") = edges;
    std::vector<double> ev = doubles(edges);
    std::vector<double> inner(ev.begin() + 1, ev.end() - 1);
    vexo::bind::F64Array second_view = vexo::bind::F64Array::ensure(second);
    const bool second_f64 = py::array(second).dtype().equal(py::dtype::of<double>());
    py::array score_np = score_arr;
    // Laid out only when there is a score for every row; shorter scores go through numpy's own
    // indexing, which refuses the rows past their end.
    const bool scores_f64 = score_np.ndim() == 1 && score_np.dtype().equal(py::dtype::of<double>()) &&
                            score_np.shape(0) >= col.size();
    vexo::bind::F64Array score_view;
    if (scores_f64) score_view = vexo::bind::F64Array::ensure(score_np);
    // Rows grouped by first-feature bin once; the second feature's values and the scores laid
    // out bin after bin, so each bin's inner scan reads a contiguous view.
    vexo::core::BinLayout layout;
    {
        py::gil_scoped_release release;
        layout = vexo::core::lay_out_by_bins(col.data(), col.size(), inner, second_view.data(),
                                             scores_f64 ? score_view.data() : nullptr,
                                             !(second_f64 && scores_f64));
    }
    const auto& groups = layout.groups;
    py::array_t<double> laid_second = vexo::bind::to_numpy<double>(std::move(layout.a));
    py::array_t<double> laid_scores;
    if (scores_f64) laid_scores = vexo::bind::to_numpy<double>(std::move(layout.b));
    const double* second_sorted = laid_second.data();
    py::object scalar2 = py::array(second).dtype().attr("type");
    const bool own_inner = own_method(self, histogram ? "HistogramSlicing" : "HDRSlicing", "_fit1d");
    // The unscored rows' second-feature values, bin after bin of the same first-feature edges.
    vexo::core::BinLayout other_layout;
    if (!opts.other0.empty()) {
        py::gil_scoped_release release;
        other_layout = vexo::core::lay_out_by_bins(opts.other0.data(),
                                                   static_cast<std::ptrdiff_t>(opts.other0.size()),
                                                   inner, opts.other1.data(), nullptr, false);
    }
    py::object nan = np.attr("nan");
    for (std::size_t j = 0; j + 1 < ev.size(); ++j) {
        const Bound lower = edge(edges, ev, j), upper = edge(edges, ev, j + 1);
        const Bound lb1c = py_max(lower, col.lbold), ub1c = py_min(upper, col.ubold);
        const auto begin = groups.offsets[j], end = groups.offsets[j + 1];
        py::dict row;
        row["lb1"] = lb1c.obj;
        row["ub1"] = ub1c.obj;
        if (begin == end) {
            row["lb2"] = nan;
            row["ub2"] = nan;
            row["support"] = py::int_(0);
            bin_stats.append(row);
            continue;
        }
        const std::int64_t* rows = groups.rows.data() + begin;
        const std::int64_t m = end - begin;
        auto row_positions = [&] {
            return vexo::bind::positions(std::vector<std::int64_t>(rows, rows + m));
        };
        const double* vals = second_sorted + begin;
        auto range2 = vexo::core::value_range(vals, m);
        row["lb2"] = range2.count ? scalar2(range2.lo) : nan;
        row["ub2"] = range2.count ? scalar2(range2.hi) : nan;
        row["support"] = py::int_(m);
        bin_stats.append(row);
        // Views of the laid-out values when they are float64; numpy's own indexing otherwise,
        // so the inner scan sees the caller's types.
        auto part = py::slice(static_cast<py::ssize_t>(begin), static_cast<py::ssize_t>(end), 1);
        py::object xb = second_f64 ? py::object(laid_second[part]) : py::object(second[row_positions()]);
        py::object sb = scores_f64 ? py::object(laid_scores[part]) : py::object(score_arr[row_positions()]);
        py::tuple found;
        if (own_inner) {
            Options bin_opts;
            bin_opts.weak_test = opts.weak_test;
            if (!opts.other0.empty()) {
                const auto o_begin = other_layout.groups.offsets[j], o_end = other_layout.groups.offsets[j + 1];
                bin_opts.other0.assign(other_layout.a.begin() + o_begin, other_layout.a.begin() + o_end);
            }
            found = histogram ? histogram_1d(self, xb, sb, lb1c.obj, ub1c.obj, py::none(), py::none(), bin_opts)
                              : hdr_1d(self, xb, sb, lb1c.obj, ub1c.obj, py::none(), py::none(), bin_opts);
        } else {
            found = self.attr("_fit1d")(xb, sb, "lb1"_a = lb1c.obj, "ub1"_a = ub1c.obj);
        }
        extend(rules, found[1]);
        if (!opts.weak_test) continue;
        // Percent positions within the bin, over its non-missing second-feature values.
        // scipy.stats.percentileofscore: count(a < s) ("strict") or count(a <= s) ("weak")
        // times 100 / n; a missing value is neither below nor at any score.
        auto percent = [&](double at, bool weak) {
            std::ptrdiff_t c = 0;
            if (weak) {
                for (std::int64_t i = 0; i < m; ++i) c += vals[i] <= at;
            } else {
                for (std::int64_t i = 0; i < m; ++i) c += vals[i] < at;
            }
            return np.attr("float64")(static_cast<double>(c) *
                                      (100.0 / static_cast<double>(range2.count)));
        };
        for (py::handle region : found[0]) {
            region[py::str("lb2q")] = percent(as_double(region[py::str("lb2")]), false);
            const double ub2 = as_double(region[py::str("ub2")]);
            region[py::str("ub2q")] = percent(ub2, range2.count && ub2 == range2.hi);
            regions.append(region);
        }
    }
    if (histogram) return py::make_tuple(regions, rules, edges);
    return py::make_tuple(regions, rules);
}

namespace {

// Absolute tolerance of the density's roots, in bandwidths.
constexpr double kRootTolerance = 2e-12;

// A level taken from the sampled densities is often the density of a data value itself (a value
// drawn twice, or a quantile that falls on one sample), so the crossing lies exactly on that
// value. The root finder stops somewhere within its tolerance of it, on one side or the other
// depending on rounding that changes with the feature's units, and so would put the row on
// either side of the region's edge. The crossing is moved onto the data value when one within
// the tolerance has exactly the level's density; otherwise the root is kept.
double on_data_value(const vexo::core::GaussianKde1d& dens, const std::vector<double>& data,
                     double root, double level, double xtol, double lo, double hi) {
    const double reach = 4 * (xtol + 4 * std::numeric_limits<double>::epsilon() * std::fabs(root));
    auto first = std::lower_bound(data.begin(), data.end(), std::max(lo, root - reach));
    double best = root, gap = std::numeric_limits<double>::infinity();
    for (auto it = first; it != data.end() && *it <= std::min(hi, root + reach); ++it) {
        if (it != first && *it == *(it - 1)) continue;
        if (std::exp(dens.log_density(*it)) - level != 0) continue;
        if (std::fabs(*it - root) < gap) {
            gap = std::fabs(*it - root);
            best = *it;
        }
    }
    return best;
}

}  // namespace

py::dict hdr(py::handle self, py::handle x, py::handle prob, py::handle bandwidth) {
    auto np = lib("numpy");
    py::object values = np.attr("ravel")(vexo::bind::as_numbers(x));
    // Missing values take no part in the density.
    if (py::array(values).dtype().kind() == 'f') {
        values = values[op("invert")(np.attr("isnan")(values))];
    }
    // A private generator: the sample repeats for equal settings without touching numpy's
    // global one.
    py::object rng = np.attr("random").attr("RandomState")(self.attr("random_state"));
    py::object kde = lib("sklearn.neighbors").attr("KernelDensity")("kernel"_a = "gaussian",
                                                                     "bandwidth"_a = bandwidth);
    self.attr("kde") = kde;
    // Fitted on the values in ascending order: the same estimator (a kernel sum does not depend
    // on the order of its terms), whose tree builds about three times faster from sorted data.
    // Its densities are summed here, from the same values and the bandwidth it settled on; the
    // estimator stays on the object for the charts.
    auto flat = vexo::bind::F64Array::ensure(values);
    if (!flat) {
        // Values numpy cannot read as numbers: the estimator's own fit reports them.
        kde.attr("fit")(values.attr("reshape")(-1, 1));
        vexo::bind::raise_type_error("x must hold numbers, got dtype " +
                                     py::str(py::array(values).dtype()).cast<std::string>());
    }
    std::vector<double> ascending(flat.data(), flat.data() + flat.shape(0));
    {
        py::gil_scoped_release release;
        std::sort(ascending.begin(), ascending.end());
    }
    py::array_t<double> sorted_values = vexo::bind::to_numpy<double>(std::vector<double>(ascending));
    kde.attr("fit")(sorted_values.attr("reshape")(-1, 1));
    const double h = as_double(kde.attr("bandwidth_"));
    std::unique_ptr<vexo::core::GaussianKde1d> density;
    {
        py::gil_scoped_release release;
        density = std::make_unique<vexo::core::GaussianKde1d>(std::move(ascending), h);
    }
    // exp of the log densities at the points of an array of any shape, as a flat array.
    auto densities = [&density](py::handle at) {
        auto pts = vexo::bind::F64Array::ensure(lib("numpy").attr("ravel")(at));
        std::vector<double> out(static_cast<std::size_t>(pts.shape(0)));
        {
            py::gil_scoped_release release;
            density->log_density(pts.data(), pts.shape(0), out.data());
            for (double& v : out) v = std::exp(v);
        }
        return vexo::bind::to_numpy<double>(std::move(out));
    };
    py::object size = self.attr("kde_subsample_size");
    py::object sample = rng.attr("choice")(values, size);
    py::object sample_density = densities(sample);
    py::object xmin = values.attr("min")(), xmax = values.attr("max")();
    const double lo_v = as_double(xmin), hi_v = as_double(xmax);
    py::object five_bw = op("mul")(bandwidth, 5);
    py::object grid = np.attr("linspace")(op("sub")(xmin, five_bw), op("add")(xmax, five_bw), size)
                          .attr("reshape")(-1, 1);
    // The density on the grid does not depend on the level: evaluated once for all coverages.
    std::vector<double> gd = doubles(densities(grid));
    std::vector<double> gx = doubles(grid);
    // The level difference whose roots brentq seeks: one kernel sum per trial point, visiting
    // only the values within reach of it.
    const vexo::core::GaussianKde1d* dens = density.get();
    py::object scalar_diff = py::cpp_function(
        [dens](double at, double falpha) { return std::exp(dens->log_density(at)) - falpha; },
        py::name("func"), py::arg("x"), py::arg("falpha"));
    py::object brentq = lib("scipy.optimize").attr("brentq");
    // The root finder's absolute tolerance in units of the kernel's width: its default (2e-12)
    // is absolute, so the roots of a feature in small units would be coarse and the regions of
    // c * x would not be those of x scaled by c.
    const double xtol = std::max(kRootTolerance * h, std::numeric_limits<double>::denorm_min());
    const std::vector<double>& data = dens->sorted();
    // Levels are told apart relative to the densest sampled value: a density is in units of 1 / x,
    // so an absolute number of decimals would merge every level of a wide feature (and keep
    // apart near-equal levels of a narrow one), making the regions depend on the feature's units.
    const double peak = as_double(np.attr("max")(sample_density));
    const double level_scale = peak > 0 && std::isfinite(peak) ? peak : 1.0;
    py::dict result;
    py::list levels;
    for (py::handle p : prob) {
        if (is_true(op("eq")(p, 0))) continue;
        py::object alpha = op("sub")(1, op("truediv")(p, 100));
        py::object level = np.attr("quantile")(sample_density, alpha);
        const double lv = as_double(level);
        py::object rounded = lib("builtins").attr("round")(np.attr("float64")(lv / level_scale), 5);
        if (levels.contains(rounded)) continue;
        levels.append(rounded);
        std::vector<double> diff(gd.size());
        bool all_below = true;
        for (std::size_t i = 0; i < gd.size(); ++i) {
            diff[i] = gd[i] - lv;
            if (!(diff[i] < 0)) all_below = false;
        }
        py::list pts;
        if (all_below) {
            const auto m = static_cast<std::size_t>(std::max_element(gd.begin(), gd.end()) - gd.begin());
            py::object half = op("truediv")(op("truediv")(p, level), 200);
            py::object centre = np.attr("float64")(gx[m]);
            pts.append(op("sub")(centre, half));
            pts.append(op("add")(centre, half));
        } else {
            for (std::size_t i = 0; i < diff.size(); ++i)
                if (diff[i] == 0) pts.append(np.attr("float64")(gx[i]));
            for (std::size_t i = 0; i + 1 < diff.size(); ++i) {
                if (!(diff[i] * diff[i + 1] < 0)) continue;
                // A crossing beyond an end of the data is clipped to that end below. The sign of
                // the difference at the end says exactly on which side the crossing lies; the
                // root finder's tolerance could leave it a rounding step inside the data and so
                // drop the end value from a region that holds it (the widest coverage).
                if (gx[i] < hi_v && hi_v < gx[i + 1]) {
                    const double at_end = std::exp(dens->log_density(hi_v)) - lv;
                    if (at_end == 0 || (at_end > 0) == (diff[i] > 0)) {
                        pts.append(xmax);
                        continue;
                    }
                }
                if (gx[i] < lo_v && lo_v < gx[i + 1]) {
                    const double at_end = std::exp(dens->log_density(lo_v)) - lv;
                    if (at_end == 0 || (at_end > 0) == (diff[i + 1] > 0)) {
                        pts.append(xmin);
                        continue;
                    }
                }
                const double root = as_double(
                    brentq(scalar_diff, gx[i], gx[i + 1], "args"_a = py::make_tuple(level),
                           "xtol"_a = xtol));
                pts.append(np.attr("float64")(on_data_value(*dens, data, root, lv, xtol, gx[i], gx[i + 1])));
            }
        }
        py::object arr = np.attr("clip")(np.attr("array")(pts, "dtype"_a = "float64"), xmin, xmax);
        // Ascending, so that consecutive points enclose the parts of the region.
        result[p] = np.attr("sort")(arr);
    }
    return result;
}

void fit_hook(py::handle self, py::handle x, py::handle y, py::handle scores, py::handle fnames,
              bool histogram) {
    self.attr("x") = x;
    self.attr("y") = y;
    self.attr("scores") = scores;
    self.attr("rule_list") = py::list();
    self.attr("weak_region") = py::list();
    derive_threshold(self, scores);
    py::list names = fit_feature_names(self, x);
    py::list fidx = slicing_positions(names, fnames);
    self.attr("fidx") = fidx;
    vexo::diag::check_slicing_count(names, fidx);
    Options opts;
    opts.weak_test = vexo::diag::judges_slices(self, {scores});
    const char* cls = histogram ? "HistogramSlicing" : "HDRSlicing";
    py::object mat = vexo::bind::as_numbers(x);
    auto all = py::slice(py::none(), py::none(), py::none());
    // Set by BaseSlicing.fit for the length of the hook only.
    py::object unscored = vexo::bind::attr_or(self, kUnscoredRows, py::none());
    if (!unscored.is_none()) {
        py::object other = vexo::bind::as_numbers(unscored);
        opts.other0 = doubles(other[py::make_tuple(all, fidx[0])]);
        if (py::len(fidx) > 1) opts.other1 = doubles(other[py::make_tuple(all, fidx[1])]);
    }
    py::tuple found;
    if (py::len(fidx) == 1) {
        py::object column = mat[py::make_tuple(all, fidx[py::int_(0)])];
        if (own_method(self, cls, "_fit1d")) {
            found = histogram ? histogram_1d(self, column, scores, py::none(), py::none(), py::none(), py::none(), opts)
                              : hdr_1d(self, column, scores, py::none(), py::none(), py::none(), py::none(), opts);
        } else {
            found = self.attr("_fit1d")(column, scores);
        }
    } else {
        py::list cols;
        cols.append(fidx[0]);
        cols.append(fidx[1]);
        py::object pair = mat[py::make_tuple(all, cols)];
        if (own_method(self, cls, "_fit2d")) {
            found = fit_2d(self, pair, scores, histogram, opts);
        } else {
            found = self.attr("_fit2d")(pair, scores);
        }
    }
    self.attr("weak_region") = opts.weak_test ? py::object(found[0]) : py::object(py::list());
    self.attr("rule_list") = found[1];
    if (histogram) self.attr("bins1d") = found[2];
}

}  // namespace vexo::frailscan::scan
