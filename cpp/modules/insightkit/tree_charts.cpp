// The tree diagram on a fixed slot layout and the local decision-path diagram, both drawn by
// scikit-learn's plot_tree and then rearranged box by box.
#include "insightkit.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/core/tree_layout.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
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

// "value = [200.0, 202.0]" as "value = [200, 202]": plot_tree prints a node's class counts with
// a decimal point when their product of fraction and samples is off by a rounding error, so
// that boxes of one tree read counts in two ways. Counts with a true fraction stay as they are.
std::string whole_counts(const std::string& line) {
    const std::string head = "value = [";
    if (line.rfind(head, 0) != 0 || line.empty() || line.back() != ']') return line;
    std::string out = head, entry;
    auto put = [&](const std::string& e) {
        const auto dot = e.find('.');
        if (dot == std::string::npos) return out += e, true;
        if (e.find_first_not_of('0', dot + 1) != std::string::npos || dot == 0) return false;
        return out += e.substr(0, dot), true;
    };
    for (std::size_t i = head.size(); i + 1 < line.size(); ++i) {
        if (line[i] == ',') {
            if (!put(entry)) return line;
            out += ", ";
            entry.clear();
        } else if (line[i] != ' ') {
            entry += line[i];
        }
    }
    if (!put(entry)) return line;
    return out + "]";
}

// The box's text with its class counts written as whole numbers.
void whole_count_box(py::handle box) {
    const std::string text = box.attr("get_text")().cast<std::string>();
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (!out.empty() || start > 0) out += '\n';
        out += whole_counts(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (out != text) box.attr("set_text")(out);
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

// A box laid out for the renderer (as drawing it would), and its extent.
Extent box_extent(py::handle box, py::handle renderer) {
    box.attr("update_positions")(renderer);
    box.attr("update_bbox_position_size")(renderer);
    return extent_of(box.attr("get_bbox_patch")(), renderer);
}

// Sizes of the tree diagram, in inches unless said otherwise.
constexpr double kCardWidth = 8.5;    // a notebook card at 100 dpi: the width a diagram fits
constexpr double kLeastHeight = 3.0;  // a diagram of few levels stands in a figure this tall
constexpr double kBoxGap = 0.08;      // between two boxes side by side
constexpr double kEdge = 0.1;         // between the outer texts and the figure's edge
constexpr double kTextGap = 0.03;     // between a box and its id above or its "..." below
constexpr double kLevelGap = 0.35;    // between two levels, for the arrows
constexpr int kSpreadLevels = 5;      // levels below the top node the layout keeps apart
// Box font sizes tried, largest first; 8 points is the least that reads well on screen.
constexpr double kFonts[] = {12, 11, 10, 9, 8};
constexpr double kFontAsked = 12, kMoreSizeAsked = 50;  // the "..." scales with the boxes

// The width of a box text in pixels, from the advance of each of its characters in the font of
// `prop` (each character measured once, as the advance between two letters), times `scale`:
// text widths scale with the font size, so one measured font serves every size tried. Within a
// few per cent of matplotlib's own layout, which the final check of the diagram uses.
struct Measure {
    py::object renderer, prop;
    double scale = 1;
    std::shared_ptr<std::map<std::string, double>> advance =
        std::make_shared<std::map<std::string, double>>();

    double raw(const std::string& text) const {
        py::tuple whd = renderer.attr("get_text_width_height_descent")(text, prop,
                                                                        "ismath"_a = false);
        return whd[0].cast<double>();
    }
    double operator()(const std::string& text) const {
        if (advance->empty()) (*advance)[""] = raw("xx");
        const double around = advance->at("");
        double width = 0;
        for (std::size_t i = 0; i < text.size();) {
            // One character of the UTF-8 text: its lead byte tells its length.
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            const std::string c = text.substr(i, n);
            i += n;
            auto it = advance->find(c);
            if (it == advance->end()) it = advance->emplace(c, raw("x" + c + "x") - around).first;
            width += it->second;
        }
        return (1.02 * width + 1) * scale;
    }
};

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool ends_with_word(const std::string& s, const char* word) {
    // `s` ends with " <word> " or starts with "<word> " and holds nothing else.
    const std::string w = std::string(word) + " ";
    if (s.size() < w.size() || s.compare(s.size() - w.size(), w.size(), w) != 0) return false;
    return s.size() == w.size() || s[s.size() - w.size() - 1] == ' ';
}

// The pieces of a box line, each ending where the line may break: after ", ", and for a split
// rule also after a blank, "_" or a "-" between letters, except after a comparison, "in" or
// "not", which stay with what follows ("<= 3.5", "in {arctic, ...").
std::vector<std::string> line_pieces(const std::string& line, bool list_only) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        cur += c;
        bool cut = false;
        if (c == ',' && i + 1 < line.size() && line[i + 1] == ' ') {
            cur += ' ';
            ++i;
            cut = true;
        } else if (!list_only && c == ' ') {
            cut = true;
            for (const char* word : {"<=", "<", ">", ">=", "=", "in", "not"}) {
                if (ends_with_word(cur, word)) cut = false;
            }
        } else if (!list_only && (c == '_' || c == '-') && i + 1 < line.size()) {
            const bool letters = std::isalpha(static_cast<unsigned char>(line[i + 1])) &&
                                 i > 0 && std::isalpha(static_cast<unsigned char>(line[i - 1]));
            cut = c == '_' || letters;
        }
        if (cut) {
            out.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// A node's box text, line by line, and which lines may break: the split rule (a feature name,
// a level list) and a list of class counts; "criterion = 0.5" and "samples = 10" stay whole.
struct BoxText {
    std::vector<std::string> lines;
    std::vector<bool> breakable, list_only;
};

BoxText box_text(const std::string& text, bool split) {
    BoxText t;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        const bool rule = split && t.lines.empty();
        // The class counts of a few classes read best on one line.
        const bool counts = line.rfind("value = [", 0) == 0 && line.size() > 24;
        t.lines.push_back(line);
        t.breakable.push_back(rule || counts);
        t.list_only.push_back(!rule);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return t;
}

// The widest part of the text that cannot break, in pixels: the least width of its box.
double least_width(const BoxText& t, const Measure& m) {
    double least = 0;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        if (!t.breakable[i]) {
            least = std::max(least, m(t.lines[i]));
            continue;
        }
        for (const auto& piece : line_pieces(t.lines[i], t.list_only[i])) {
            least = std::max(least, m(rstrip(piece)));
        }
    }
    return least;
}

// The text with its breakable lines filled greedily to `budget` pixels.
std::string wrapped(const BoxText& t, double budget, const Measure& m) {
    std::string out;
    auto put = [&out](const std::string& line) {
        if (!out.empty()) out += '\n';
        out += line;
    };
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        if (!t.breakable[i] || m(t.lines[i]) <= budget) {
            put(t.lines[i]);
            continue;
        }
        std::string cur;
        for (const auto& piece : line_pieces(t.lines[i], t.list_only[i])) {
            if (!cur.empty() && m(rstrip(cur + piece)) > budget) {
                put(rstrip(cur));
                cur.clear();
            }
            cur += piece;
        }
        if (!cur.empty()) put(rstrip(cur));
    }
    return out;
}

// A shown node of the tree diagram with the texts written beside its box.
struct ShownNode {
    std::int64_t id;
    int level;
    std::int64_t index;  // slot index within its level, from the left
    double x;            // slot centre across, axes fraction
    bool continues;
    int side;  // -1 a left child, +1 a right child, 0 the top node
    py::object box, label, more;  // more: the "..." under a continuing node, or None
    BoxText text;
    double least = 0;    // least box width at the chosen font, pixels
    bool lower = false;  // on the lower row of a staggered level
    double w = 0, h = 0;  // box size, pixels
    double y = 0;         // box centre, inches from the top
    Extent label_size{0, 0, 0, 0}, more_size{0, 0, 0, 0};  // their extents' sizes, pixels
};

bool spread(const ShownNode& n) { return n.level <= kSpreadLevels; }

// The nodes of each row of a level, left to right: one row, or two that alternate when the
// level is staggered (its boxes then stand side by side with every other one only).
std::vector<std::vector<std::size_t>> rows_of(const std::vector<ShownNode>& nodes, int level,
                                              bool staggered) {
    std::vector<std::vector<std::size_t>> rows(staggered ? 2 : 1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].level != level) continue;
        rows[staggered ? static_cast<std::size_t>(nodes[i].index % 2) : 0].push_back(i);
    }
    for (auto& row : rows) {
        std::sort(row.begin(), row.end(),
                  [&](std::size_t a, std::size_t b) { return nodes[a].x < nodes[b].x; });
    }
    return rows;
}

// The width each box of `row` may take in a figure `width_px` wide: up to the nearest box
// beside it and twice its distance to the edge, less the gap.
std::vector<double> room_in_row(const std::vector<ShownNode>& nodes,
                                const std::vector<std::size_t>& row, double width_px,
                                double gap_px, double edge_px) {
    std::vector<double> room(row.size());
    for (std::size_t j = 0; j < row.size(); ++j) {
        const double x = nodes[row[j]].x * width_px;
        double r = 2 * std::min(x - edge_px, width_px - x - edge_px);
        if (j > 0) r = std::min(r, x - nodes[row[j - 1]].x * width_px);
        if (j + 1 < row.size()) r = std::min(r, nodes[row[j + 1]].x * width_px - x);
        room[j] = r - gap_px;
    }
    return room;
}

// How wide the figure must be, in pixels, for the measured boxes of each row to stand apart.
double width_needed(const std::vector<ShownNode>& nodes, const std::vector<bool>& staggered,
                    double gap_px, double edge_px) {
    double need = 0;
    const int levels = std::min(static_cast<int>(staggered.size()), kSpreadLevels + 1);
    for (int level = 0; level < levels; ++level) {
        for (const auto& row : rows_of(nodes, level, staggered[level])) {
            for (std::size_t j = 0; j < row.size(); ++j) {
                const ShownNode& n = nodes[row[j]];
                need = std::max({need, (n.w / 2 + edge_px) / n.x,
                                 (n.w / 2 + edge_px) / (1 - n.x)});
                if (j + 1 == row.size()) continue;
                const ShownNode& m = nodes[row[j + 1]];
                need = std::max(need, (n.w / 2 + m.w / 2 + gap_px) / (m.x - n.x));
            }
        }
    }
    return need;
}

// Whether any two of the boxes and texts overlap, or one leaves the figure. The boxes, ids and
// "..." are where `place` put them (their sizes measured once), in pixels of a figure
// `width_px` by `height_px`; the edge labels are measured where they stand.
bool crowded(const std::vector<ShownNode>& nodes, const DrawnTree& drawn, py::handle renderer,
             double width_px, double height_px, double dpi, double text_gap) {
    std::vector<Extent> all;
    auto around = [&](double cx, double cy, double w, double h) {
        all.push_back({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
    };
    for (const auto& n : nodes) {
        if (!spread(n)) continue;
        const double cx = n.x * width_px, cy = height_px - n.y * dpi;
        around(cx, cy, n.w, n.h);
        const double lw = n.label_size.width(), lh = n.label_size.height();
        around(cx + n.side * (n.w - lw) / 2, cy + n.h / 2 + text_gap * dpi + lh / 2, lw, lh);
        if (!n.more.is_none()) {
            const double mw = n.more_size.width(), mh = n.more_size.height();
            around(cx, cy - n.h / 2 - text_gap * dpi - mh / 2, mw, mh);
        }
    }
    for (const auto& [child, label] : drawn.labels) {
        if (child >= 0 && label.attr("get_visible")().cast<bool>()) {
            all.push_back(extent_of(label, renderer));
        }
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Extent& a = all[i];
        if (a.x0 < 0 || a.y0 < 0 || a.x1 > width_px || a.y1 > height_px) return true;
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            if (overlap(a, all[j])) return true;
        }
    }
    return false;
}

// The figure's size as the caller asked it: (width, least height) in inches; None asks for a
// diagram that fits a notebook card.
std::pair<double, double> asked_size(py::handle figsize) {
    if (figsize.is_none()) return {kCardWidth, kLeastHeight};
    py::sequence size = py::reinterpret_borrow<py::sequence>(figsize);
    if (!PySequence_Check(figsize.ptr()) || py::isinstance<py::str>(figsize) ||
        py::len(size) != 2) {
        vexo::bind::raise_type_error("figsize must be (width, height) in inches or None, got " +
                                     vexo::bind::brief(figsize));
    }
    const double w = vexo::bind::checked_real(size[0], "figsize width");
    const double h = vexo::bind::checked_real(size[1], "figsize height");
    if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))) {
        vexo::bind::raise_value_error("figsize must be two positive finite numbers, got " +
                                      vexo::bind::brief(figsize));
    }
    return {w, h};
}

// The diagram laid out: a font that lets every level stand in the asked width (the largest of
// kFonts; a level too tight for its boxes side by side staggers them on two rows), long rules
// wrapped to the room of their box, then the figure as wide as its boxes need (at least the
// asked width) and as tall as its levels need (at least the asked height, the levels spread
// evenly over it and the whole centred).
class TreeLayout {
public:
    TreeLayout(py::object fig, py::object ax, std::vector<ShownNode>& nodes, DrawnTree& drawn,
               std::pair<double, double> asked)
        : fig_(fig), ax_(ax), nodes_(nodes), drawn_(drawn), asked_(asked) {
        dpi_ = fig.attr("dpi").cast<double>();
        for (const auto& n : nodes_) levels_ = std::max(levels_, n.level + 1);
    }

    void run() {
        ax_.attr("set_position")(py::make_tuple(0.0, 0.0, 1.0, 1.0));
        if (nodes_.empty()) return;
        choose_font();
        py::object r = renderer();
        for (auto& n : nodes_) {
            n.box.attr("set_text")(wrapped(n.text, budget(n), measure_));
            const Extent e = box_extent(n.box, r);
            n.w = e.width();
            n.h = e.height();
            n.label_size = extent_of(n.label, r);
            if (!n.more.is_none()) n.more_size = extent_of(n.more, r);
            // A box on the lower row of a staggered level sits under the arrows to it.
            if (n.lower) n.box.attr("set_zorder")(n.box.attr("get_zorder")().cast<double>() - 5);
        }
        const double width = std::max(asked_.first,
                                      width_needed(nodes_, staggered_, gap_px(), edge_px()) / dpi_);
        double grow = 1;
        for (int attempt = 0; attempt < 6; ++attempt) {
            const auto [w, h] = place(width * grow, kLevelGap * grow);
            place_labels(drawn_);
            if (!crowded(nodes_, drawn_, r, w * dpi_, h * dpi_, dpi_, kTextGap)) return;
            // Whatever the layout misses (an edge label) a little more room clears.
            grow *= 1.15;
        }
    }

private:
    py::object renderer() const { return fig_.attr("canvas").attr("get_renderer")(); }
    double gap_px() const { return kBoxGap * dpi_; }
    double edge_px() const { return kEdge * dpi_; }

    // Sets every text of the diagram in `font`; the least widths follow it.
    void set_font(double font) {
        for (auto& n : nodes_) {
            n.box.attr("set_fontsize")(font);
            n.label.attr("set_fontsize")(font);
            if (!n.more.is_none()) n.more.attr("set_fontsize")(kMoreSizeAsked * font / kFontAsked);
        }
        for (auto& [child, label] : drawn_.labels) label.attr("set_fontsize")(font);
        const double scale = font / kFonts[0];
        measure_.scale = scale;
        pad_ = pad_asked_ * scale;
        for (auto& m : nodes_) m.least = least_width(m.text, measure_) + pad_;
    }

    // The boxes' frame around their text and the measure of their texts, in the largest font.
    void measure_largest() {
        const ShownNode& n = nodes_.front();
        n.box.attr("set_fontsize")(kFonts[0]);
        measure_ = Measure{renderer(), n.box.attr("get_fontproperties")()};
        n.box.attr("set_text")("0");
        pad_asked_ = box_extent(n.box, renderer()).width() - measure_.raw("0");
    }

    // Whether every box of `level` has the room its least width needs, on one row or two, when
    // the least widths are `scale` times those measured.
    bool level_fits(int level, bool staggered, double width_px, double scale) const {
        for (const auto& row : rows_of(nodes_, level, staggered)) {
            const auto room = room_in_row(nodes_, row, width_px, gap_px(), edge_px());
            for (std::size_t j = 0; j < row.size(); ++j) {
                if (nodes_[row[j]].least * scale > room[j]) return false;
            }
        }
        return true;
    }

    // Texts scale with their font, so the widths measured in the largest font tell which font
    // fits; the chosen one is then measured for itself.
    void choose_font() {
        const int spread_levels = std::min(levels_, kSpreadLevels + 1);
        staggered_.assign(static_cast<std::size_t>(levels_), false);
        const double width_px = asked_.first * dpi_;
        measure_largest();
        set_font(kFonts[0]);
        double chosen = kFonts[std::size(kFonts) - 1];
        for (double font : kFonts) {
            const double scale = font / kFonts[0];
            bool fits = true;
            for (int level = 0; level < spread_levels && fits; ++level) {
                fits = level_fits(level, false, width_px, scale) ||
                       level_fits(level, true, width_px, scale);
            }
            if (fits) {
                chosen = font;
                break;
            }
        }
        // At the smallest font a tree may still be too wide: the figure then grows past the
        // asked width, its crowded levels staggered to keep it as narrow as they can.
        set_font(chosen);
        for (int level = 0; level < spread_levels; ++level) {
            staggered_[level] = !level_fits(level, false, width_px, 1.0);
        }
        for (auto& n : nodes_) n.lower = staggered_[n.level] && n.index % 2 == 1;
        width_px_ = width_px;
    }

    // The room the box's long lines wrap to, in pixels of text: the room of its row in the
    // asked width, never less than its text's least width.
    double budget(const ShownNode& n) const {
        const auto rows = rows_of(nodes_, n.level, staggered_[n.level]);
        const auto& row = rows[n.lower ? 1 : 0];
        const auto room = room_in_row(nodes_, row, width_px_, gap_px(), edge_px());
        const auto at = std::find_if(row.begin(), row.end(),
                                     [&](std::size_t i) { return &nodes_[i] == &n; });
        const double r = spread(n) ? room[static_cast<std::size_t>(at - row.begin())] : 0;
        return std::max(r, n.least) - pad_;
    }

    // Sets the figure to `width` inches and as tall as the levels need with `level_gap`
    // between them, puts every box, id and "..." in place and returns the figure's size.
    std::pair<double, double> place(double width, double level_gap) {
        const double label_h = nodes_.front().label_size.height() / dpi_;
        double more_h = 0;
        for (const auto& n : nodes_) more_h = std::max(more_h, n.more_size.height() / dpi_);
        // Top to bottom, in inches: each level's ids, its boxes (a staggered level's lower row
        // under the upper one), the "..." under the last level's boxes, then the gap to the next.
        std::vector<double> row_top(static_cast<std::size_t>(levels_) * 2, 0);
        std::vector<double> tallest(static_cast<std::size_t>(levels_) * 2, 0);
        std::vector<bool> marks(static_cast<std::size_t>(levels_) * 2, false);
        for (const auto& n : nodes_) {
            const std::size_t k = static_cast<std::size_t>(n.level) * 2 + (n.lower ? 1 : 0);
            tallest[k] = std::max(tallest[k], n.h / dpi_);
            marks[k] = marks[k] || !n.more.is_none();
        }
        double y = 0;
        for (int level = 0; level < levels_; ++level) {
            for (int lower = 0; lower < 2; ++lower) {
                const std::size_t k = static_cast<std::size_t>(level) * 2 + lower;
                if (lower && (!staggered_[level] || tallest[k] == 0)) continue;
                y += label_h + kTextGap;
                row_top[k] = y;
                y += tallest[k];
                if (marks[k]) y += kTextGap + more_h;
                if (!lower && staggered_[level]) y += kTextGap;
            }
            if (level + 1 < levels_) y += level_gap;
        }
        const double needed = y + 2 * kEdge;
        const double height = std::max(asked_.second, needed);
        // Room to spare goes evenly between the levels and above and below them.
        const double spare = height - needed;
        const double between = levels_ > 1 ? spare / levels_ : 0;
        const double above = (spare - between * (levels_ - 1)) / 2;
        fig_.attr("set_size_inches")(width, height);

        std::map<std::int64_t, std::pair<double, double>> centre;
        for (auto& n : nodes_) {
            const std::size_t k = static_cast<std::size_t>(n.level) * 2 + (n.lower ? 1 : 0);
            n.y = kEdge + above + between * n.level + row_top[k] + n.h / dpi_ / 2;
            centre[n.id] = {n.x, 1 - n.y / height};
        }
        std::map<std::int64_t, const ShownNode*> by_id;
        for (const auto& n : nodes_) by_id[n.id] = &n;
        for (auto& n : nodes_) {
            const auto [x, yf] = centre[n.id];
            n.box.attr("set_position")(py::make_tuple(x, yf));
            const std::int64_t parent = parent_of(n.id);
            const auto arrow = centre.count(parent) ? centre[parent] : centre[n.id];
            n.box.attr("xy") = py::make_tuple(arrow.first, arrow.second);
            if (parent == -1 || !centre.count(parent)) {
                // The top node points at itself: no arrow.
                n.box.attr("arrow_patch").attr("set_visible")(false);
            } else {
                connect(n, *by_id[parent], width * dpi_);
            }
            // The id stands over the box's outer corner, clear of the arrow that comes in
            // from the parent's side.
            const double half = n.h / dpi_ / 2;
            const char* align = n.side < 0 ? "left" : n.side > 0 ? "right" : "center";
            n.label.attr("set_horizontalalignment")(align);
            n.label.attr("set_position")(py::make_tuple(
                x + n.side * n.w / 2 / (width * dpi_), 1 - (n.y - half - kTextGap) / height));
            if (!n.more.is_none()) {
                n.more.attr("set_position")(
                    py::make_tuple(x, 1 - (n.y + half + kTextGap) / height));
            }
        }
        return {width, height};
    }

    // The arrow from `parent`'s box to `child`'s, both ends on the boxes' edges: worked out
    // here from the boxes' sizes, which spares matplotlib clipping every arrow by its box.
    void connect(const ShownNode& child, const ShownNode& parent, double width_px) const {
        const double dx = (parent.x - child.x) * width_px;
        const double dy = (child.y - parent.y) * dpi_;  // parent above: positive up
        const double length = std::hypot(dx, dy);
        auto to_edge = [&](const ShownNode& n) {
            const double tx = dx == 0 ? INFINITY : n.w / 2 / std::fabs(dx);
            const double ty = dy == 0 ? INFINITY : n.h / 2 / std::fabs(dy);
            return std::min(tx, ty) * length * 72.0 / dpi_;  // points
        };
        py::object arrow = child.box.attr("arrow_patch");
        child.box.attr("arrowprops")[py::str("patchA")] = py::none();
        arrow.attr("shrinkA") = to_edge(child);
        arrow.attr("shrinkB") = to_edge(parent);
    }

    std::int64_t parent_of(std::int64_t id) const {
        auto it = parents.find(id);
        return it == parents.end() ? -1 : it->second;
    }

public:
    std::map<std::int64_t, std::int64_t> parents;  // shown node -> its shown parent

private:
    py::object fig_, ax_;
    std::vector<ShownNode>& nodes_;
    DrawnTree& drawn_;
    std::pair<double, double> asked_;
    double dpi_ = 100, pad_ = 0, pad_asked_ = 0, width_px_ = 0;
    int levels_ = 0;
    std::vector<bool> staggered_;
    Measure measure_;
};

// Replaces the first line of a box, its split, by `rule`.
void replace_split(py::handle box, const std::string& rule) {
    std::string text = box.attr("get_text")().cast<std::string>();
    const std::size_t end = text.find('\n');
    text = rule + (end == std::string::npos ? std::string() : text.substr(end));
    box.attr("set_text")(text);
}

// The payload's rules of categorical splits, by node id ("X2 in {arctic, east}"); none when it
// has no "split_rules".
std::map<std::int64_t, std::string> split_rules(py::handle payload, py::ssize_t n_nodes) {
    std::map<std::int64_t, std::string> rules;
    py::object given = payload.attr("get")("split_rules");
    if (given.is_none()) return rules;
    for (auto item : py::reinterpret_borrow<py::dict>(py::dict(given))) {
        rules[node_id(item.first, n_nodes, "split_rules")] =
            py::str(item.second).cast<std::string>();
    }
    return rules;
}

// A box's text as both diagrams write it: the criterion named, class counts whole, and the
// split of a node with children (`split`) by its levels when it is categorical.
void rewrite_box(py::handle box, std::int64_t id, bool split, const std::string& criterion,
                 const std::map<std::int64_t, std::string>& rules) {
    rename_criterion(box, criterion);
    whole_count_box(box);
    if (auto rule = rules.find(id); rule != rules.end() && split) replace_split(box, rule->second);
}

}  // namespace

void plot_tree_diag(py::object interpret_result, py::object figsize) {
    py::object payload = vexo::bind::record_value(interpret_result, "interpret_result");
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
    const auto rules = split_rules(payload, children.left.size());
    py::object input = interpret_result[py::str("input")];
    const auto depth = vexo::bind::checked_int(input[py::str("depth")], "depth");
    const std::int64_t root = node_id(input[py::str("root")], children.left.size(), "root");
    const auto asked = asked_size(figsize);
    // The slot layout holds min(max_depth + 1, 20) levels below the top node.
    const std::int64_t levels = std::min<std::int64_t>(max_depth + 1, 20);
    const auto shown = vexo::core::place_subtree(children.view(), root, depth, levels);

    py::object plt = name("plt");
    py::object fig = plt.attr("figure")("figsize"_a = py::make_tuple(asked.first, asked.second));
    py::object annotations = name("plot_tree")(tree, "feature_names"_a = feature_names,
                                               "filled"_a = true, "fontsize"_a = 12);
    py::object ax = plt.attr("gca")();
    DrawnTree drawn = drawn_tree(annotations, children);

    std::map<std::int64_t, const vexo::core::SlotPlacement*> slot_of;
    for (const auto& s : shown) slot_of[s.node] = &s;
    std::vector<ShownNode> nodes;
    std::map<std::int64_t, std::int64_t> parents;
    for (std::size_t k = 0; k < drawn.box.size(); ++k) {
        const auto id = static_cast<std::int64_t>(k);
        py::object box = drawn.box[k];
        const bool split = children.left.data()[id] != -1;
        rewrite_box(box, id, split, criterion, rules);
        auto it = slot_of.find(id);
        if (it == slot_of.end()) {
            box.attr("set_visible")(false);
            continue;
        }
        const auto& s = *it->second;
        for (std::int64_t child : {children.left.data()[id], children.right.data()[id]}) {
            if (child != -1) parents[child] = id;
        }
        // Ids stand centred above their boxes and the "..." centred below; where, once the
        // boxes' sizes are known (TreeLayout).
        py::object label = plt.attr("text")(s.x, s.y, std::to_string(k), "fontsize"_a = 12,
                                            "ha"_a = "center", "va"_a = "bottom");
        py::object more = s.continues ? plt.attr("text")(s.x, s.y, "...", "fontsize"_a = 50,
                                                         "ha"_a = "center", "va"_a = "top")
                                      : py::none();
        const int level = static_cast<int>(std::lround((0.9 - s.y) / 0.16));
        // The slot index within the level, from the left, as the complete binary tree counts.
        const double step = 0.9 / std::ldexp(1.0, level);
        const double first = 0.5 - 0.45 + step / 2;
        const auto index =
            level == 0 ? 0 : static_cast<std::int64_t>(std::lround((s.x - first) / step));
        int side = 0;
        if (id != root) {
            for (std::int64_t p = 0; p < children.left.size(); ++p) {
                if (children.left.data()[p] == id) side = -1;
                if (children.right.data()[p] == id) side = 1;
            }
        }
        nodes.push_back({id, level, index, s.x, s.continues, side, box, label, more,
                         box_text(box.attr("get_text")().cast<std::string>(), split)});
    }
    TreeLayout layout(fig, ax, nodes, drawn, asked);
    for (auto [child, parent] : parents) {
        if (slot_of.count(child) && slot_of.count(parent) && child != root) {
            layout.parents[child] = parent;
        }
    }
    layout.run();
    plt.attr("show")();
}

void plot_local_tree(py::object interpret_result, py::object figsize) {
    py::object payload = vexo::bind::record_value(interpret_result, "interpret_result");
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
    const auto rules = split_rules(payload, n_nodes);
    const auto other = node_set(payload[py::str("node_other")], n_nodes, "node_other");
    const auto index = node_set(payload[py::str("node_index")], n_nodes, "node_index");
    const double height = py::reinterpret_borrow<py::object>(figsize)[py::int_(1)].cast<double>();

    py::object plt = name("plt");
    py::object fig = vexo::bind::checked_figure(plt, figsize);
    py::object annotations = name("plot_tree")(tree, "feature_names"_a = feature_names,
                                               "filled"_a = false, "fontsize"_a = 12);
    DrawnTree drawn = drawn_tree(annotations, children);
    for (std::size_t i = 0; i < drawn.box.size(); ++i) {
        const auto k = static_cast<std::int64_t>(i);
        rewrite_box(drawn.box[i], k, children.left.data()[k] != -1, criterion, rules);
    }

    std::vector<double> xs, ys;
    for (std::int64_t k : related) {
        py::tuple at(drawn.box[static_cast<std::size_t>(k)].attr("get_position")());
        xs.push_back(at[0].cast<double>());
        ys.push_back(at[1].cast<double>());
    }
    // Two boxes of one level stand at least 0.125 of the width apart, and further where their
    // texts are wider: a long feature name would otherwise run into the box beside it.
    py::object renderer = fig.attr("canvas").attr("get_renderer")();
    const double width_px = py::tuple(fig.attr("get_size_inches")())[0].cast<double>() *
                            fig.attr("dpi").cast<double>();
    const double gap = kBoxGap * fig.attr("dpi").cast<double>() / width_px;
    std::map<std::int64_t, double> box_shift, arrow_shift;
    for (const auto& pair : vexo::core::spread_level_pairs(xs, ys, 1.0)) {
        const auto w = [&](std::size_t p) {
            return box_extent(drawn.box[static_cast<std::size_t>(related[p])], renderer).width() /
                   width_px;
        };
        const double need = std::max(0.125, (w(pair.p0) + w(pair.p1)) / 2 + gap);
        const double apart = std::fabs(xs[pair.p0] - xs[pair.p1]);
        if (!(apart < need)) continue;
        const double half = (need - apart) / 2;
        for (auto [p, s] : {std::pair{pair.p1, pair.shift1}, std::pair{pair.p0, pair.shift0}}) {
            const std::int64_t node = related[p];
            box_shift[node] = s > 0 ? half : -half;
            for (std::int64_t child : {children.left.data()[node], children.right.data()[node]}) {
                if (child != -1) arrow_shift[child] = box_shift[node];
            }
        }
    }
    const std::set<std::int64_t> related_set(related.begin(), related.end());
    for (std::size_t i = 0; i < drawn.box.size(); ++i) {
        const auto k = static_cast<std::int64_t>(i);
        py::object box = drawn.box[i];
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
