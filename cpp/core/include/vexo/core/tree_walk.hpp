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

}  // namespace vexo::core
