// The tree diagram on a fixed slot layout and the local decision-path diagram, both drawn by
// scikit-learn's plot_tree and then rearranged box by box.
#include "insightkit.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/core/tree_layout.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vexo::insightkit {

namespace {

using vexo::core::ChildArrays;

struct Children {
    vexo::bind::I64Array left, right;
    ChildArrays view() const {
        return ChildArrays{left.size(), left.data(), right.data()};
    }
};

Children read_children(py::handle payload) {
    Children c{vexo::bind::I64Array::ensure(vexo::bind::numeric_array(
                   payload[py::str("children_left")], "children_left")),
               vexo::bind::I64Array::ensure(vexo::bind::numeric_array(
                   payload[py::str("children_right")], "children_right"))};
    if (c.left.ndim() != 1 || c.right.ndim() != 1 || c.left.size() != c.right.size()) {
        vexo::bind::raise_value_error(
            "children_left and children_right must be one-dimensional and of one length");
    }
    return c;
}

// A node id given by the caller, checked against the tree: Python would read a negative id
// from the end of the node list and draw the wrong node.
std::int64_t node_id(py::handle id, py::ssize_t n_nodes, const char* argname) {
    const auto k = py::reinterpret_borrow<py::object>(id).cast<std::int64_t>();
    if (k < 0 || k >= n_nodes) {
        vexo::bind::raise_index_error(std::string(argname) + " " + std::to_string(k) +
                                      " is not a node of a tree of " + std::to_string(n_nodes) +
                                      " nodes");
    }
    return k;
}

// The boxes plot_tree drew, by node id, and the edge labels it wrote beside the root's two
// children, by the child they belong to. plot_tree makes the boxes in pre-order, which is
// the node numbering only for trees grown depth first.
struct DrawnTree {
    std::vector<py::object> box;                 // indexed by node id
    std::vector<std::pair<std::int64_t, py::object>> labels;  // (child node, label)
};

DrawnTree drawn_tree(py::handle annotations, const Children& children) {
    const auto order = vexo::core::preorder_nodes(children.view(), 0);
    DrawnTree t;
    t.box.resize(static_cast<std::size_t>(children.left.size()));
    std::size_t next = 0;
    std::int64_t last_node = -1;
    for (py::handle a : annotations) {
        if (a.attr("get_bbox_patch")().is_none()) {
            t.labels.emplace_back(last_node, py::reinterpret_borrow<py::object>(a));
            continue;
        }
        if (next >= order.size()) {
            vexo::bind::raise_value_error(
                "the tree draws more nodes than children_left and children_right describe");
        }
        last_node = order[next++];
        t.box[static_cast<std::size_t>(last_node)] = py::reinterpret_borrow<py::object>(a);
    }
    if (next != order.size()) {
        vexo::bind::raise_value_error(
            "the tree draws fewer nodes than children_left and children_right describe");
    }
    return t;
}

// Replaces the criterion's name at the head of the impurity line ("gini = 0.5" reads
// "criterion = 0.5"); the same letters in a feature or class name stay.
void rename_criterion(py::handle box, const std::string& criterion) {
    std::string text = box.attr("get_text")().cast<std::string>();
    const std::string head = criterion + " = ";
    std::size_t line = 0;
    while (line <= text.size()) {
        if (text.compare(line, head.size(), head) == 0) {
            text.replace(line, criterion.size(), "criterion");
            box.attr("set_text")(text);
            return;
        }
        const std::size_t end = text.find('\n', line);
        if (end == std::string::npos) return;
        line = end + 1;
    }
}

// Edge labels follow their child: shown with it, midway along its arrow.
void place_labels(const DrawnTree& t) {
    for (const auto& [child, label] : t.labels) {
        if (child < 0) continue;
        py::object box = t.box[static_cast<std::size_t>(child)];
        const bool visible = box.attr("get_visible")().cast<bool>();
        label.attr("set_visible")(visible);
        if (!visible) continue;
        py::tuple xy(box.attr("xy"));
        py::tuple at(box.attr("get_position")());
        const double x = (xy[0].cast<double>() + at[0].cast<double>()) / 2;
        const double y = (xy[1].cast<double>() + at[1].cast<double>()) / 2;
        label.attr("set_position")(py::make_tuple(x, y));
        label.attr("xy") = py::make_tuple(x, y);
    }
}

// A stored result of another family (an object, not a tree's mapping) is no tree to draw.
bool is_tree_payload(py::handle payload) {
    return py::isinstance(payload, vexo::bind::module_name("collections.abc", "Mapping"));
}

std::set<std::int64_t> node_set(py::handle ids, py::ssize_t n_nodes, const char* argname) {
    std::set<std::int64_t> out;
    for (py::handle id : ids) out.insert(node_id(id, n_nodes, argname));
    return out;
}

}  // namespace

void plot_tree_diag(py::object interpret_result, py::object figsize) {
    py::object payload = interpret_result[py::str("value")];
    if (payload.is_none() || !is_tree_payload(payload)) {
        not_supported();
        return;
    }
    // Everything is read and checked before the figure is made, so a bad record leaves none.
    py::object tree = payload[py::str("tree")];
    py::object feature_names = payload[py::str("feature_names")];
    const auto max_depth = payload[py::str("max_depth")].cast<std::int64_t>();
    Children children = read_children(payload);
    const std::string criterion = py::str(payload[py::str("criterion")]).cast<std::string>();
    py::object input = interpret_result[py::str("input")];
    const auto depth = input[py::str("depth")].cast<std::int64_t>();
    const std::int64_t root = node_id(input[py::str("root")], children.left.size(), "root");
    // The slot layout holds min(max_depth + 1, 20) levels below the top node.
    const std::int64_t levels = std::min<std::int64_t>(max_depth + 1, 20);
    const auto shown = vexo::core::place_subtree(children.view(), root, depth, levels);

    py::object plt = name("plt");
    plt.attr("figure")("figsize"_a = figsize);
    py::object annotations = name("plot_tree")(tree, "feature_names"_a = feature_names,
                                               "filled"_a = true, "fontsize"_a = 12);
    DrawnTree drawn = drawn_tree(annotations, children);

    std::map<std::int64_t, const vexo::core::SlotPlacement*> slot_of;
    for (const auto& s : shown) slot_of[s.node] = &s;
    for (std::size_t k = 0; k < drawn.box.size(); ++k) {
        py::object box = drawn.box[k];
        rename_criterion(box, criterion);
        auto it = slot_of.find(static_cast<std::int64_t>(k));
        if (it == slot_of.end()) {
            box.attr("set_visible")(false);
            continue;
        }
        const auto& s = *it->second;
        box.attr("set_position")(py::make_tuple(s.x, s.y));
        box.attr("xy") = py::make_tuple(s.arrow_x, s.arrow_y);
        plt.attr("text")(s.x - 0.003, s.y + 0.05, std::to_string(k), "fontsize"_a = 12);
        if (s.continues) plt.attr("text")(s.x - 0.015, s.y - 0.08, "...", "fontsize"_a = 50);
    }
    place_labels(drawn);
    plt.attr("tight_layout")();
    plt.attr("show")();
}

void plot_local_tree(py::object interpret_result, py::object figsize) {
    py::object payload = interpret_result[py::str("value")];
    if (payload.is_none() || !is_tree_payload(payload)) {
        not_supported();
        return;
    }
    py::object tree = payload[py::str("tree")];
    py::object feature_names = payload[py::str("feature_names")];
    Children children = read_children(payload);
    const py::ssize_t n_nodes = children.left.size();
    std::vector<std::int64_t> related;
    for (py::handle id : payload[py::str("node_related")]) {
        related.push_back(node_id(id, n_nodes, "node_related"));
    }
    if (related.empty()) {
        // No node to show: the figure would hold nothing.
        not_supported();
        return;
    }
    const std::string criterion = py::str(payload[py::str("criterion")]).cast<std::string>();
    const auto other = node_set(payload[py::str("node_other")], n_nodes, "node_other");
    const auto index = node_set(payload[py::str("node_index")], n_nodes, "node_index");
    const double height = py::reinterpret_borrow<py::object>(figsize)[py::int_(1)].cast<double>();

    py::object plt = name("plt");
    plt.attr("figure")("figsize"_a = figsize);
    py::object annotations = name("plot_tree")(tree, "feature_names"_a = feature_names,
                                               "filled"_a = false, "fontsize"_a = 12);
    DrawnTree drawn = drawn_tree(annotations, children);

    std::vector<double> xs, ys;
    for (std::int64_t k : related) {
        py::tuple at(drawn.box[static_cast<std::size_t>(k)].attr("get_position")());
        xs.push_back(at[0].cast<double>());
        ys.push_back(at[1].cast<double>());
    }
    std::map<std::int64_t, double> box_shift, arrow_shift;
    for (const auto& pair : vexo::core::spread_level_pairs(xs, ys, 0.125)) {
        for (auto [p, s] : {std::pair{pair.p1, pair.shift1}, std::pair{pair.p0, pair.shift0}}) {
            const std::int64_t node = related[p];
            box_shift[node] = s;
            for (std::int64_t child : {children.left.data()[node], children.right.data()[node]}) {
                if (child != -1) arrow_shift[child] = s;
            }
        }
    }
    const std::set<std::int64_t> related_set(related.begin(), related.end());
    for (std::size_t i = 0; i < drawn.box.size(); ++i) {
        const auto k = static_cast<std::int64_t>(i);
        py::object box = drawn.box[i];
        rename_criterion(box, criterion);
        py::tuple at(box.attr("get_position")());
        double x = at[0].cast<double>();
        const double y = at[1].cast<double>();
        if (auto it = box_shift.find(k); it != box_shift.end()) {
            x += it->second;
            box.attr("set_position")(py::make_tuple(x, y));
        }
        if (auto it = arrow_shift.find(k); it != arrow_shift.end()) {
            py::tuple xy(box.attr("xy"));
            box.attr("xy") = py::make_tuple(xy[0].cast<double>() + it->second, xy[1]);
        }
        if (!related_set.count(k)) box.attr("set_visible")(false);
        if (other.count(k)) {
            plt.attr("text")(x - 0.015, y - 0.8 / height, "...", "fontsize"_a = 50);
        }
        if (index.count(k)) box.attr("get_bbox_patch")().attr("set_facecolor")("yellow");
    }
    place_labels(drawn);
    plt.attr("tight_layout")();
    plt.attr("show")();
}

}  // namespace vexo::insightkit
