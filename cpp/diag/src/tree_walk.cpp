/*
 * Turns a fitted decision tree into rules: for each leaf under a start node, the bounds met on the
 * way, the leaf's value and, on request, its sample count. read_tree gathers the node arrays,
 * leaves_of finds the leaves and their paths, and tree_leaf_rules replays each path on the
 * caller's bounds. tree_leaf_walk offers the same rules as a lazy iterator, so its errors surface
 * only when the first item is drawn.
 */
#include "vexo/diag/tree_walk.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/errors.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace vexo::diag {

namespace {

using I64 = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using F64 = py::array_t<double, py::array::c_style | py::array::forcecast>;

py::array per_node(py::handle tree, const char* name) {
    py::array arr = bind::numeric_array(tree.attr(name), name);
    if (arr.ndim() != 1) {
        bind::raise_value_error(std::string(name) + " must be one-dimensional, got shape " +
                                bind::shape_text(arr));
    }
    return arr;
}

// First element of every node's entry of `name` (a node's value may be an outputs-by-classes
// block), as float64 or int64.
template <class T>
py::array_t<T, py::array::c_style | py::array::forcecast> first_elements(py::handle tree,
                                                                         const char* name) {
    py::array arr = bind::numeric_array(tree.attr(name), name);
    if (arr.ndim() == 0) bind::raise_value_error(std::string(name) + " must hold one entry per node");
    if (arr.ndim() > 1) {
        // Flattening to one row per node and taking column 0 reduces a value block of shape (7, 1,
        // 2) first to (7, 2) and then to 7 numbers.
        arr = arr.attr("reshape")(arr.shape(0), -1);
        arr = arr[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)];
    }
    // The slice above may be strided; this makes it contiguous, as callers index the raw data by
    // node.
    return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(arr);
}

// Both levels are copied because leaf_splits alters the inner bounds; a shallow copy would carry
// one leaf's changes into the caller's rule and into other leaves.
py::dict copy_two_levels(py::handle rule) {
    // A new dictionary per level (py::dict(obj) would alias a dict instead of copying it).
    py::object dict_type = py::module_::import("builtins").attr("dict");
    py::dict out;
    for (auto item : py::reinterpret_borrow<py::dict>(rule)) {
        out[item.first] = dict_type(item.second);
    }
    return out;
}

// Replays the turns of a leaf's path on copies of the caller's bounds dictionary, exactly as
// the recursive walk would build them.
py::dict leaf_splits(const core::TreeArrays& t, const core::Leaf& leaf, py::handle rule) {
    // If the start node is itself a leaf the path is empty, and the caller's own dictionary is
    // returned, not a copy.
    py::object current = py::reinterpret_borrow<py::object>(rule);
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& step : leaf.path) {
        py::dict next = copy_two_levels(current);
        const double thr = t.threshold[step.node];
        py::str key("f" + std::to_string(t.feature[step.node]));
        py::float_ threshold(thr);
        // A feature met for the first time gets this threshold on the side of the turn and
        // infinity on the other. The side of the turn is inserted first, which fixes the key
        // order.
        if (!next.contains(key)) {
            py::dict bounds;
            if (step.left) {
                bounds["ub"] = threshold;
                bounds["lb"] = py::float_(-inf);
            } else {
                bounds["lb"] = threshold;
                bounds["ub"] = py::float_(inf);
            }
            next[key] = bounds;
        } else {
            py::object bounds = next[key];
            if (step.left) {
                py::object old = bounds["ub"];
                // Bounds only tighten: going left at 3 with an upper bound of 5 gives 3, while at
                // 8 the 5 stays, as the caller's original object. Going right keeps the larger
                // lower bound in the same way.
                bounds["ub"] = old < threshold ? old : py::object(threshold);
            } else {
                py::object old = bounds["lb"];
                bounds["lb"] = old > threshold ? old : py::object(threshold);
            }
        }
        current = std::move(next);
    }
    return py::reinterpret_borrow<py::dict>(current);
}

}  // namespace

TreeBuffers read_tree(py::handle tree) {
    TreeBuffers b;
    b.feature = I64::ensure(per_node(tree, "feature"));
    b.threshold = F64::ensure(per_node(tree, "threshold"));
    b.children_left = I64::ensure(per_node(tree, "children_left"));
    b.children_right = I64::ensure(per_node(tree, "children_right"));
    // The shortest array sets the node count, so an index below n is valid in all four.
    const py::ssize_t n = std::min({b.feature.shape(0), b.threshold.shape(0),
                                    b.children_left.shape(0), b.children_right.shape(0)});
    // These are raw pointers into the arrays held by b, so the TreeBuffers must outlive any use of
    // arrays. Returning b keeps them valid, since the arrays' memory does not move.
    b.arrays = core::TreeArrays{n, b.feature.data(), b.threshold.data(), b.children_left.data(),
                                b.children_right.data()};
    return b;
}

std::vector<core::Leaf> leaves_of(const TreeBuffers& tree, py::handle start) {
    return leaves_of(tree.arrays, py::reinterpret_borrow<py::object>(start).cast<std::int64_t>());
}

// Maps shape errors to Python exceptions: a cycle becomes a value error, anything else an index
// error. The choice rests on the word "cycle" in the message, so rewording that text changes the
// exception type.
std::vector<core::Leaf> leaves_of(const core::TreeArrays& tree, std::int64_t node) {
    try {
        return core::tree_leaves(tree, node);
    } catch (const core::TreeShapeError& e) {
        const std::string text = e.what();
        if (text.find("cycle") != std::string::npos) bind::raise_value_error(text);
        bind::raise_index_error(text);
    }
}

// Builds the dictionary from the leaf's ready-made bounds, with no starting rule from the caller.
// ub_first keeps the key order that leaf_splits would produce, as Python dicts remember insertion
// order.
py::dict leaf_splits_dict(const core::Leaf& leaf) {
    py::dict splits;
    for (const auto& b : leaf.bounds) {
        py::dict bounds;
        if (b.ub_first) {
            bounds["ub"] = py::float_(b.ub);
            bounds["lb"] = py::float_(b.lb);
        } else {
            bounds["lb"] = py::float_(b.lb);
            bounds["ub"] = py::float_(b.ub);
        }
        splits[py::str("f" + std::to_string(b.feature))] = std::move(bounds);
    }
    return splits;
}

py::list tree_leaf_rules(py::handle tree, py::handle curr_node_idx, py::handle rule,
                         bool with_counts) {
    if (!py::isinstance<py::dict>(rule)) {
        bind::raise_type_error("rule must be a dict of bounds by feature key, got " +
                               bind::repr(py::type::of(rule)));
    }
    TreeBuffers buffers = read_tree(tree);
    const std::vector<core::Leaf> leaves = leaves_of(buffers, curr_node_idx);
    auto values = first_elements<double>(tree, "value");
    py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> counts;
    if (with_counts) counts = first_elements<std::int64_t>(tree, "n_node_samples");

    py::list out;
    for (const auto& leaf : leaves) {
        py::dict r;
        r["splits"] = leaf_splits(buffers.arrays, leaf, rule);
        // The value array was not part of the node count in read_tree, so its length is checked
        // separately; the same goes for the counts below.
        if (leaf.node >= values.shape(0)) bind::raise_index_error("value has no entry for node " + std::to_string(leaf.node));
        r["values"] = py::float_(values.data()[leaf.node]);
        if (with_counts) {
            if (leaf.node >= counts.shape(0)) bind::raise_index_error("n_node_samples has no entry for node " + std::to_string(leaf.node));
            r["counts"] = py::int_(counts.data()[leaf.node]);
        }
        out.append(std::move(r));
    }
    return out;
}

py::object tree_leaf_walk(py::handle tree, py::handle curr_node_idx, py::handle rule,
                          bool with_counts) {
    // map() calls the walk only when the chain asks for its first item.
    py::object t = py::reinterpret_borrow<py::object>(tree);
    py::object node = py::reinterpret_borrow<py::object>(curr_node_idx);
    py::object r = py::reinterpret_borrow<py::object>(rule);
    // The lambda captures owned references, not handles, because it may run long after this
    // function has returned. All rules are computed together on the first request, and changes
    // made to rule before then are seen.
    py::cpp_function walk([t, node, r, with_counts](py::handle) {
        return tree_leaf_rules(t, node, r, with_counts);
    });
    py::object once = py::module_::import("builtins").attr("map")(walk, py::make_tuple(py::none()));
    return py::module_::import("itertools").attr("chain").attr("from_iterable")(once);
}

}  // namespace vexo::diag
