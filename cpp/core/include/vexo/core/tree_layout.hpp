// Placing the nodes of a fitted binary tree for drawing: the order in which a depth-first
// drawing meets the nodes, the fixed slots of a complete binary tree under a chosen node, and
// the spreading of two boxes of one level that stand too close.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexo/core/tree_walk.hpp"

namespace vexo::core {

// Child arrays of one tree, indexed by node id; -1 marks a missing child.
struct ChildArrays {
    std::ptrdiff_t n_nodes = 0;
    const std::int64_t* left = nullptr;
    const std::int64_t* right = nullptr;
};

// Node ids below `root` in pre-order (node, left subtree, right subtree): the order in which a
// recursive drawing makes its boxes. Throws TreeShapeError on a child out of range or a cycle.
std::vector<std::int64_t> preorder_nodes(const ChildArrays& tree, std::int64_t root);

// One shown node: its box centre and the point its arrow ends at, in axes fractions.
struct SlotPlacement {
    std::int64_t node;
    double x, y;
    double arrow_x, arrow_y;
    bool continues;  // a node of the last level drawn that has children
};

// The nodes of the subtree under `root`, `depth` levels deep (none below root when depth <= 0),
// each at the slot it takes in a complete binary tree: root at (0.5, 0.9), level L at
// y = 0.9 - 0.16 L, children at x -/+ 0.9 / 2^(L+1) of their parent. Only `levels` levels exist
// below the root; deeper nodes are not placed and the last placed level carries the
// continuation marks. Slots are made for nodes only, so the walk ends at the first level that
// holds none, whatever `depth` asks for. Root first, then level by level, left to right.
std::vector<SlotPlacement> place_subtree(const ChildArrays& tree, std::int64_t root,
                                         std::int64_t depth, std::int64_t levels);

// Two boxes at positions p0 < p1 of a list of boxes, the only two of the list at one height,
// and the horizontal shift each gets so that they stand at least `gap` apart about their
// midpoint (0 when they already do). The box on the right (p1 on a tie) moves right.
struct PairSpread {
    std::size_t p0, p1;
    double shift0, shift1;
};

// Levels with exactly two boxes, in the order their heights are first met in `ys`; pairs at
// least `gap` apart are left out. Heights are compared exactly.
std::vector<PairSpread> spread_level_pairs(const std::vector<double>& xs,
                                           const std::vector<double>& ys, double gap);

}  // namespace vexo::core
