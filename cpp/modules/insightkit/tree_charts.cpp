// The tree diagram on a fixed slot layout and the local decision-path diagram, both drawn by
// scikit-learn's plot_tree and then rearranged box by box.
#include "insightkit.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/core/tree_layout.hpp"

#include <algorithm>
#include <cmath>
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
    const auto k = vexo::bind::checked_int(id, argname);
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
        // The top node of a subtree points at itself: its edge label would sit on its box.
        if (xy[0].cast<double>() == at[0].cast<double>() &&
            xy[1].cast<double>() == at[1].cast<double>()) {
            label.attr("set_visible")(false);
            continue;
        }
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

// An artist's extent on the canvas, in pixels.
struct Extent {
    double x0, y0, x1, y1;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

Extent extent_of(py::handle artist, py::handle renderer) {
    py::object b = artist.attr("get_window_extent")(renderer);
    return {b.attr("x0").cast<double>(), b.attr("y0").cast<double>(), b.attr("x1").cast<double>(),
            b.attr("y1").cast<double>()};
}

bool overlap(const Extent& a, const Extent& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// A shown node of the tree diagram with the texts written beside its box.
struct ShownNode {
    std::int64_t id;
    int level;
    double x, y;  // slot centre, axes fraction
    py::object box, label, more;  // more: the "..." under a continuing node, or None
};

// Lays each shown box out for the renderer (as drawing it would) and returns its extent.
Extent box_extent(const ShownNode& n, py::handle renderer) {
    n.box.attr("update_positions")(renderer);
    n.box.attr("update_bbox_position_size")(renderer);
    return extent_of(n.box.attr("get_bbox_patch")(), renderer);
}

// Writes each node's id just above its box and the "..." just below it, from the boxes' laid
// out extents, so neither can run into its box whatever the box's size.
void place_node_texts(const std::vector<ShownNode>& nodes, const std::vector<Extent>& boxes,
                      py::handle ax, double pad) {
    // The texts are placed in data units (the axes' 0..1 here, as plt.text writes them).
    py::object to_data = ax.attr("transData").attr("inverted")();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Extent& e = boxes[i];
        const double cx = (e.x0 + e.x1) / 2;
        py::tuple top(to_data.attr("transform")(py::make_tuple(cx, e.y1 + pad)));
        nodes[i].label.attr("set_position")(py::make_tuple(top[0], top[1]));
        if (!nodes[i].more.is_none()) {
            py::tuple bottom(to_data.attr("transform")(py::make_tuple(cx, e.y0 - pad)));
            nodes[i].more.attr("set_position")(py::make_tuple(bottom[0], bottom[1]));
        }
    }
}

// What the figure must grow by, across and up, for the boxes and texts of `nodes` to clear one
// another and stay inside the axes: the slots are fixed fractions of the axes while the boxes
// and texts keep their point sizes, so a level with many nodes needs a wider figure.
std::pair<double, double> growth_needed(const std::vector<ShownNode>& nodes,
                                        const std::vector<Extent>& boxes, py::handle ax,
                                        py::handle renderer, double gap) {
    const Extent axes = extent_of(ax, renderer);
    const double w = axes.width(), h = axes.height();
    std::map<int, std::vector<std::size_t>> by_level;
    std::map<int, double> tallest;
    double label_h = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        by_level[nodes[i].level].push_back(i);
        tallest[nodes[i].level] = std::max(tallest[nodes[i].level], boxes[i].height());
        label_h = std::max(label_h, extent_of(nodes[i].label, renderer).height());
    }
    const int top_level = by_level.begin()->first;
    double gx = 1, gy = 1;
    for (auto& [level, row] : by_level) {
        std::sort(row.begin(), row.end(),
                  [&](std::size_t a, std::size_t b) { return nodes[a].x < nodes[b].x; });
        for (std::size_t j = 0; j < row.size(); ++j) {
            const ShownNode& n = nodes[row[j]];
            const double half = boxes[row[j]].width() / 2 + gap;
            gx = std::max({gx, half / (n.x * w), half / ((1 - n.x) * w)});
            if (j + 1 < row.size()) {
                const ShownNode& m = nodes[row[j + 1]];
                const double need =
                    boxes[row[j]].width() / 2 + boxes[row[j + 1]].width() / 2 + gap;
                gx = std::max(gx, need / ((m.x - n.x) * w));
            }
            // Above the top level its ids; below every node its "..." when it has one.
            if (level == top_level) {
                gy = std::max(gy, (boxes[row[j]].height() / 2 + label_h + 2 * gap) /
                                      ((1 - n.y) * h));
            }
            double below = boxes[row[j]].height() / 2 + gap;
            if (!n.more.is_none()) below += extent_of(n.more, renderer).height() + gap;
            gy = std::max(gy, below / (n.y * h));
        }
        // Room between this level and the next: both half boxes and the next level's ids.
        auto next = by_level.find(level + 1);
        if (next != by_level.end()) {
            const double dy = nodes[row.front()].y - nodes[next->second.front()].y;
            const double need = tallest[level] / 2 + tallest[level + 1] / 2 + label_h + 3 * gap;
            gy = std::max(gy, need / (dy * h));
        }
    }
    return {gx, gy};
}

// Whether any two of the drawn boxes and texts overlap, or one leaves the figure.
bool crowded(const std::vector<ShownNode>& nodes, const std::vector<Extent>& boxes,
             const DrawnTree& drawn, py::handle fig, py::handle renderer) {
    std::vector<Extent> all(boxes);
    for (const auto& n : nodes) {
        all.push_back(extent_of(n.label, renderer));
        if (!n.more.is_none()) all.push_back(extent_of(n.more, renderer));
    }
    for (const auto& [child, label] : drawn.labels) {
        if (child >= 0 && label.attr("get_visible")().cast<bool>()) {
            all.push_back(extent_of(label, renderer));
        }
    }
    py::object page = fig.attr("bbox");
    const double px0 = page.attr("x0").cast<double>(), py0 = page.attr("y0").cast<double>();
    const double px1 = page.attr("x1").cast<double>(), py1 = page.attr("y1").cast<double>();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Extent& a = all[i];
        if (a.x0 < px0 || a.y0 < py0 || a.x1 > px1 || a.y1 > py1) return true;
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            if (overlap(a, all[j])) return true;
        }
    }
    return false;
}

// Grows the figure from its given size until the diagram is readable: no box or text overlaps
// another or leaves the figure. The axes fill the figure (the layout's own fractions place
// every box), and a small tree keeps the given size. Boxes and texts are laid out for the
// renderer without drawing the figure, which stays cheap for a wide tree.
void fit_tree_figure(py::object fig, py::object ax, const std::vector<ShownNode>& nodes,
                     const DrawnTree& drawn) {
    ax.attr("set_position")(py::make_tuple(0.01, 0.01, 0.98, 0.98));
    if (nodes.empty()) return;
    py::tuple size(fig.attr("get_size_inches")());
    const double width = size[0].cast<double>(), height = size[1].cast<double>();
    const double dpi = fig.attr("dpi").cast<double>();
    const double gap = 0.06 * dpi;
    double gx = 1, gy = 1;
    for (int attempt = 0; attempt < 6; ++attempt) {
        fig.attr("set_size_inches")(width * gx, height * gy);
        py::object renderer = fig.attr("canvas").attr("get_renderer")();
        std::vector<Extent> boxes;
        for (const auto& n : nodes) boxes.push_back(box_extent(n, renderer));
        place_node_texts(nodes, boxes, ax, 0.03 * dpi);
        if (!crowded(nodes, boxes, drawn, fig, renderer)) return;
        auto [nx, ny] = growth_needed(nodes, boxes, ax, renderer, gap);
        // Whatever the estimate misses (an edge label) a further step of growth clears.
        gx *= std::max(nx, 1.0) * (attempt > 0 ? 1.1 : 1.0);
        gy *= std::max(ny, 1.0) * (attempt > 0 ? 1.1 : 1.0);
    }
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
    const auto max_depth = vexo::bind::checked_int(payload[py::str("max_depth")], "max_depth");
    Children children = read_children(payload);
    const std::string criterion = py::str(payload[py::str("criterion")]).cast<std::string>();
    py::object input = interpret_result[py::str("input")];
    const auto depth = vexo::bind::checked_int(input[py::str("depth")], "depth");
    const std::int64_t root = node_id(input[py::str("root")], children.left.size(), "root");
    // The slot layout holds min(max_depth + 1, 20) levels below the top node.
    const std::int64_t levels = std::min<std::int64_t>(max_depth + 1, 20);
    const auto shown = vexo::core::place_subtree(children.view(), root, depth, levels);

    py::object plt = name("plt");
    py::object fig = plt.attr("figure")("figsize"_a = figsize);
    py::object annotations = name("plot_tree")(tree, "feature_names"_a = feature_names,
                                               "filled"_a = true, "fontsize"_a = 12);
    py::object ax = plt.attr("gca")();
    DrawnTree drawn = drawn_tree(annotations, children);

    std::map<std::int64_t, const vexo::core::SlotPlacement*> slot_of;
    for (const auto& s : shown) slot_of[s.node] = &s;
    std::vector<ShownNode> nodes;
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
        // The ids sit centred above their boxes and the "..." centred below; their heights are
        // set once the boxes' drawn sizes are known (fit_tree_figure).
        py::object label = plt.attr("text")(s.x, s.y, std::to_string(k), "fontsize"_a = 12,
                                            "ha"_a = "center", "va"_a = "bottom");
        py::object more = s.continues ? plt.attr("text")(s.x, s.y, "...", "fontsize"_a = 50,
                                                         "ha"_a = "center", "va"_a = "top")
                                      : py::none();
        if (s.y <= 0) {
            // A level below the axes (a depth beyond the view's five) stays out of sight; its
            // texts keep to their box and the figure is not grown for it.
            label.attr("set_position")(py::make_tuple(s.x, s.y + 0.05));
            if (!more.is_none()) more.attr("set_position")(py::make_tuple(s.x, s.y - 0.08));
            continue;
        }
        const int level = static_cast<int>(std::lround((0.9 - s.y) / 0.16));
        nodes.push_back({static_cast<std::int64_t>(k), level, s.x, s.y, box, label, more});
    }
    place_labels(drawn);
    fit_tree_figure(fig, ax, nodes, drawn);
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
