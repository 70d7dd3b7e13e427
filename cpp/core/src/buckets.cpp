#include "vexo/core/buckets.hpp"

#include "vexo/core/numeric.hpp"
#include "vexo/core/slicing.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace vexo::core {

ValueRange value_range(const double* x, std::ptrdiff_t n) {
    ValueRange r;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (v != v) continue;
        if (r.count == 0) {
            r.lo = r.hi = v;
        } else {
            if (v < r.lo) r.lo = v;
            if (v > r.hi) r.hi = v;
        }
        ++r.count;
    }
    return r;
}

std::ptrdiff_t distinct_count_capped(const double* x, std::ptrdiff_t n, std::ptrdiff_t cap) {
    std::unordered_set<double> seen;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (v != v) continue;
        seen.insert(v == 0.0 ? 0.0 : v);  // -0.0 and 0.0 are one value
        if (static_cast<std::ptrdiff_t>(seen.size()) > cap) return cap + 1;
    }
    return static_cast<std::ptrdiff_t>(seen.size());
}

std::vector<double> sorted_unique(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v != v; }),
                 values.end());
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

BinGroups group_by_bins(const double* x, std::ptrdiff_t n, const std::vector<double>& inner) {
    const std::size_t k = inner.size() + 1;
    std::vector<std::int32_t> bin(static_cast<std::size_t>(n));
    BinGroups g;
    g.offsets.assign(k + 1, 0);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (v != v) {
            bin[i] = -1;
            continue;
        }
        const auto j = std::upper_bound(inner.begin(), inner.end(), v) - inner.begin();
        bin[i] = static_cast<std::int32_t>(j);
        ++g.offsets[j + 1];
    }
    for (std::size_t j = 0; j < k; ++j) g.offsets[j + 1] += g.offsets[j];
    g.rows.resize(static_cast<std::size_t>(g.offsets[k]));
    std::vector<std::int64_t> next(g.offsets.begin(), g.offsets.end() - 1);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (bin[i] >= 0) g.rows[next[bin[i]]++] = i;
    }
    return g;
}

EdgeBuckets::EdgeBuckets(const double* x, std::ptrdiff_t n, std::vector<double> edges)
    : x_(x), n_(n), edges_(sorted_unique(std::move(edges))) {
    const std::size_t nb = 2 * edges_.size() + 2;
    bucket_.resize(static_cast<std::size_t>(n));
    offsets_.assign(nb + 1, 0);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = x[i];
        if (v != v) {
            bucket_[i] = -1;
            continue;
        }
        const auto k = std::upper_bound(edges_.begin(), edges_.end(), v) - edges_.begin() - 1;
        std::int32_t b;
        if (k < 0) {
            b = 0;
        } else {
            b = static_cast<std::int32_t>(edges_[k] == v ? 2 * k + 1 : 2 * k + 2);
        }
        bucket_[i] = b;
        ++offsets_[b + 1];
    }
    for (std::size_t b = 0; b < nb; ++b) offsets_[b + 1] += offsets_[b];
    rows_.resize(static_cast<std::size_t>(offsets_[nb]));
    std::vector<std::int64_t> next(offsets_.begin(), offsets_.end() - 1);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (bucket_[i] >= 0) rows_[next[bucket_[i]]++] = i;
    }
}

bool EdgeBuckets::bucket_range(double lb, double ub, bool right, std::ptrdiff_t& first,
                               std::ptrdiff_t& last) const {
    auto edge_index = [this](double v) -> std::ptrdiff_t {
        auto it = std::lower_bound(edges_.begin(), edges_.end(), v);
        if (it == edges_.end() || *it != v) return -1;
        return it - edges_.begin();
    };
    const std::ptrdiff_t i = edge_index(lb);
    const std::ptrdiff_t j = edge_index(ub);
    if (i < 0 || j < 0) return false;
    first = 2 * i + 1;
    last = right ? 2 * j + 1 : 2 * j;  // an empty range when last < first
    return true;
}

std::ptrdiff_t EdgeBuckets::count(double lb, double ub, bool right) const {
    std::ptrdiff_t first = 0, last = 0;
    if (!bucket_range(lb, ub, right, first, last)) {
        return static_cast<std::ptrdiff_t>(select_rows(x_, n_, lb, ub, right).size());
    }
    if (last < first) return 0;
    return offsets_[last + 1] - offsets_[first];
}

std::vector<std::int64_t> EdgeBuckets::merged_rows(std::ptrdiff_t first,
                                                   std::ptrdiff_t last) const {
    // Runs (one per non-empty bucket) merged pairwise until one ascending run is left.
    std::vector<std::int64_t> buf(rows_.begin() + offsets_[first], rows_.begin() + offsets_[last + 1]);
    std::vector<std::size_t> bounds{0};
    for (std::ptrdiff_t b = first; b <= last; ++b) {
        const std::size_t end = static_cast<std::size_t>(offsets_[b + 1] - offsets_[first]);
        if (end != bounds.back()) bounds.push_back(end);
    }
    std::vector<std::int64_t> tmp(buf.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> next{0};
        std::size_t r = 0;
        for (; r + 2 < bounds.size(); r += 2) {
            std::merge(buf.begin() + bounds[r], buf.begin() + bounds[r + 1],
                       buf.begin() + bounds[r + 1], buf.begin() + bounds[r + 2],
                       tmp.begin() + bounds[r]);
            next.push_back(bounds[r + 2]);
        }
        if (r + 1 < bounds.size()) {
            std::copy(buf.begin() + bounds[r], buf.begin() + bounds[r + 1], tmp.begin() + bounds[r]);
            next.push_back(bounds[r + 1]);
        }
        buf.swap(tmp);
        bounds.swap(next);
    }
    return buf;
}

void EdgeBuckets::gather(const double* scores, std::ptrdiff_t first, std::ptrdiff_t last,
                         std::vector<double>& out) const {
    const std::ptrdiff_t m = offsets_[last + 1] - offsets_[first];
    out.clear();
    out.reserve(static_cast<std::size_t>(m));
    std::ptrdiff_t runs = 0;
    for (std::ptrdiff_t b = first; b <= last; ++b) runs += offsets_[b + 1] > offsets_[b];
    if (runs <= 1) {
        for (std::ptrdiff_t p = offsets_[first]; p < offsets_[last + 1]; ++p)
            out.push_back(scores[rows_[p]]);
        return;
    }
    std::ptrdiff_t levels = 0;
    while ((std::ptrdiff_t{1} << levels) < runs) ++levels;
    if (3 * m * levels > n_) {
        // Most of the column: one pass over the bucket ids is cheaper than merging the runs.
        const auto lo = static_cast<std::uint32_t>(first);
        const auto span = static_cast<std::uint32_t>(last - first);
        for (std::ptrdiff_t i = 0; i < n_; ++i) {
            if (static_cast<std::uint32_t>(bucket_[i]) - lo <= span) out.push_back(scores[i]);
        }
        return;
    }
    for (std::int64_t r : merged_rows(first, last)) out.push_back(scores[r]);
}

double EdgeBuckets::mean(const double* scores, double lb, double ub, bool right) const {
    std::ptrdiff_t first = 0, last = 0;
    std::vector<double> picked;
    if (!bucket_range(lb, ub, right, first, last)) {
        auto rows = select_rows(x_, n_, lb, ub, right);
        return numpy_mean_at(scores, rows.data(), static_cast<std::ptrdiff_t>(rows.size()));
    }
    if (last < first) return std::numeric_limits<double>::quiet_NaN();
    gather(scores, first, last, picked);
    return numpy_mean(picked.data(), static_cast<std::ptrdiff_t>(picked.size()));
}

std::vector<std::int64_t> EdgeBuckets::rows(double lb, double ub, bool right) const {
    std::ptrdiff_t first = 0, last = 0;
    if (!bucket_range(lb, ub, right, first, last)) return select_rows(x_, n_, lb, ub, right);
    if (last < first) return {};
    return merged_rows(first, last);
}

}  // namespace vexo::core
