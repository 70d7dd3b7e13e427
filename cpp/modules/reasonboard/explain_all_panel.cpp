/*
 * Builds the two-tab view of global and local explanations for the model held by `self`, reporting
 * progress on screen meanwhile. The progress area is shown first, both panels are then computed in
 * full, one after the other, and the area is emptied. The returned box pairs toggle buttons with
 * an output that switches between the finished panels; the caller has to show it.
 */
#include "reasonboard.hpp"

namespace vexo::reasonboard {

using namespace vexo::panels;

py::object explain_all_panel(py::object self) {
    // Three steps, advanced twice: the bar is cleared at two thirds and never shows full.
    py::object pro = make("IntProgress",
                          py::dict("min"_a = 0, "max"_a = 3,
                                   "description"_a = "Calculating post-hoc statistics:",
                                   "style"_a = py::dict("description_width"_a = "initial")));
    pro.attr("value") = 0;
    py::object progress_out = make("Output"), captain_out = make("Output");
    py::object progress_bar = hbox({progress_out, vx("margin_right")("5px"), captain_out},
                                   py::dict("layout"_a = layout(py::dict("align_items"_a = "center"))));
    // Shown before the panels are computed, because later writes to progress_out and captain_out
    // become visible through this box.
    show(vbox({vx("margin_top")("10px"), progress_bar}));
    {
        CurrentOutput in(progress_out);
        show(pro);
    }
    auto status = [&](const char* text) {
        // Clearing inside captain_out first makes each text replace the previous one and leaves
        // the bar beside it untouched.
        CurrentOutput in(captain_out);
        clear();
        show(html(text));
    };
    status("<p>Calculating global explainability...</p>");

    new_reasonkit(self);
    py::object global_all = self.attr("global_panel")();
    global_all.attr("add_class")("fix-img");
    pro.attr("value") = 1;
    status("<p>Calculating local explainability...</p>");
    py::object local_all = self.attr("local_panel")();
    pro.attr("value") = 2;
    local_all.attr("add_class")("fix-img");
    {
        CurrentOutput in(progress_out);
        clear();
    }
    {
        CurrentOutput in(captain_out);
        clear();
    }

    py::object toggle_buttons = make(
        "ToggleButtons",
        py::dict("options"_a = py::make_tuple("Global-Explainability", "Local-Explainability"),
                 "description"_a = "", "disabled"_a = false, "button_style"_a = ""));
    // Switching only shows a tab built above again; nothing is recomputed.
    py::object inter_out = interactive_output(
        "Reasonboard.explain_all_panel.<locals>.show_tab", "vexo.dashboard.reasonboard",
        {{"toggle", toggle_buttons}}, [global_all, local_all](const py::dict& a) {
            // The callback holds both panels by value, so they stay alive for clicks made after
            // this function has returned.
            py::object toggle = a["toggle"];
            // The compared texts must equal the options of toggle_buttons; a value matching
            // neither shows nothing.
            if (toggle.equal(py::str("Global-Explainability"))) {
                show(global_all);
            } else if (toggle.equal(py::str("Local-Explainability"))) {
                show(local_all);
            }
        });
    return vbox({toggle_buttons, vx("margin_top")("10px"), inter_out});
}

}  // namespace vexo::reasonboard
