// Design matrices of linear models: plain columns and one-hot blocks of categorical columns,
// written in one pass over a row-major raw matrix.
#pragma once
#include <cstddef>
#include <vector>

namespace vexo::core {

// One block of the design matrix, read from raw column `column`: a plain copy, or, when
// `categorical`, one column per category (`categories` ascending, no NaN). The first category
// is the reference and gives a row of zeros; category k (k >= 1) puts 1 in column k.
struct DesignBlock {
    std::ptrdiff_t column;
    bool categorical;
    std::vector<double> categories;
};

inline std::ptrdiff_t design_width(const std::vector<DesignBlock>& blocks) {
    std::ptrdiff_t width = 0;
    for (const DesignBlock& b : blocks) {
        width += b.categorical ? static_cast<std::ptrdiff_t>(b.categories.size()) : 1;
    }
    return width;
}

// Writes the n_rows x design_width(blocks) row-major design matrix of `raw` (n_rows x
// raw_width, row-major) into `out`. Returns -1, or the index of a block holding a value
// that is none of its categories (`out` is then incomplete).
std::ptrdiff_t encode_design(const double* raw, std::ptrdiff_t n_rows, std::ptrdiff_t raw_width,
                             const std::vector<DesignBlock>& blocks, double* out);

}  // namespace vexo::core
