// Rows of one column bucketed once by a sorted list of edges, so that every slice whose bounds
// are edges is answered from the buckets: its row count in O(#buckets) and its mean score from
// its own rows only, gathered in ascending row order so the mean rounds exactly as numpy's
// np.mean(scores[rows]) does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo::core {

// Smallest and largest non-missing value; `count` is the number of non-missing values.
struct ValueRange {
    double lo = 0.0;
    double hi = 0.0;
    std::ptrdiff_t count = 0;
};
ValueRange value_range(const double* x, std::ptrdiff_t n);

// Number of distinct non-missing values, counting stops once it exceeds `cap` (returns cap + 1).
std::ptrdiff_t distinct_count_capped(const double* x, std::ptrdiff_t n, std::ptrdiff_t cap);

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

class EdgeBuckets {
public:
    // `edges` ascending (duplicates allowed, they are merged); `x` is kept by pointer and must
    // outlive the object.
    EdgeBuckets(const double* x, std::ptrdiff_t n, std::vector<double> edges);

    // Rows with lb <= v < ub (v <= ub when right); missing values never count.
    std::ptrdiff_t count(double lb, double ub, bool right) const;

    // np.mean(scores[rows]) of the same rows (scores aligned with x); NaN when there is none.
    double mean(const double* scores, double lb, double ub, bool right) const;

    // The rows themselves, ascending.
    std::vector<std::int64_t> rows(double lb, double ub, bool right) const;

private:
    // Bucket range [first, last] covering the slice exactly, or false when a bound is no edge.
    bool bucket_range(double lb, double ub, bool right, std::ptrdiff_t& first,
                      std::ptrdiff_t& last) const;
    void gather(const double* scores, std::ptrdiff_t first, std::ptrdiff_t last,
                std::vector<double>& out) const;
    std::vector<std::int64_t> merged_rows(std::ptrdiff_t first, std::ptrdiff_t last) const;

    const double* x_;
    std::ptrdiff_t n_;
    std::vector<double> edges_;
    // Bucket ids: 0 below the first edge, 2k + 1 equal to edge k, 2k + 2 strictly between edge k
    // and edge k + 1 (above the last edge for the last k); -1 for a missing value.
    std::vector<std::int32_t> bucket_;
    std::vector<std::int64_t> offsets_;
    std::vector<std::int64_t> rows_;
};

}  // namespace vexo::core
