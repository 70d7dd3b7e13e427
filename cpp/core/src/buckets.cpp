#include "vexo/core/buckets.hpp"

#include "vexo/core/numeric.hpp"
#include "vexo/core/slicing.hpp"
#include "vexo/core/threads.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <limits>
#include <unordered_set>

namespace vexo::core {

namespace {

// Finds, for a value, the number of edges at or below it minus one (the piece it falls in; -1
// below the first edge). A uniform grid over the edge range gives a nearby starting piece; the
// exact piece is then found by comparing with the edges themselves.
class PieceLocator {
public:
    explicit PieceLocator(const std::vector<double>& edges) {
        const auto E = static_cast<std::ptrdiff_t>(edges.size());
        // Edges between two sentinels, so that the exact search needs no bounds checks.
        padded_.reserve(edges.size() + 2);
        padded_.push_back(-std::numeric_limits<double>::infinity());
        padded_.insert(padded_.end(), edges.begin(), edges.end());
        padded_.push_back(std::numeric_limits<double>::infinity());
        if (E >= 2 && std::isfinite(edges.front()) && std::isfinite(edges.back())) {
            lo_ = edges.front();
            const std::ptrdiff_t cells = 8 * E;
            scale_ = static_cast<double>(cells) / (edges.back() - lo_);
            if (std::isfinite(scale_) && scale_ > 0) {
                hint_.resize(static_cast<std::size_t>(cells) + 1);
                for (std::ptrdiff_t c = 0; c <= cells; ++c) {
                    const double at = lo_ + static_cast<double>(c) / scale_;
                    hint_[c] = static_cast<std::int32_t>(
                        std::upper_bound(edges.begin(), edges.end(), at) - edges.begin());
                }
                top_ = static_cast<double>(cells);
            }
        }
    }
    std::ptrdiff_t operator()(double v) const {
        const double* e = padded_.data();
        std::ptrdiff_t k;  // index into padded_: padded_[k] <= v < padded_[k + 1]
        if (hint_.empty()) {
            k = std::upper_bound(padded_.begin() + 1, padded_.end() - 1, v) - padded_.begin() - 1;
        } else {
            double c = (v - lo_) * scale_;
            c = c < 0 ? 0 : (c > top_ ? top_ : c);
            k = hint_[static_cast<std::size_t>(c)];
        }
        while (e[k + 1] <= v) ++k;
        while (e[k] > v) --k;
        return k - 1;
    }

private:
    std::vector<double> padded_;
    std::vector<std::int32_t> hint_;
    double lo_ = 0.0, scale_ = 0.0, top_ = 0.0;
};

// Number of edges at or below each value, a block of rows at a time so that the compiler
// vectorises the comparisons (exact: they add whole numbers); `missing` for NaN.
template <class Id>
inline void count_edges(const double* x, std::ptrdiff_t n, const double* edges, std::ptrdiff_t E,
                        Id missing, Id* out) {
    constexpr std::ptrdiff_t kBlock = 256;
    double tally[kBlock];
    for (std::ptrdiff_t s = 0; s < n; s += kBlock) {
        const std::ptrdiff_t m = std::min(kBlock, n - s);
        const double* xs = x + s;
        for (std::ptrdiff_t i = 0; i < m; ++i) tally[i] = 0.0;
        for (std::ptrdiff_t t = 0; t < E; ++t) {
            const double e = edges[t];
            for (std::ptrdiff_t i = 0; i < m; ++i) tally[i] += xs[i] >= e ? 1.0 : 0.0;
        }
        for (std::ptrdiff_t i = 0; i < m; ++i) {
            out[s + i] = xs[i] == xs[i] ? static_cast<Id>(tally[i]) : missing;
        }
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define VEXO_X86_DISPATCH 1
// The same loop built for wider vectors, taken when the processor has them.
template <class Id>
__attribute__((target("avx2"), flatten)) void count_edges_avx2(const double* x, std::ptrdiff_t n,
                                                      const double* edges, std::ptrdiff_t E,
                                                      Id missing, Id* out) {
    count_edges(x, n, edges, E, missing, out);
}
#else
#define VEXO_X86_DISPATCH 0
#endif

// Bucket of every value: the number of edges at or below it (0 below the first edge), or
// `missing` for NaN. Few edges are counted directly; with more, each value is located on the grid.
template <class Id>
void bucket_ids_serial(const double* x, std::ptrdiff_t n, const std::vector<double>& edges,
                       Id missing, Id* out) {
    const auto E = static_cast<std::ptrdiff_t>(edges.size());
#if VEXO_X86_DISPATCH
    static const bool wide = __builtin_cpu_supports("avx2");
#else
    constexpr bool wide = false;
#endif
    // Where counting every edge stops being cheaper than locating each value.
    if (E > (wide ? 32 : 16)) {
        const PieceLocator locate(edges);
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const double v = x[i];
            out[i] = v == v ? static_cast<Id>(locate(v) + 1) : missing;
        }
        return;
    }
#if VEXO_X86_DISPATCH
    if (wide) {
        count_edges_avx2(x, n, edges.data(), E, missing, out);
        return;
    }
#endif
    count_edges(x, n, edges.data(), E, missing, out);
}

// Each row's id depends on its value only: blocks of rows go to separate cores.
template <class Id>
void bucket_ids(const double* x, std::ptrdiff_t n, const std::vector<double>& edges, Id missing,
                Id* out) {
    parallel_for(n, thread_count(n, std::ptrdiff_t{1} << 17), [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        bucket_ids_serial(x + a, b - a, edges, missing, out + a);
    });
}

}  // namespace

ValueRange value_range(const double* x, std::ptrdiff_t n, std::ptrdiff_t stride) {
    ValueRange r;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = x[i * stride];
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

std::ptrdiff_t distinct_count_capped(const double* x, std::ptrdiff_t n, std::ptrdiff_t cap,
                                     std::ptrdiff_t stride) {
    std::unordered_set<double> seen;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = x[i * stride];
        if (v != v) continue;
        seen.insert(v == 0.0 ? 0.0 : v);  // -0.0 and 0.0 are one value
        if (static_cast<std::ptrdiff_t>(seen.size()) > cap) return cap + 1;
    }
    return static_cast<std::ptrdiff_t>(seen.size());
}

void snap_edges_to_values(const double* x, std::ptrdiff_t n, std::vector<double>& edges,
                          double eps) {
    const auto k = static_cast<std::ptrdiff_t>(edges.size()) - 1;
    if (k < 2) return;
    const double lo = edges.front(), hi = edges.back();
    const double step = (hi - lo) / static_cast<double>(k);
    // The edges are lo + i * step rounded, the values rounded on their own: a few units in the
    // last place of the range's magnitude; never more than a quarter of a bin.
    const double tol = std::min(8 * eps * std::max(std::fabs(lo), std::fabs(hi)), step / 4);
    if (!(tol > 0) || !std::isfinite(step)) return;
    std::vector<double> best(static_cast<std::size_t>(k + 1), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> gap(static_cast<std::size_t>(k + 1), std::numeric_limits<double>::infinity());
    for (std::ptrdiff_t r = 0; r < n; ++r) {
        const double v = x[r];
        if (!(v >= lo && v <= hi)) continue;  // missing values, and none beyond the ends
        const auto near = static_cast<std::ptrdiff_t>(std::floor((v - lo) / step + 0.5));
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(1, near - 1);
             j <= std::min(k - 1, near + 1); ++j) {
            const auto at = static_cast<std::size_t>(j);
            const double d = std::fabs(v - edges[at]);
            if (d > tol) continue;
            if (d < gap[at] || (d == gap[at] && v < best[at])) {
                gap[at] = d;
                best[at] = v;
            }
        }
    }
    for (std::ptrdiff_t j = 1; j < k; ++j) {
        const auto at = static_cast<std::size_t>(j);
        if (gap[at] <= tol) edges[at] = best[at];
    }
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
    bucket_ids(x, n, inner, std::int32_t{-1}, bin.data());
    for (std::ptrdiff_t i = 0; i < n; ++i) g.offsets[bin[i] + 1] += bin[i] >= 0;
    for (std::size_t j = 0; j < k; ++j) g.offsets[j + 1] += g.offsets[j];
    g.rows.resize(static_cast<std::size_t>(g.offsets[k]));
    std::vector<std::int64_t> next(g.offsets.begin(), g.offsets.end() - 1);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (bin[i] >= 0) g.rows[next[bin[i]]++] = i;
    }
    return g;
}

BinLayout lay_out_by_bins(const double* x, std::ptrdiff_t n, const std::vector<double>& inner,
                          const double* a, const double* b, bool keep_rows) {
    if (keep_rows) {
        BinLayout out;
        out.groups = group_by_bins(x, n, inner);
        const auto& rows = out.groups.rows;
        out.a.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) out.a[i] = a[rows[i]];
        if (b != nullptr) {
            out.b.resize(rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) out.b[i] = b[rows[i]];
        }
        return out;
    }
    const std::size_t k = inner.size() + 1;
    if (k < 255) {
        // Bin of each row kept in one byte, counted in four interleaved tallies so that
        // consecutive rows of one bin do not wait on each other's increment.
        std::unique_ptr<std::uint8_t[]> bin(new std::uint8_t[static_cast<std::size_t>(n)]);
        bucket_ids(x, n, inner, static_cast<std::uint8_t>(k), bin.get());
        std::vector<std::int64_t> tally(4 * (k + 1), 0);
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            ++tally[(static_cast<std::size_t>(i) & 3) * (k + 1) + bin[i]];
        }
        BinLayout out;
        auto& offsets = out.groups.offsets;
        offsets.assign(k + 1, 0);
        for (std::size_t j = 0; j < k; ++j) {
            offsets[j + 1] = offsets[j] + tally[j] + tally[(k + 1) + j] + tally[2 * (k + 1) + j] +
                             tally[3 * (k + 1) + j];
        }
        out.a.resize(static_cast<std::size_t>(offsets[k]));
        if (b != nullptr) out.b.resize(out.a.size());
        // Write cursors per bin; missing values go to a last slot that never advances.
        std::vector<double> sink_a(1), sink_b(1);
        std::vector<double*> da(k + 1), db(k + 1);
        for (std::size_t j = 0; j < k; ++j) {
            da[j] = out.a.data() + offsets[j];
            db[j] = b != nullptr ? out.b.data() + offsets[j] : nullptr;
        }
        std::vector<std::int64_t> step(k + 1, 1);
        da[k] = sink_a.data();
        db[k] = sink_b.data();
        step[k] = 0;
        if (b != nullptr) {
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const std::uint8_t j = bin[i];
                *da[j] = a[i];
                *db[j] = b[i];
                da[j] += step[j];
                db[j] += step[j];
            }
        } else {
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const std::uint8_t j = bin[i];
                *da[j] = a[i];
                da[j] += step[j];
            }
        }
        return out;
    }
    // Two passes that locate each value again rather than storing its bin: less memory to touch.
    const PieceLocator locate(inner);
    BinLayout out;
    auto& offsets = out.groups.offsets;
    offsets.assign(k + 1, 0);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (x[i] == x[i]) ++offsets[locate(x[i]) + 2];
    }
    for (std::size_t j = 0; j < k; ++j) offsets[j + 1] += offsets[j];
    out.a.resize(static_cast<std::size_t>(offsets[k]));
    if (b != nullptr) out.b.resize(out.a.size());
    std::vector<std::int64_t> next(offsets.begin(), offsets.end() - 1);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (x[i] != x[i]) continue;
        const std::int64_t p = next[locate(x[i]) + 1]++;
        out.a[p] = a[i];
        if (b != nullptr) out.b[p] = b[i];
    }
    return out;
}

EdgeBuckets::EdgeBuckets(const double* x, std::ptrdiff_t n, std::vector<double> edges)
    : x_(x), n_(n), edges_(sorted_unique(std::move(edges))) {
    if (static_cast<std::uint64_t>(n) > std::numeric_limits<Row>::max()) {
        throw std::length_error("a column of more than 2^32 rows is not supported");
    }
    const auto E = static_cast<std::ptrdiff_t>(edges_.size());
    const std::size_t nb = static_cast<std::size_t>(E) + 1;
    bucket_.reset(new std::int32_t[static_cast<std::size_t>(n)]);
    offsets_.assign(nb + 1, 0);
    eq_.resize(nb);
    eq_ready_.assign(nb, 0);
    bucket_ids(x, n, edges_, std::int32_t{-1}, bucket_.get());
    // Four interleaved tallies, so that consecutive rows of one bucket do not wait on each
    // other's increment; slot 0 of each takes the missing values and is not read.
    std::vector<std::int64_t> tally(4 * (nb + 1), 0);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        ++tally[(static_cast<std::size_t>(i) & 3) * (nb + 1) + static_cast<std::size_t>(bucket_[i] + 1)];
    }
    for (std::size_t b = 0; b < nb; ++b) {
        offsets_[b + 1] = offsets_[b] + tally[b + 1] + tally[(nb + 1) + b + 1] +
                          tally[2 * (nb + 1) + b + 1] + tally[3 * (nb + 1) + b + 1];
    }
    rows_.reset(new Row[static_cast<std::size_t>(offsets_[nb])]);
    std::vector<std::int64_t> next(offsets_.begin(), offsets_.end() - 1);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const std::int32_t b = bucket_[i];
        if (b >= 0) rows_[next[b]++] = static_cast<Row>(i);
    }
}

const std::vector<EdgeBuckets::Row>& EdgeBuckets::equal_rows(std::ptrdiff_t b) const {
    // Rows of piece b - 1 that equal its lower edge, found when first asked for.
    if (!eq_ready_[b]) {
        const double at = edges_[b - 1];
        for (std::int64_t p = offsets_[b]; p < offsets_[b + 1]; ++p)
            if (x_[rows_[p]] == at) eq_[b].push_back(rows_[p]);
        eq_ready_[b] = 1;
    }
    return eq_[b];
}

bool EdgeBuckets::query(double lb, double ub, bool right, Query& q) const {
    auto edge_index = [this](double v) -> std::ptrdiff_t {
        auto it = std::lower_bound(edges_.begin(), edges_.end(), v);
        if (it == edges_.end() || *it != v) return -1;
        return it - edges_.begin();
    };
    const std::ptrdiff_t i = edge_index(lb);
    const std::ptrdiff_t j = edge_index(ub);
    if (i < 0 || j < 0) return false;
    q = Query{};
    if (i > j) return true;  // lb > ub: no value qualifies
    q.first = i + 1;
    q.last = j;  // pieces i .. j-1; empty when i == j
    if (right) q.extra = j + 1;
    return true;
}

std::ptrdiff_t EdgeBuckets::count(const Query& q) const {
    std::ptrdiff_t c = q.last >= q.first ? offsets_[q.last + 1] - offsets_[q.first] : 0;
    if (q.extra >= 0) c += static_cast<std::ptrdiff_t>(equal_rows(q.extra).size());
    return c;
}

std::ptrdiff_t EdgeBuckets::count(double lb, double ub, bool right) const {
    Query q;
    if (!query(lb, ub, right, q)) {
        return static_cast<std::ptrdiff_t>(select_rows(x_, n_, lb, ub, right).size());
    }
    return count(q);
}

void EdgeBuckets::gather(const double* scores, const Query& q, std::vector<double>& out) const {
    const std::ptrdiff_t m = count(q);
    out.resize(static_cast<std::size_t>(m));
    if (m == 0) return;
    // Runs of ascending rows: one per non-empty piece, plus the rows at the upper bound.
    std::vector<std::pair<const Row*, const Row*>> runs;
    for (std::ptrdiff_t b = q.first; b <= q.last; ++b) {
        if (offsets_[b + 1] > offsets_[b])
            runs.emplace_back(rows_.get() + offsets_[b], rows_.get() + offsets_[b + 1]);
    }
    if (q.extra >= 0 && !equal_rows(q.extra).empty()) {
        const auto& eq = equal_rows(q.extra);
        runs.emplace_back(eq.data(), eq.data() + eq.size());
    }
    double* dst = out.data();
    if (runs.size() == 1) {
        for (const Row* r = runs[0].first; r != runs[0].second; ++r) *dst++ = scores[*r];
        return;
    }
    if (runs.size() == 2) {
        const Row *a = runs[0].first, *ae = runs[0].second;
        const Row *b = runs[1].first, *be = runs[1].second;
        while (a != ae && b != be) *dst++ = scores[*a < *b ? *a++ : *b++];
        while (a != ae) *dst++ = scores[*a++];
        while (b != be) *dst++ = scores[*b++];
        return;
    }
    if (m * 20 < n_) {
        // Few rows across many pieces: their rows sorted back into row order.
        std::vector<Row> rows;
        rows.reserve(static_cast<std::size_t>(m));
        for (const auto& run : runs) rows.insert(rows.end(), run.first, run.second);
        std::sort(rows.begin(), rows.end());
        for (Row r : rows) *dst++ = scores[r];
        return;
    }
    // Many pieces: one branch-free pass over the bucket ids in row order.
    const auto lo = static_cast<std::uint32_t>(q.first);
    const auto span = static_cast<std::uint32_t>(q.last - q.first);
    const std::int32_t extra = static_cast<std::int32_t>(q.extra);
    const double at = q.extra >= 1 ? edges_[q.extra - 1] : 0.0;
    std::ptrdiff_t k = 0;
    if (q.extra < 0 || q.last < q.first) {
        for (std::ptrdiff_t i = 0; i < n_; ++i) {
            out[k] = scores[i];
            k += static_cast<std::uint32_t>(bucket_[i]) - lo <= span;
            if (k == m) break;
        }
    } else {
        for (std::ptrdiff_t i = 0; i < n_; ++i) {
            out[k] = scores[i];
            k += (static_cast<std::uint32_t>(bucket_[i]) - lo <= span) |
                 (bucket_[i] == extra && x_[i] == at);
            if (k == m) break;
        }
    }
}

EdgeBuckets::Stat EdgeBuckets::stat(const double* scores, double lb, double ub, bool right) const {
    Query q;
    Stat s;
    if (!query(lb, ub, right, q)) {
        auto rows = select_rows(x_, n_, lb, ub, right);
        s.count = static_cast<std::ptrdiff_t>(rows.size());
        s.mean = numpy_mean_at(scores, rows.data(), s.count);
        return s;
    }
    const std::array<std::ptrdiff_t, 3> key{q.first, q.last, q.extra};
    for (const auto& [k, v] : memo_)
        if (k == key) return v;
    gather(scores, q, scratch_);
    s.count = static_cast<std::ptrdiff_t>(scratch_.size());
    s.mean = numpy_mean(scratch_.data(), s.count);
    memo_.emplace_back(key, s);
    return s;
}

}  // namespace vexo::core
