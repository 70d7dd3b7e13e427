// Leaves of a fitted binary decision tree as slices: the walk shared by the weak-spot tree
// slicers and the overfit tree detector. A node whose feature is -2 is a leaf; the left child
// takes the rows at or below a split node's threshold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vexo::core {

inline constexpr std::int64_t kLeafFeature = -2;

// Per-node arrays of one tree, indexed by node number (node 0 is the root).
struct TreeArrays {
    std::ptrdiff_t n_nodes = 0;
    const std::int64_t* feature = nullptr;
    const double* threshold = nullptr;
    const std::int64_t* children_left = nullptr;
    const std::int64_t* children_right = nullptr;
};

// One turn on the way to a leaf: the split node and the side taken.
struct PathStep {
    std::int64_t node;
    bool left;
};

// Bounds of one feature on a leaf's path: lb is the largest threshold among the right turns
// (-inf when none), ub the smallest among the left turns (+inf when none). `ub_first` records
// that the feature was first split on by a left turn (the order in which its bounds appear).
struct LeafBound {
    std::int64_t feature;
    double lb;
    double ub;
    bool ub_first;
};

struct Leaf {
    std::int64_t node;
    std::vector<PathStep> path;    // root to leaf
    std::vector<LeafBound> bounds;  // one per feature, in the order first split on
};

// A malformed tree: a child outside the node range, or a path that revisits a node.
struct TreeShapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every leaf below `start`, depth first, left subtree before right subtree.
std::vector<Leaf> tree_leaves(const TreeArrays& tree, std::int64_t start);

// ---- Tree inputs in their own units ---------------------------------------------------------
//
// A scikit-learn tree reads its inputs as 32-bit floats and takes two values closer than a fixed
// 1e-7 for one value, so a feature in small units has no split at all and the splits of c * x
// depend on c. The trees are fitted on each input column multiplied by 2^s, with s chosen so
// that the column's largest magnitude lies in [2^63, 2^64): far above 1e-7 (values count as one
// only when their 32-bit floats are equal or they lie less than about 1e-26 of the largest
// magnitude apart) and far below the 32-bit float limit (2^128). A power of
// two changes no 32-bit float but its exponent, so the order and the ties of the column stay
// those of the feature, and the splits of c * x are those of x for every power of two c.

// The exponent s above for a column of n values `stride` apart; 0 when it has no non-zero
// finite value (NaN is skipped).
int unit_exponent(const double* values, std::ptrdiff_t n, std::ptrdiff_t stride);

// A threshold found on a column scaled by 2^exponent, in the column's own units: scaled / 2^s,
// exact (rounded up among the subnormal doubles), so that the fitted values v < threshold are
// those the tree sent left. One case needs more: a fitted value lying on the threshold itself
// (`value_on_it`; possible only for values that 32-bit floats do not hold, such as integers
// beyond 2^24). When it rounds below the threshold the tree sent it left, and the bound is the
// next double up; when it rounds above, the bound is the double just below (unless a fitted
// value lies there, `value_below_it`), so that it is no fitted value and never the largest one,
// at which the region rows' upper bound is closed.
double threshold_in_units(double scaled, int exponent, bool value_on_it, bool value_below_it);

// For each of `thresholds`, whether one of the n values `stride` apart equals it exactly.
std::vector<bool> values_on(const double* values, std::ptrdiff_t n, std::ptrdiff_t stride,
                            const std::vector<double>& thresholds);

}  // namespace vexo::core
