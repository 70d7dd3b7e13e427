/*
 * Assembles the complete training card from two other panels. train_box_panel supplies the model
 * list, the settings output and three lookup dicts; the dicts go into train_register_panel, whose
 * seven parts are then spread over the card. Model choice and settings sit side by side, with the
 * results and the registration section below.
 */
#include "trainboard.hpp"

namespace vexo::trainboard {

py::object train_all_panel(py::object self) {
    py::tuple box = self.attr("train_box_panel")();
    // Both tuples are read by position, so a changed length is caught here instead of putting a
    // wrong part in the layout.
    if (box.size() != 5) throw py::value_error("train_box_panel must return five values");
    py::tuple run = self.attr("train_register_panel")(box[2], box[3], box[4]);
    if (run.size() != 7) throw py::value_error("train_register_panel must return seven values");
    py::object choice_heading = w("HTML")("<h4 style='margin: 10px 0px;'>Choose Model</h4>");
    py::object register_heading = w("HTML")("<h4 style='margin-top: 0px;'>Register Trained Model</h4>");
    py::object left = w("Box")(
        pn::children({choice_heading, box[0], run[0]}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column", "width"_a = "50%"));
    py::object right = w("Box")(
        pn::children({box[1]}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column", "width"_a = "48%"));
    right.attr("add_class")("fix-config-from-overflow");
    const bool colab = equals(self.attr("platform"), "colab");
    py::object content = w("Box")(
        pn::children({left, right}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "row",
                                 "justify_content"_a = "space-between",
                                 "width"_a = colab ? "80%" : "99%"));
    run[1].attr("add_class")(colab ? "register-btn-colab" : "register-btn");
    py::object vx = name("VxWidget");
    py::object gap20 = vx.attr("margin_top")("20px");
    py::object gap15 = vx.attr("margin_top")("15px");
    py::object divider = vx.attr("divider")();
    py::object gap10 = vx.attr("margin_top")("10px");
    // The parts of run are placed by position and not in index order; reordering the tuple in
    // train_register_panel would rearrange the card.
    py::object card = w("VBox")(pn::children({content, gap20, run[4], run[6], run[3], gap15, divider,
                                              register_heading, run[1], gap10, run[2], run[5]}));
    card.attr("add_class")("card");
    return card;
}

}  // namespace vexo::trainboard
