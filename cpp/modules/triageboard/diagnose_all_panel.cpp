#include "triageboard.hpp"

#include <array>

namespace vexo::triageboard {

namespace {

constexpr std::array<const char*, 6> kTabs = {"Accuracy",    "DuziDide",   "Overfit",
                                              "Reliability", "Robustness", "Resilience"};

// The tab builder of a tab name, or None for a name outside the six.
py::object select_triageboard(py::handle self, py::handle panel_name) {
    static const std::array<std::pair<const char*, const char*>, 6> builders = {{
        {"Accuracy", "performance_panel"},
        {"Overfit", "overfit_panel"},
        {"DuziDide", "duzidide_panel"},
        {"Robustness", "robustness_panel"},
        {"Reliability", "reliability_panel"},
        {"Resilience", "resilience_panel"},
    }};
    for (const auto& [tab, builder] : builders) {
        if (panel_name.equal(py::str(tab))) return self.attr(builder)();
    }
    return py::none();
}

// Runs `step` with `out` as the current output area, leaving any failure to the caller.
template <class F>
void inside(py::handle out, F&& step) {
    out.attr("__enter__")();
    try {
        step();
    } catch (...) {
        out.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    out.attr("__exit__")(py::none(), py::none(), py::none());
}

}  // namespace

py::object diagnose_all_panel(py::object self) {
    py::object w = name("widgets");
    py::object display = name("display");
    py::object clear_output = name("clear_output");
    py::object pro = w.attr("IntProgress")("min"_a = 0, "max"_a = kTabs.size(),
                                           "description"_a = "Diagnosing:");
    pro.attr("value") = 0;
    py::object progress_out = w.attr("Output")();
    py::object captain_out = w.attr("Output")();
    py::object info_msg = w.attr("HBox")(
        py::make_tuple(progress_out, name("VxWidget").attr("margin_right")("5px"), captain_out),
        "layout"_a = w.attr("Layout")("align_items"_a = "center"));
    info_msg.attr("add_class")("no-margin");
    display(info_msg);
    inside(progress_out, [&] { display(pro); });

    new_kit(self);
    py::list diagnose_list;
    for (const char* tab : kTabs) diagnose_list.append(tab);
    py::dict diagnose_dict;
    for (py::handle tab : diagnose_list) {
        inside(captain_out, [&] {
            clear_output();
            display(w.attr("HTML")(py::str("<p>Calculating ") + py::str(tab) + py::str("...</p>")));
        });
        diagnose_dict[tab] = select_triageboard(self, tab);
        pro.attr("value") = py::object(pro.attr("value")) + py::int_(1);
    }

    py::object toggle_buttons = w.attr("ToggleButtons")(
        "options"_a = diagnose_list, "description"_a = "", "disabled"_a = false,
        "button_style"_a = "");
    toggle_buttons.attr("add_class")("narrow-tab");
    py::cpp_function show_tab(
        [diagnose_dict](py::object toggle) {
            py::object shown = diagnose_dict[toggle];
            py::object show_int = name("widgets").attr("Box")(py::make_tuple(shown));
            show_int.attr("add_class")("inner-padding");
            name("display")(show_int);
        },
        py::arg("toggle"));
    py::dict controls;
    controls["toggle"] = toggle_buttons;
    py::object inter_out = w.attr("interactive_output")(show_tab, controls);
    inside(progress_out, [&] { clear_output(); });
    inside(captain_out, [&] { clear_output(); });
    return w.attr("VBox")(py::make_tuple(toggle_buttons, inter_out));
}

}  // namespace vexo::triageboard
