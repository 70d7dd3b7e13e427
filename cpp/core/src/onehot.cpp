/*
 * Expands raw rows into a design matrix: numeric columns are copied, categorical ones become
 * indicator slots. The result is -1 on success, or the index of the first block whose value has no
 * category.
 */
#include "vexo/core/onehot.hpp"

#include <algorithm>

namespace vexo::core {

std::ptrdiff_t encode_design(const double* raw, std::ptrdiff_t n_rows, std::ptrdiff_t raw_width,
                             const std::vector<DesignBlock>& blocks, double* out) {
    const std::ptrdiff_t width = design_width(blocks);
    // Row by row: reads and writes both run along memory.
    for (std::ptrdiff_t i = 0; i < n_rows; ++i) {
        const double* in = raw + i * raw_width;
        double* row = out + i * width;
        std::fill(row, row + width, 0.0);
        std::ptrdiff_t offset = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const DesignBlock& block = blocks[b];
            const double value = in[block.column];
            if (!block.categorical) {
                row[offset++] = value;
                continue;
            }
            const double* first = block.categories.data();
            const double* last = first + block.categories.size();
            const double* hit = std::lower_bound(first, last, value);
            // NaN also ends here, as it equals no category. Rows already written stay in out.
            if (hit == last || !(*hit == value)) return static_cast<std::ptrdiff_t>(b);
            // The first category is the baseline and leaves its slots at zero: with categories {1,
            // 2, 5}, 5 gives 0, 0, 1 and 1 gives 0, 0, 0.
            if (hit != first) row[offset + (hit - first)] = 1.0;
            offset += static_cast<std::ptrdiff_t>(block.categories.size());
        }
    }
    return -1;
}

}  // namespace vexo::core
