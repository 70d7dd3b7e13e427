/*
 * Builds all six diagnostic tabs up front and returns a button row that switches between them. A
 * progress bar and a caption are displayed first; then a new workflow object is set up, each tab's
 * builder runs in turn through the panel's Python methods, and the finished widgets are kept in a
 * dict keyed by tab name. Picking a button only looks up that dict, so switching does not build a
 * tab again.
 */
#include "triageboard.hpp"

#include <array>
#include <utility>

namespace vexo::triageboard {

namespace {

// Sets both the order of building and the order of the buttons; its size is the progress bar's
// maximum.
constexpr std::array<const char*, 6> kTabs = {"Accuracy",    "DuziDide",   "Overfit",
                                              "Reliability", "Robustness", "Resilience"};

// The tab builder of a tab name, or None for a name outside the six.
py::object select_triageboard(py::handle self, py::handle panel_name) {
    // Matched by name, so the order here need not follow kTabs; a tab added there without a pair
    // here would be stored as None.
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

}  // namespace

py::object diagnose_all_panel(py::object self) {
    py::object display = name("display");
    py::object clear_output = name("clear_output");
    py::object pro = pn::make("IntProgress", py::dict("min"_a = 0, "max"_a = kTabs.size(),
                                                      "description"_a = "Diagnosing:"));
    pro.attr("value") = 0;
    py::object progress_out = pn::make("Output");
    py::object captain_out = pn::make("Output");
    py::object info_msg = pn::classed(
        pn::hbox({progress_out, pn::vx_widget().attr("margin_right")("5px"), captain_out},
                 py::dict("layout"_a = pn::layout(py::dict("align_items"_a = "center")))),
        {"no-margin"});
    display(info_msg);
    {
        pn::CurrentOutput in(progress_out);
        display(pro);
    }

    // Has to precede the loop, because builders such as performance_panel take their workflow
    // object from kit(self).
    new_kit(self);
    py::list diagnose_list;
    for (const char* tab : kTabs) diagnose_list.append(tab);
    py::dict diagnose_dict;
    for (py::handle tab : diagnose_list) {
        {
            pn::CurrentOutput in(captain_out);
            clear_output();
            display(pn::html("<p>Calculating " + py::str(tab).cast<std::string>() + "...</p>"));
        }
        diagnose_dict[tab] = select_triageboard(self, tab);
        pro.attr("value") = py::object(pro.attr("value")) + py::int_(1);
    }

    py::object toggle_buttons = pn::classed(
        pn::make("ToggleButtons", py::dict("options"_a = diagnose_list, "description"_a = "",
                                           "disabled"_a = false, "button_style"_a = "")),
        {"narrow-tab"});
    // The lambda's own reference keeps the dict and its widgets alive after this function returns.
    py::object inter_out =
        tab_output("show_tab", {{"toggle", toggle_buttons}}, [diagnose_dict](const py::dict& a) {
            py::object show_int = pn::box("Box", {py::object(diagnose_dict[a["toggle"]])});
            name("display")(pn::classed(show_int, {"inner-padding"}));
        });
    {
        pn::CurrentOutput in(progress_out);
        clear_output();
    }
    {
        pn::CurrentOutput in(captain_out);
        clear_output();
    }
    return pn::vbox({toggle_buttons, inter_out});
}

}  // namespace vexo::triageboard
