// The tree leaf walk as the diagnosers offer it (`TreeSlicing._dfs`, `EnsembleTreeSlicing.dfs`,
// `TreeDetector._dfs`): a tree given by per-node sequences read as attributes of `tree`
// (`feature`, `threshold`, `children_left`, `children_right`, `value` and, with counts,
// `n_node_samples`), e.g. a fitted scikit-learn `tree_` or a pandas node table.
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/core/tree_walk.hpp"

#include <vector>

namespace vexo::diag {

// One rule per leaf below `curr_node_idx`, depth first, left before right:
// {"splits": bounds by feature key ("f0", ...), "values": first element of the leaf's value,
//  "counts": first element of its n_node_samples} ("counts" only when `with_counts`).
// `rule` is the bounds dictionary holding on the way to the start node; it is never changed,
// and when the start node is a leaf it is that leaf's "splits" itself. Malformed trees raise
// IndexError (child out of range) or ValueError (looping child links).
py::list tree_leaf_rules(py::handle tree, py::handle curr_node_idx, py::handle rule,
                         bool with_counts);

// The same rules as a lazy iterator: nothing is read before the first item is asked for.
py::object tree_leaf_walk(py::handle tree, py::handle curr_node_idx, py::handle rule,
                          bool with_counts);

// Binds tree_leaf_walk as the method `name(tree, curr_node_idx, rule)` of `cls`; `extra` (a
// docstring) goes to the definition.
template <class Class, class... Extra>
Class& def_tree_leaf_walk(Class& cls, const char* name, bool with_counts, const Extra&... extra) {
    cls.def(
        name,
        [with_counts](py::object, py::object tree, py::object curr_node_idx, py::object rule) {
            return tree_leaf_walk(tree, curr_node_idx, rule, with_counts);
        },
        py::arg("tree"), py::arg("curr_node_idx"), py::arg("rule"), extra...);
    return cls;
}

// The per-node arrays of `tree` read once; `arrays` points into the buffers held here.
struct TreeBuffers {
    py::array_t<std::int64_t> feature, children_left, children_right;
    py::array_t<double> threshold;
    core::TreeArrays arrays;
};
TreeBuffers read_tree(py::handle tree);

// The leaves of `tree` below `start` (the core walk with its errors turned into Python ones:
// IndexError for a child out of range, ValueError for looping child links).
std::vector<core::Leaf> leaves_of(const core::TreeArrays& tree, std::int64_t start);
std::vector<core::Leaf> leaves_of(const TreeBuffers& tree, py::handle start);

// A leaf's "splits" when the walk starts with an empty dictionary: one bounds dictionary per
// feature key, in the order first split on, {"ub", "lb"} when that first split went left and
// {"lb", "ub"} when it went right.
py::dict leaf_splits_dict(const core::Leaf& leaf);

}  // namespace vexo::diag
