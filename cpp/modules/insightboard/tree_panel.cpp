// The tree view: the fitted tree from a chosen node down a chosen depth.
#include "insightboard.hpp"

namespace vexo::insightboard {

using vexo::panels::make;

py::object tree_panel(py::object self) {
    const auto node_count = estimator_of(self).attr("tree_").attr("node_count").cast<long long>();
    auto box = [](int value, int min, long long max) {
        return make("BoundedIntText",
                    py::dict("value"_a = value, "min"_a = min, "max"_a = max,
                             "disabled"_a = false,
                             "style"_a = py::dict("description_width"_a = "initial"),
                             "layout"_a = vexo::panels::layout(py::dict("width"_a = "20%"))));
    };
    py::object root = box(0, 0, node_count - 1);
    py::object depth = box(3, 1, 5);
    py::object root_label = vexo::panels::html("<p>Display Node ID:</p>");
    py::object depth_label = vexo::panels::html("<p>Display Depth:</p>");
    py::object tree_out = vexo::panels::interactive_output(
        "Insightboard.tree_panel.plot_tree_panel", kModule, {{"root", root}, {"depth", depth}},
        [self](const py::dict& a) { kit(self).attr("get_tree")(a["root"], a["depth"]); });
    py::object ui = vexo::panels::hbox(
        {depth_label, vexo::panels::with_note(depth), margin_top("10px"), root_label,
         vexo::panels::with_note(root)},
        py::dict("layout"_a = vexo::panels::layout(py::dict("width"_a = "70%"))));
    // A deep tree is drawn wide (its figure grows with its widest level): the drawing keeps its
    // own size, the box taking the width of its content, and the view scrolls sideways instead
    // of shrinking the boxes' texts to specks.
    py::object vi_box = vexo::panels::box(
        "Box", {tree_out},
        py::dict("layout"_a = vexo::panels::layout(
                     py::dict("width"_a = "max-content", "flex"_a = "0 0 auto"))));
    py::object vi_out = vexo::panels::hbox(
        {vi_box}, py::dict("layout"_a = vexo::panels::layout(
                               py::dict("justify_content"_a = self.attr("space_style"),
                                        "height"_a = self.attr("widget_size"),
                                        "overflow"_a = "auto", "max_width"_a = "100%"))));
    return vexo::panels::vbox({ui, margin_top("10px"), vi_out});
}

}  // namespace vexo::insightboard
