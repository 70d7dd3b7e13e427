#include "reasonboard.hpp"

#include "vexo/bind/signature.hpp"

namespace vexo::reasonboard {

py::object explain_all_panel(py::object self) {
    py::object HTML = widget("HTML"), Output = widget("Output");
    py::object display = name("display"), clear_output = name("clear_output");

    py::dict style;
    style["description_width"] = "initial";
    // Three steps, advanced twice: the bar is cleared at two thirds and never shows full.
    py::object pro = widget("IntProgress")("min"_a = 0, "max"_a = 3,
                                           "description"_a = "Calculating post-hoc statistics:",
                                           "style"_a = style);
    pro.attr("value") = 0;
    py::object progress_out = Output(), captain_out = Output();
    py::object progress_bar =
        widget("HBox")(children({progress_out, vx("margin_right")("5px"), captain_out}),
                       "layout"_a = widget("Layout")("align_items"_a = "center"));
    display(widget("VBox")(children({vx("margin_top")("10px"), progress_bar})));
    in_area(progress_out, [&] { display(pro); });
    auto status = [&](const char* text) {
        in_area(captain_out, [&] {
            clear_output();
            display(HTML(text));
        });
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
    in_area(progress_out, [&] { clear_output(); });
    in_area(captain_out, [&] { clear_output(); });

    py::list options;
    options.append("Global-Explainability");
    options.append("Local-Explainability");
    py::object toggle_buttons = widget("ToggleButtons")("options"_a = options, "description"_a = "",
                                                        "disabled"_a = false, "button_style"_a = "");
    // Switching only shows a tab built above again; nothing is recomputed.
    py::object show_tab = vexo::bind::signed_function(
        "Reasonboard.explain_all_panel.<locals>.show_tab", "vexo.dashboard.reasonboard",
        {vexo::bind::param("toggle")}, [global_all, local_all](const py::dict& a) {
            py::object toggle = a["toggle"];
            if (toggle.equal(py::str("Global-Explainability"))) {
                name("display")(global_all);
            } else if (toggle.equal(py::str("Local-Explainability"))) {
                name("display")(local_all);
            }
            return py::object(py::none());
        });
    py::dict controls;
    controls["toggle"] = toggle_buttons;
    py::object inter_out = name("widgets").attr("interactive_output")(show_tab, controls);
    return widget("VBox")(children({toggle_buttons, vx("margin_top")("10px"), inter_out}));
}

}  // namespace vexo::reasonboard
