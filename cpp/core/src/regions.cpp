/*
 * Finds which rows fall inside intervals on one or two features, and the largest value among them.
 * The free functions scan a column for a single interval, while RegionIndex serves many regions in
 * one pass by binary search over disjoint intervals. set_first must succeed before the index is
 * queried; max_within_first can then run, and with two features set_second must also succeed
 * before rows is called. Either setter returns false when intervals overlap in a way the search
 * can't handle.
 */
#include "vexo/core/regions.hpp"

#include "vexo/core/threads.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::core {

namespace {

// Sorted by lower bound, may two consecutive intervals share a value?
bool overlap(const Interval& a, const Interval& b) {
    // Touching bounds count as shared only if a includes its upper bound: [0, 1] and [1, 2)
    // overlap, [0, 1) and [1, 2) do not.
    return !(a.ub < b.lb || (a.ub == b.lb && !a.right));
}

// The right flag is left out of the order. Intervals that differ only in it tie, and overlap then
// reports them.
bool by_bounds(const Interval& a, const Interval& b) {
    return a.lb < b.lb || (a.lb == b.lb && a.ub < b.ub);
}

bool same(const Interval& a, const Interval& b) {
    return a.lb == b.lb && a.ub == b.ub && a.right == b.right;
}

// Rows of work per thread: below twice this many, thread_count settles on one thread.
constexpr std::ptrdiff_t kRowGrain = 1 << 16;

}  // namespace

double nan_max(const ColumnView& x) {
    double best = std::numeric_limits<double>::quiet_NaN();
    for (std::ptrdiff_t i = 0; i < x.n; ++i) {
        const double v = x[i];
        // v == v drops NaN. The negated test is true while best is still NaN, so the first number
        // gets in; v > best would never let it.
        if (v == v && !(v <= best)) best = v;
    }
    return best;
}

// The interval is tested on x, the maximum taken from y in the same row. NaN means no row inside
// had a number.
double nan_max_within(const ColumnView& y, const ColumnView& x, const Interval& in) {
    double best = std::numeric_limits<double>::quiet_NaN();
    for (std::ptrdiff_t i = 0; i < x.n; ++i) {
        if (!in.holds(x[i])) continue;
        const double v = y[i];
        if (v == v && !(v <= best)) best = v;
    }
    return best;
}

// Rows come out ascending. in1 is read only when x1 is given, so it may be null with it.
std::vector<std::int64_t> rows_within(const ColumnView& x0, const Interval& in0,
                                      const ColumnView* x1, const Interval* in1) {
    std::vector<std::int64_t> out;
    for (std::ptrdiff_t i = 0; i < x0.n; ++i) {
        if (in0.holds(x0[i]) && (x1 == nullptr || in1->holds((*x1)[i]))) out.push_back(i);
    }
    return out;
}

// Regions with the same first interval share a group. After a false return the groups are only
// partly filled and must not be queried.
bool RegionIndex::set_first(const std::vector<Interval>& first, bool one_feature) {
    one_ = one_feature;
    n_regions_ = first.size();
    groups_.clear();
    group_lows_.clear();
    // Regions with an empty interval keep -1: they join no group, get a NaN maximum and receive no
    // rows.
    group_of_.assign(n_regions_, -1);
    second_.clear();
    std::vector<std::ptrdiff_t> order;
    for (std::size_t r = 0; r < n_regions_; ++r) {
        if (!first[r].empty()) order.push_back(static_cast<std::ptrdiff_t>(r));
    }
    std::stable_sort(order.begin(), order.end(), [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        return by_bounds(first[static_cast<std::size_t>(a)], first[static_cast<std::size_t>(b)]);
    });
    for (std::ptrdiff_t r : order) {
        const Interval& iv = first[static_cast<std::size_t>(r)];
        // Sorting puts equal intervals next to each other, so comparing with the last group is
        // enough.
        if (!groups_.empty() && same(groups_.back().first, iv)) {
            // With one feature, two equal intervals would claim the same rows, while a row can go
            // to just one region.
            if (one_) return false;
        } else {
            if (!groups_.empty() && overlap(groups_.back().first, iv)) return false;
            groups_.push_back(Group{iv, {}});
            group_lows_.push_back(iv.lb);
        }
        groups_.back().regions.push_back(r);
        group_of_[static_cast<std::size_t>(r)] = static_cast<std::ptrdiff_t>(groups_.size()) - 1;
    }
    return true;
}

// Groups are disjoint and ascending, so only the last one starting at or below v can hold it. With
// lows {0, 2, 5} and v = 3 that is group 1; the final holds test rejects values in a gap between
// groups.
std::ptrdiff_t RegionIndex::find_group(double v) const {
    if (v != v) return -1;
    const auto at = std::upper_bound(group_lows_.begin(), group_lows_.end(), v) - group_lows_.begin();
    if (at == 0) return -1;
    const std::ptrdiff_t g = at - 1;
    return groups_[static_cast<std::size_t>(g)].first.holds(v) ? g : -1;
}

std::ptrdiff_t RegionIndex::find_region(const Group& g, double v) const {
    if (v != v) return -1;
    // A group holds few regions: a linear walk over them in ascending order.
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t r : g.regions) {
        const Interval& iv = second_[static_cast<std::size_t>(r)];
        // set_second sorted the regions by lower bound, so the later ones start above v too.
        if (iv.lb > v) break;
        if (iv.holds(v)) {
            found = r;
            break;
        }
    }
    return found;
}

std::vector<double> RegionIndex::max_within_first(const ColumnView& x, const ColumnView& y) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int threads = thread_count(x.n, kRowGrain);
    // One row of maxima per part, so threads write without locks; the parts are merged per region
    // below.
    std::vector<std::vector<double>> part(static_cast<std::size_t>(threads),
                                          std::vector<double>(groups_.size(), nan));
    parallel_for(threads, threads, [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        for (std::ptrdiff_t t = a; t < b; ++t) {
            auto& best = part[static_cast<std::size_t>(t)];
            // Parts meet without gaps: 10 rows over 4 threads split at 0, 2, 5, 7 and 10.
            const std::ptrdiff_t lo = x.n * t / threads, hi = x.n * (t + 1) / threads;
            for (std::ptrdiff_t i = lo; i < hi; ++i) {
                const std::ptrdiff_t g = find_group(x[i]);
                if (g < 0) continue;
                const double v = y[i];
                double& m = best[static_cast<std::size_t>(g)];
                if (v == v && !(v <= m)) m = v;
            }
        }
    });
    std::vector<double> out(n_regions_, nan);
    for (std::size_t r = 0; r < n_regions_; ++r) {
        const std::ptrdiff_t g = group_of_[r];
        if (g < 0) continue;
        double m = nan;
        for (const auto& best : part) {
            const double v = best[static_cast<std::size_t>(g)];
            if (v == v && !(v <= m)) m = v;
        }
        out[r] = m;
    }
    return out;
}

// Needs an entry for each region given to set_first. Second intervals must be disjoint only within
// a group; regions in different groups are already apart on the first feature.
bool RegionIndex::set_second(const std::vector<Interval>& second) {
    second_ = second;
    for (Group& g : groups_) {
        auto& rs = g.regions;
        rs.erase(std::remove_if(rs.begin(), rs.end(),
                                [&](std::ptrdiff_t r) { return second_[static_cast<std::size_t>(r)].empty(); }),
                 rs.end());
        std::stable_sort(rs.begin(), rs.end(), [&](std::ptrdiff_t a, std::ptrdiff_t b) {
            return by_bounds(second_[static_cast<std::size_t>(a)], second_[static_cast<std::size_t>(b)]);
        });
        for (std::size_t i = 1; i < rs.size(); ++i) {
            // After sorting, checking neighbours suffices: the first overlap in the order always
            // shows up between two consecutive intervals.
            if (overlap(second_[static_cast<std::size_t>(rs[i - 1])], second_[static_cast<std::size_t>(rs[i])])) {
                return false;
            }
        }
    }
    return true;
}

// Rows are labelled with their region in parallel, then handed out serially, which keeps each
// region's rows ascending whatever the thread count.
std::vector<std::vector<std::int64_t>> RegionIndex::rows(const ColumnView& x0,
                                                         const ColumnView& x1) const {
    const std::ptrdiff_t n = x0.n;
    std::vector<std::int32_t> at(static_cast<std::size_t>(n));
    parallel_for(n, thread_count(n, kRowGrain), [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        for (std::ptrdiff_t i = a; i < b; ++i) {
            std::ptrdiff_t r = -1;
            const std::ptrdiff_t g = find_group(x0[i]);
            if (g >= 0) {
                const Group& grp = groups_[static_cast<std::size_t>(g)];
                // With one feature set_first allowed a single region per group, so x1 is not read.
                r = one_ ? grp.regions.front() : find_region(grp, x1[i]);
            }
            at[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(r);
        }
    });
    std::vector<std::size_t> counts(n_regions_, 0);
    for (std::int32_t r : at) {
        if (r >= 0) ++counts[static_cast<std::size_t>(r)];
    }
    std::vector<std::vector<std::int64_t>> out(n_regions_);
    for (std::size_t r = 0; r < n_regions_; ++r) out[r].reserve(counts[r]);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const std::int32_t r = at[static_cast<std::size_t>(i)];
        if (r >= 0) out[static_cast<std::size_t>(r)].push_back(i);
    }
    return out;
}

}  // namespace vexo::core
