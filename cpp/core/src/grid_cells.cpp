/*
 * Turns columns of values into grid cell numbers and averages a score over the rows of each cell.
 * digitize and dense_ranks map raw values to bin indices or ranks. grid_cell_stats takes ready
 * indices, flattens one or two of them into a single cell number per row, lets bucket_rows list
 * the rows of each cell, and passes that to cell_stats for counts and means.
 */
#include "vexo/core/grid_cells.hpp"

#include "vexo/core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vexo::core {

// The inner edges must be ascending; results run from 0 to m. With edges {1, 2} and v = 2, right
// gives bin 1 (the edge closes the bin below it), otherwise bin 2.
void digitize(const double* values, std::ptrdiff_t n, std::ptrdiff_t stride, const double* inner,
              std::ptrdiff_t m, bool right, std::int64_t* out) {
    const double* end = inner + m;
    for (std::ptrdiff_t r = 0; r < n; ++r) {
        const double v = values[r * stride];
        if (std::isnan(v)) {
            // Without this case a NaN would land in bin 0 under lower_bound, since its comparisons
            // are all false.
            out[r] = m;
        } else if (right) {
            out[r] = std::lower_bound(inner, end, v) - inner;
        } else {
            out[r] = std::upper_bound(inner, end, v) - inner;
        }
    }
}

// Values {3, 1, 3, NaN} give distinct values {1, 3} and ranks {1, 0, 1, NaN}.
DenseRanks dense_ranks(const double* values, std::ptrdiff_t n, std::ptrdiff_t stride) {
    DenseRanks out;
    out.ranks.assign(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
    // (value, row) sorted once; ranks are then handed out in one pass over equal runs.
    std::vector<std::pair<double, std::int64_t>> order;
    order.reserve(static_cast<std::size_t>(n));
    for (std::ptrdiff_t r = 0; r < n; ++r) {
        const double v = values[r * stride];
        // NaN has to stay out of the sort: it breaks the strict ordering std::sort relies on. Its
        // rank keeps the NaN set above.
        if (!std::isnan(v)) order.emplace_back(v, r);
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < order.size(); ++i) {
        // -0.0 and 0.0 are one value, as for np.unique.
        if (i == 0 || order[i].first != out.values.back()) out.values.push_back(order[i].first);
        out.ranks[static_cast<std::size_t>(order[i].second)] = static_cast<double>(out.values.size() - 1);
    }
    out.values.shrink_to_fit();
    return out;
}

// Counts the ranks 0 to n_ranks - 1 that lie below the split in single precision: 5 ranks and a
// split of 2.5 give 3.
std::int64_t ranks_below_single(std::int64_t n_ranks, double split) {
    if (std::isnan(split) || !(split > 0.0)) return 0;
    // Beyond the 32-bit range the split is above every rank (and the cast would overflow).
    if (split >= 3.4028234663852886e38) return n_ranks;
    const float s = static_cast<float>(split);
    // float(r) is non-decreasing in r: the first rank not below the split, by bisection.
    std::int64_t lo = 0, hi = n_ranks;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (static_cast<float>(static_cast<double>(mid)) < s) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

CellRows bucket_rows(const std::int64_t* cell_of_row, std::ptrdiff_t n, std::int64_t n_cells) {
    CellRows cells;
    cells.offsets.assign(static_cast<std::size_t>(n_cells) + 1, 0);
    // Counted one slot up, so that the running sum turns offsets[c] into the start of cell c.
    // Cells {1, 0, 1} count to {0, 1, 2} and sum to {0, 1, 3}.
    for (std::ptrdiff_t r = 0; r < n; ++r) ++cells.offsets[cell_of_row[r] + 1];
    for (std::int64_t c = 0; c < n_cells; ++c) cells.offsets[c + 1] += cells.offsets[c];
    cells.rows.resize(static_cast<std::size_t>(n));
    // A write position per cell, advanced as rows are placed; offsets itself must stay intact.
    // Rows are visited in order, so each cell lists its rows ascending.
    std::vector<std::int64_t> next(cells.offsets.begin(), cells.offsets.end() - 1);
    for (std::ptrdiff_t r = 0; r < n; ++r) cells.rows[next[cell_of_row[r]]++] = r;
    return cells;
}

CellStats cell_stats(const double* scores, const CellRows& cells) {
    const std::size_t n_cells = cells.offsets.size() - 1;
    CellStats stats;
    stats.counts.resize(n_cells);
    stats.means.resize(n_cells);
    // Scores gathered cell by cell, so each cell's run is the contiguous array numpy averages.
    std::vector<double> gathered(cells.rows.size());
    for (std::size_t k = 0; k < cells.rows.size(); ++k) gathered[k] = scores[cells.rows[k]];
    for (std::size_t c = 0; c < n_cells; ++c) {
        const std::int64_t lo = cells.offsets[c];
        const std::int64_t count = cells.offsets[c + 1] - lo;
        stats.counts[c] = count;
        // An empty cell gets count 0 and a NaN mean.
        stats.means[c] = numpy_mean(gathered.data() + lo, count);
    }
    return stats;
}

CellStats grid_cell_stats(const double* scores, std::ptrdiff_t n, const std::int64_t* idx1,
                          std::int64_t n1, const std::int64_t* idx2, std::int64_t n2) {
    std::vector<std::int64_t> cell(static_cast<std::size_t>(n));
    // Row-major numbering, which needs idx2 below n2 to keep cells distinct: with n2 = 4, the pair
    // (2, 3) becomes cell 11.
    for (std::ptrdiff_t r = 0; r < n; ++r) cell[r] = idx2 ? idx1[r] * n2 + idx2[r] : idx1[r];
    const CellRows rows = bucket_rows(cell.data(), n, idx2 ? n1 * n2 : n1);
    return cell_stats(scores, rows);
}

}  // namespace vexo::core
