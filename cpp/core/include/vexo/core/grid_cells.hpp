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
