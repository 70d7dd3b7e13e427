// Grid cells of one or two slicing features answered in one pass over the rows: each feature
// is digitized once against its inner edges, rows are bucketed per cell in ascending row order
// and every cell's mean score is taken as numpy takes np.mean(scores[rows]).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo::core {

// np.digitize(values, inner, right) for ascending `inner` (m edges): the number of edges <= v
// (right false) or < v (right true); NaN sorts above every edge and gets m. `values` is read
// with a stride counted in elements.
void digitize(const double* values, std::ptrdiff_t n, std::ptrdiff_t stride, const double* inner,
              std::ptrdiff_t m, bool right, std::int64_t* out);

// A column as a booster that works in 32-bit floats can split it exactly and alike in any unit:
// its ascending distinct non-NaN values, and per row the position of its value among them (its
// dense rank, as a double; NaN stays NaN). `values` is read with a stride counted in elements.
struct DenseRanks {
    std::vector<double> values;
    std::vector<double> ranks;
};
DenseRanks dense_ranks(const double* values, std::ptrdiff_t n, std::ptrdiff_t stride);

// How many of the ranks 0 .. n_ranks - 1 go below a booster split `split` that compares in
// 32-bit floats: those r with float(r) < float(split). The split's data bound is then the value
// of that rank (the smallest value at or above the split).
std::int64_t ranks_below_single(std::int64_t n_ranks, double split);

// Rows bucketed per cell: rows of cell c are rows[offsets[c] .. offsets[c + 1]), ascending.
struct CellRows {
    std::vector<std::int64_t> offsets;  // n_cells + 1
    std::vector<std::int64_t> rows;
};
CellRows bucket_rows(const std::int64_t* cell_of_row, std::ptrdiff_t n, std::int64_t n_cells);

// Per cell: row count and mean score (NaN for a cell without rows).
struct CellStats {
    std::vector<std::int64_t> counts;
    std::vector<double> means;
};
CellStats cell_stats(const double* scores, const CellRows& cells);

// The full grid: cell (i, j) is i * n2 + j. With one feature pass idx2 = nullptr and n2 = 1.
CellStats grid_cell_stats(const double* scores, std::ptrdiff_t n, const std::int64_t* idx1,
                          std::int64_t n1, const std::int64_t* idx2, std::int64_t n2);

}  // namespace vexo::core
