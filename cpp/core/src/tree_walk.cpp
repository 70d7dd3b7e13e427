#include "vexo/core/tree_walk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vexo::core {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void check_node(const TreeArrays& t, std::int64_t node) {
    if (node < 0 || node >= t.n_nodes) {
        throw TreeShapeError("node " + std::to_string(node) + " is out of range for a tree of " +
                             std::to_string(t.n_nodes) + (t.n_nodes == 1 ? " node" : " nodes"));
    }
}

// Applies one turn to the bounds of its feature, tightening only the side it concerns.
void apply_turn(std::vector<LeafBound>& bounds, std::int64_t feature, double threshold,
                bool left) {
    for (auto& b : bounds) {
        if (b.feature != feature) continue;
        if (left) {
            b.ub = b.ub < threshold ? b.ub : threshold;
        } else {
            b.lb = b.lb > threshold ? b.lb : threshold;
        }
        return;
    }
    bounds.push_back(left ? LeafBound{feature, -kInf, threshold, true}
                          : LeafBound{feature, threshold, kInf, false});
}

}  // namespace

std::vector<Leaf> tree_leaves(const TreeArrays& t, std::int64_t start) {
    check_node(t, start);
    std::vector<Leaf> leaves;
    // Explicit stack of (node, path so far); the right child is pushed first so the left
    // subtree comes out first.
    struct Item {
        std::int64_t node;
        std::vector<PathStep> path;
    };
    std::vector<Item> stack;
    stack.push_back({start, {}});
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        const std::int64_t i = item.node;
        if (t.feature[i] == kLeafFeature) {
            Leaf leaf{i, std::move(item.path), {}};
            for (const auto& step : leaf.path) {
                apply_turn(leaf.bounds, t.feature[step.node], t.threshold[step.node], step.left);
            }
            leaves.push_back(std::move(leaf));
            continue;
        }
        // A path can hold each node once; a longer one means the child links loop.
        if (static_cast<std::ptrdiff_t>(item.path.size()) >= t.n_nodes) {
            throw TreeShapeError("the child links of the tree form a cycle");
        }
        const std::int64_t left = t.children_left[i];
        const std::int64_t right = t.children_right[i];
        check_node(t, left);
        check_node(t, right);
        Item r{right, item.path};
        r.path.push_back({i, false});
        item.path.push_back({i, true});
        stack.push_back(std::move(r));
        stack.push_back({left, std::move(item.path)});
    }
    return leaves;
}

int unit_exponent(const double* values, std::ptrdiff_t n, std::ptrdiff_t stride) {
    double top = 0.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = std::fabs(values[i * stride]);
        if (std::isfinite(v) && v > top) top = v;
    }
    if (top == 0.0) return 0;
    int e = 0;
    std::frexp(top, &e);  // top = m * 2^e with m in [0.5, 1)
    return 64 - e;
}

double threshold_in_units(double scaled, int exponent, bool value_on_it, bool value_below_it) {
    if (!std::isfinite(scaled)) return scaled;
    double bound = scaled;
    // The tree compares 32-bit floats with the threshold (left when at or below it), and a value
    // on it rounds one way or the other. Rounded down, it went left: the bound lies just above
    // it. Rounded up, it went right, which the bound says as it is; but a bound equal to the
    // largest value would be closed by the region's row rule and take those rows in too, so it
    // moves just below it, unless a value lies there as well.
    if (value_on_it && std::fabs(scaled) < static_cast<double>(std::numeric_limits<float>::max())) {
        const double rounded = static_cast<double>(static_cast<float>(scaled));
        if (rounded < scaled) {
            bound = std::nextafter(scaled, kInf);
        } else if (rounded > scaled && !value_below_it) {
            bound = std::nextafter(scaled, -kInf);
        }
    }
    const double t = std::ldexp(bound, -exponent);
    if (std::ldexp(t, exponent) >= bound) return t;
    return std::nextafter(t, kInf);
}

std::vector<bool> values_on(const double* values, std::ptrdiff_t n, std::ptrdiff_t stride,
                            const std::vector<double>& thresholds) {
    // One pass over the values against the few thresholds, sorted.
    std::vector<double> sorted(thresholds);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<bool> hit(sorted.size(), false);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = values[i * stride];
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), v);
        if (at != sorted.end() && *at == v) hit[static_cast<std::size_t>(at - sorted.begin())] = true;
    }
    std::vector<bool> out;
    out.reserve(thresholds.size());
    for (double t : thresholds) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), t);
        out.push_back(at != sorted.end() && *at == t && hit[static_cast<std::size_t>(at - sorted.begin())]);
    }
    return out;
}

}  // namespace vexo::core
