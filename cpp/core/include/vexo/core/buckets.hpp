// Rows of one column bucketed once by a sorted list of edges, so that every slice whose bounds
// are edges is answered from the buckets: its row count in O(#buckets) and its mean score from
// its own rows only, gathered in ascending row order so the mean rounds exactly as numpy's
// np.mean(scores[rows]) does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace vexo::core {

// Smallest and largest non-missing value; `count` is the number of non-missing values.
struct ValueRange {
    double lo = 0.0;
    double hi = 0.0;
    std::ptrdiff_t count = 0;
};
// Element i is x[i * stride].
ValueRange value_range(const double* x, std::ptrdiff_t n, std::ptrdiff_t stride = 1);

// Number of distinct non-missing values, counting stops once it exceeds `cap` (returns cap + 1).
std::ptrdiff_t distinct_count_capped(const double* x, std::ptrdiff_t n, std::ptrdiff_t cap,
                                     std::ptrdiff_t stride = 1);

// Equal-width edges (ascending, the first and last the smallest and largest value) with each
// inner edge that a value of `x` lies within rounding of moved onto that value (the nearest such
// value; the smaller of two as near). A value standing on an edge in exact arithmetic (a value of
// a 0.1 grid on a tenth's edge) then falls in the bin above it whatever the feature's units,
// rather than on the side the edge's and the value's roundings happen to put it. `eps` is the
// machine epsilon of the type the edges and values were computed in (float32 columns round
// coarser).
void snap_edges_to_values(const double* x, std::ptrdiff_t n, std::vector<double>& edges,
                          double eps = 2.220446049250313e-16);

// Sorted distinct values (missing values dropped).
std::vector<double> sorted_unique(std::vector<double> values);

// Rows grouped by bin: bin j holds the rows with value v such that the number of `inner` edges
// (ascending) <= v is j (numpy's digitize with right=False); missing values are in no bin.
// rows[offsets[j] .. offsets[j + 1]) are the rows of bin j, ascending.
struct BinGroups {
    std::vector<std::int64_t> offsets;
    std::vector<std::int64_t> rows;
};
BinGroups group_by_bins(const double* x, std::ptrdiff_t n, const std::vector<double>& inner);

// The same grouping that lays out, bin after bin and in row order within a bin, the values of
// one or two aligned columns (`b` may be null); the rows themselves are kept only when asked.
struct BinLayout {
    BinGroups groups;  // rows empty unless `keep_rows`
    std::vector<double> a, b;
};
BinLayout lay_out_by_bins(const double* x, std::ptrdiff_t n, const std::vector<double>& inner,
                          const double* a, const double* b, bool keep_rows);

class EdgeBuckets {
public:
    // `edges` ascending (duplicates are merged); `x` is kept by pointer and must outlive the
    // object. Piece k holds the rows with edges[k] <= v < edges[k + 1] (v >= the last edge for
    // the last piece), in ascending row order; the rows equal to edges[k] are also listed apart,
    // for slices that include their upper bound.
    EdgeBuckets(const double* x, std::ptrdiff_t n, std::vector<double> edges);

    struct Stat {
        std::ptrdiff_t count = 0;
        double mean = 0.0;  // NaN when count is 0
    };

    // Rows with lb <= v < ub (v <= ub when right); missing values never count.
    std::ptrdiff_t count(double lb, double ub, bool right) const;

    // Row count and np.mean(scores[rows]) of the same rows (scores aligned with x; one scores
    // array per object). Remembered per slice, so a slice that is both described and tested is
    // gathered once.
    Stat stat(const double* scores, double lb, double ub, bool right) const;

private:
    struct Query {
        std::ptrdiff_t first = 0, last = -1;  // bucket range (pieces first-1 .. last-1)
        std::ptrdiff_t extra = -1;            // piece whose rows equal its lower edge are added
    };
    bool query(double lb, double ub, bool right, Query& q) const;
    std::ptrdiff_t count(const Query& q) const;
    void gather(const double* scores, const Query& q, std::vector<double>& out) const;
    // Row positions; 32 bits halve the memory the scans walk (columns up to 2^32 rows).
    using Row = std::uint32_t;
    const std::vector<Row>& equal_rows(std::ptrdiff_t bucket) const;

    const double* x_;
    std::ptrdiff_t n_;
    std::vector<double> edges_;
    // Bucket ids: 0 below the first edge, k + 1 for piece k, -1 for a missing value.
    // Filled completely by the constructor, so allocated without zeroing.
    std::unique_ptr<std::int32_t[]> bucket_;
    std::vector<std::int64_t> offsets_;              // bucket b: rows_[offsets_[b] .. offsets_[b+1])
    std::unique_ptr<Row[]> rows_;                    // rows of each bucket, ascending
    mutable std::vector<std::vector<Row>> eq_;       // rows equal to each piece's lower edge
    mutable std::vector<double> scratch_;            // scores of one slice, reused
    mutable std::vector<char> eq_ready_;
    mutable std::vector<std::pair<std::array<std::ptrdiff_t, 3>, Stat>> memo_;
};

}  // namespace vexo::core
