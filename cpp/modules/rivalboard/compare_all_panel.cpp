/*
 * Builds the five comparison tabs up front and returns a view that switches between them. A
 * progress row is displayed straight away, apart from the returned widget, and is emptied once the
 * tabs are ready. The tabs are built one after another into a dictionary keyed by tab name, and
 * the toggle callback merely shows the stored widget, so switching doesn't build a tab again. The
 * panel needs its `experiment` and `reg_model_list` set beforehand.
 */
#include "rivalboard.hpp"

#include <string>

namespace vexo::rivalboard {

namespace {

// The tab builder of a tab name; None for any other value.
py::object select_triageboard(py::object self, const std::string& panel_name) {
    // The names must match the entries of diagnose_list exactly; a name without a branch here
    // would yield None as its tab.
    if (panel_name == "Accuracy") return accuracy_panel(self);
    if (panel_name == "Overfit") return overfit_panel(self);
    if (panel_name == "Reliability") return reliability_panel(self);
    if (panel_name == "Robustness") return robustness_panel(self);
    if (panel_name == "Resilience") return resilience_panel(self);
    return py::none();
}

// The tab of a tab name; a tab that cannot be built is an area showing why, so the other tabs
// of the comparison are still built and shown.
py::object built_tab(py::object self, const std::string& panel_name) {
    // The Python error is caught before std::exception because it derives from it; the second
    // handler takes failures raised on the C++ side. Either way the caller gets a widget it can
    // store like a finished tab.
    try {
        return select_triageboard(self, panel_name);
    } catch (py::error_already_set& e) {
        py::object area = pn::make("Output");
        pn::show_failure(area, e);
        return area;
    } catch (std::exception& e) {
        py::object area = pn::make("Output");
        pn::show_failure(area, e);
        return area;
    }
}

}  // namespace

py::object compare_all_panel(py::object self) {
    const std::vector<std::string> diagnose_list = {"Accuracy", "Overfit", "Reliability",
                                                    "Robustness", "Resilience"};
    // The maximum is the number of tabs, so the bar runs from 0 to 5 in steps of one.
    py::object pro = pn::make(
        "IntProgress", py::dict("min"_a = 0, "max"_a = diagnose_list.size(),
                                "description"_a = "Computing comparative statistics:",
                                "style"_a = py::dict("description_width"_a = "initial")));
    pro.attr("value") = 0;
    py::object progress_out = pn::make("Output");
    py::object captain_out = pn::make("Output");
    py::object vx = pn::vx_widget();
    py::object progress_bar =
        pn::hbox({progress_out, vx.attr("margin_right")("5px"), captain_out},
                 py::dict("layout"_a = pn::layout(py::dict("align_items"_a = "center"))));
    // Shown before the slow work begins, or the user would see nothing until the tabs were done.
    // The two outputs are still empty here and are filled in place.
    pn::show(pn::vbox({vx.attr("margin_top")("5px"), progress_bar}));
    {
        pn::CurrentOutput in(progress_out);
        pn::show(pro);
    }
    // Made anew on each call, so a changed model choice takes effect, and stored before the loop
    // in which the tab builders run.
    self.attr("rivalkit") = name("Rivalkit")("experiment"_a = self.attr("experiment"),
                                             "model"_a = self.attr("reg_model_list"));
    py::dict diagnose_dict;
    for (const std::string& tab : diagnose_list) {
        {
            pn::CurrentOutput in(captain_out);
            // Removes the previous tab's caption; without it the "Calculating" lines would pile
            // up.
            pn::clear();
            pn::show(pn::make("HTML", py::dict("value"_a = "<p>Calculating " + tab + "...</p>")));
        }
        diagnose_dict[py::str(tab)] = built_tab(self, tab);
        // Advances for a failed tab too, since built_tab returns an area in that case, so the bar
        // still reaches its maximum.
        pro.attr("value") = pro.attr("value").cast<int>() + 1;
    }
    py::list options;
    for (const std::string& tab : diagnose_list) options.append(tab);
    py::object toggle_buttons =
        pn::make("ToggleButtons", py::dict("options"_a = options, "description"_a = "",
                                           "disabled"_a = false, "button_style"_a = ""));
    // The callback holds its own reference to the dictionary, which keeps the built tabs alive
    // after this function returns. Options and keys come from the same list, so the selected value
    // has an entry.
    py::object inter_out = pn::interactive_output(
        "ModelRivalboard.show_tab", "vexo.dashboard.rivalboard", {{"toggle", toggle_buttons}},
        [diagnose_dict](const py::dict& a) {
            py::object show_int = pn::box("Box", {diagnose_dict[a["toggle"]]});
            pn::show(pn::classed(show_int, {"inner-padding"}));
        });
    {
        // Empties both halves of the progress row, which stays displayed above the view because it
        // was shown separately.
        pn::CurrentOutput in(progress_out);
        pn::clear();
    }
    {
        pn::CurrentOutput in(captain_out);
        pn::clear();
    }
    return pn::vbox({toggle_buttons, inter_out});
}

}  // namespace vexo::rivalboard
