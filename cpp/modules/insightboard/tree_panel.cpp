// The tree view: the fitted tree from a chosen node down a chosen depth.
#include "insightboard.hpp"

namespace vexo::insightboard {

using vexo::panels::make;

namespace {

// A tree wider than the card scrolls sideways. Browsers open a scrolled box at its left edge,
// which would cut the root off; this scrolls the view to the figure's middle, where the root
// stands, once the figure is laid out (a diagram that fits leaves nothing to scroll). `element`
// is the output's node in JupyterLab (a jQuery object in the classic notebook).
constexpr const char* kCentreOnRoot = R"js(
(function (node) {
  if (!node || !node.closest) return;
  var tries = 0;
  (function centre() {
    // The output is put in the page after this runs: wait for it and for the figure.
    var view = node.closest('.vx-tree-view');
    var image = view ? view.querySelector('img') : null;
    if (image && image.complete && image.naturalWidth) {
      if (view.scrollWidth > view.clientWidth) {
        view.scrollLeft = (view.scrollWidth - view.clientWidth) / 2;
      }
    } else if (++tries < 200) {
      setTimeout(centre, 50);
    }
  })();
})(typeof element === 'undefined' ? null : (element && element.get ? element.get(0) : element));
)js";

}  // namespace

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
        [self](const py::dict& a) {
            kit(self).attr("get_tree")(a["root"], a["depth"]);
            py::object script = vexo::bind::lib("IPython.display").attr("Javascript");
            vexo::panels::show(script(kCentreOnRoot));
        });
    py::object ui = vexo::panels::hbox(
        {depth_label, vexo::panels::with_note(depth), margin_top("10px"), root_label,
         vexo::panels::with_note(root)},
        py::dict("layout"_a = vexo::panels::layout(py::dict("width"_a = "70%"))));
    // The diagram fits the card up to depth 3; a deeper tree is drawn wider (its font never
    // below a readable size): the drawing keeps its own size, centred while it fits, and the
    // view scrolls sideways, opening on the root, instead of shrinking the boxes' texts.
    py::object vi_box = vexo::panels::box(
        "Box", {tree_out},
        py::dict("layout"_a = vexo::panels::layout(py::dict(
                     "width"_a = "max-content", "flex"_a = "0 0 auto", "margin"_a = "0 auto"))));
    py::object vi_out = vexo::panels::classed(
        vexo::panels::hbox({vi_box},
                           py::dict("layout"_a = vexo::panels::layout(
                                        py::dict("justify_content"_a = self.attr("space_style"),
                                                 "height"_a = self.attr("widget_size"),
                                                 "overflow"_a = "auto", "max_width"_a = "100%")))),
        {"vx-tree-view"});
    return vexo::panels::vbox({ui, margin_top("10px"), vi_out});
}

}  // namespace vexo::insightboard
