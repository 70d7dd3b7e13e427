/*
 * Walks a binary tree held as left and right child arrays, where -1 means no child, and computes
 * where to draw it. preorder_nodes lists a subtree in visiting order, place_subtree gives
 * positions level by level, and spread_level_pairs works out shifts for two points that sit too
 * close at the same height. Bad node numbers raise TreeShapeError.
 */
#include "vexo/core/tree_layout.hpp"

#include <cmath>
#include <string>

namespace vexo::core {

namespace {

void check_child(const ChildArrays& t, std::int64_t node) {
    if (node < 0 || node >= t.n_nodes) {
        throw TreeShapeError("node " + std::to_string(node) + " is out of range for a tree of " +
                             std::to_string(t.n_nodes) + (t.n_nodes == 1 ? " node" : " nodes"));
    }
}

}  // namespace

// An explicit stack replaces recursion, so a deep tree can't exhaust the call stack.
std::vector<std::int64_t> preorder_nodes(const ChildArrays& t, std::int64_t root) {
    check_child(t, root);
    std::vector<std::int64_t> order;
    std::vector<char> seen(static_cast<std::size_t>(t.n_nodes), 0);
    std::vector<std::int64_t> stack{root};
    while (!stack.empty()) {
        const std::int64_t node = stack.back();
        stack.pop_back();
        // Catches both cycles and a node shared by two parents; without it a cycle would loop
        // forever.
        if (seen[static_cast<std::size_t>(node)]) {
            throw TreeShapeError("node " + std::to_string(node) + " is reached twice");
        }
        seen[static_cast<std::size_t>(node)] = 1;
        order.push_back(node);
        // Right first, so the left subtree is taken before it.
        for (std::int64_t child : {t.right[node], t.left[node]}) {
            if (child == -1) continue;
            check_child(t, child);
            stack.push_back(child);
        }
    }
    return order;
}

std::vector<SlotPlacement> place_subtree(const ChildArrays& t, std::int64_t root,
                                         std::int64_t depth, std::int64_t levels) {
    check_child(t, root);
    // With zero or fewer levels the loop is skipped and only the root is placed.
    const std::int64_t last_level = depth < levels ? depth : levels;
    std::vector<SlotPlacement> shown{{root, 0.5, 0.9, 0.5, 0.9, false}};
    std::size_t level_begin = 0, level_end = 1;
    for (std::int64_t level = 1; level <= last_level; ++level) {
        // The sideways step halves per level: 0.225 at level 1, putting children of the root at
        // 0.275 and 0.725, then 0.1125 at level 2.
        const double step = 0.9 / std::ldexp(1.0, static_cast<int>(level + 1));
        const double y = 0.9 - 0.16 * static_cast<double>(level);
        for (std::size_t i = level_begin; i < level_end; ++i) {
            // A copy, not a reference: the push_back calls below can move the vector's storage.
            const SlotPlacement parent = shown[i];
            const std::int64_t left = t.left[parent.node], right = t.right[parent.node];
            if (left != -1) {
                check_child(t, left);
                shown.push_back({left, parent.x - step, y, parent.x, parent.y, false});
            }
            if (right != -1) {
                check_child(t, right);
                shown.push_back({right, parent.x + step, y, parent.x, parent.y, false});
            }
        }
        level_begin = level_end;
        level_end = shown.size();
        if (level_begin == level_end) break;  // nothing below: no further level to walk
    }
    // Flags nodes on the last placed level that still have children. A leaf has -1 on both sides,
    // so its two entries are equal. If the walk ran out of nodes early, this range is empty.
    for (std::size_t i = level_begin; i < level_end; ++i) {
        const std::int64_t node = shown[i].node;
        shown[i].continues = t.left[node] != t.right[node];
    }
    return shown;
}

// Returns shifts for xs and leaves the input alone. With gap 0.1 and xs 0.50 and 0.54, each point
// moves 0.03 outwards, which makes the distance exactly the gap.
std::vector<PairSpread> spread_level_pairs(const std::vector<double>& xs,
                                           const std::vector<double>& ys, double gap) {
    std::vector<PairSpread> pairs;
    std::vector<double> met;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        bool known = false;
        // Each height is handled once, at its first index; heights match by exact equality.
        for (double m : met) known = known || m == ys[i];
        if (known) continue;
        met.push_back(ys[i]);
        std::vector<std::size_t> level;
        for (std::size_t j = 0; j < ys.size(); ++j) {
            if (ys[j] == ys[i]) level.push_back(j);
        }
        // Levels with one point or more than two are left as they are.
        if (level.size() != 2) continue;
        const std::size_t p0 = level[0], p1 = level[1];
        const double d = std::fabs(xs[p0] - xs[p1]);
        if (!(d < gap)) continue;
        const double s = (gap - d) / 2;
        // The points keep their left-to-right order; at equal x the first one goes left.
        const bool p0_right = xs[p0] > xs[p1];
        pairs.push_back({p0, p1, p0_right ? s : -s, p0_right ? -s : s});
    }
    return pairs;
}

}  // namespace vexo::core
