#include "rivalboard.hpp"

#include "vexo/bind/errors.hpp"

#include <string>
#include <vector>

namespace vexo::rivalboard {

namespace {

// Checks a choice and stores it on the panel: model1..3, feature_lis (of the first registered
// chosen model) and reg_model_list (the chosen models, each once), all together and only after
// every look-up succeeded. False when fewer than two different registered models are chosen.
bool store_choice(py::object self, py::object m1, py::object m2, py::object m3) {
    py::list chosen = chosen_models(m1, m2, m3);
    py::list registered = registered_models(self, chosen);
    if (py::len(registered) < 2) return false;
    py::object features = self.attr("experiment")
                              .attr("registered_pipeline")[registered[0]]
                              .attr("get_feature_names")();
    py::list feature_lis(features);
    self.attr("model1") = m1;
    self.attr("model2") = m2;
    self.attr("model3") = m3;
    self.attr("feature_lis") = feature_lis;
    self.attr("reg_model_list") = chosen;
    return true;
}

void show_comparison(py::object self) { pn::show(compare_all_panel(self)); }

// "A", "A and B", "A, B and C".
std::string names_text(py::handle names) {
    std::vector<std::string> parts;
    for (py::handle n : names) parts.push_back(py::str(n).cast<std::string>());
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

// What the message area says while the choosers differ from the models of the view on screen:
// the tabs below keep drawing those models until Compare is pressed.
std::string stale_view_text(py::handle on_screen, py::handle chosen) {
    std::string text = "The comparison below shows " + names_text(on_screen) + "; ";
    if (py::len(chosen) >= 2) {
        return text + "press Compare to compare " + names_text(chosen) + " instead.";
    }
    return text + "choose two or three models and press Compare to compare others.";
}

}  // namespace

py::object rivalboard(py::object self) {
    py::object all_out = pn::make("Output");
    // Refusals and failures of a choice show here, so the comparison on screen stays in place.
    py::object msg_out = pn::make("Output");
    auto chooser = [&] {
        py::list options;
        options.append("Select Model");
        for (py::handle k : self.attr("experiment").attr("registered_pipeline").attr("keys")()) {
            options.append(k);
        }
        return pn::make("Dropdown", py::dict("options"_a = options, "value"_a = "Select Model",
                                             "disabled"_a = false,
                                             "style"_a = py::dict("description_width"_a = "initial"),
                                             "layout"_a = pn::layout(py::dict("width"_a = "30%"))));
    };
    py::object model1_drop = chooser();
    py::object model2_drop = chooser();
    py::object model3_drop = chooser();
    py::object comp_button = pn::button(
        py::dict("description"_a = "Compare", "layout"_a = pn::layout(py::dict("width"_a = "20%"))));
    // The models of the comparison on screen (none yet): the choosers may move away from them.
    py::list on_screen;
    auto choosers_moved = [on_screen, msg_out, model1_drop, model2_drop, model3_drop](py::object) {
        if (py::len(on_screen) == 0) return;
        py::list chosen = chosen_models(model1_drop.attr("value"), model2_drop.attr("value"),
                                        model3_drop.attr("value"));
        if (chosen.equal(on_screen)) {
            pn::CurrentOutput in(msg_out);
            pn::clear();
        } else {
            pn::say(msg_out, stale_view_text(on_screen, chosen));
        }
    };
    for (py::handle drop : {model1_drop, model2_drop, model3_drop}) {
        pn::observe(drop, "value", choosers_moved);
    }
    pn::on_click(comp_button, [self, all_out, msg_out, model1_drop, model2_drop, model3_drop,
                               on_screen](py::object) {
        py::object m1 = model1_drop.attr("value"), m2 = model2_drop.attr("value"),
                   m3 = model3_drop.attr("value");
        bool accepted = false;
        const bool checked = pn::guarded(
            msg_out,
            [&] {
                accepted = store_choice(self, m1, m2, m3);
                if (!accepted) pn::show(pn::notification(kTooFewModels, "error"));
            },
            true);
        if (!checked || !accepted) return;
        // Cleared before the build: a failed comparison leaves no view of the earlier models.
        on_screen.attr("clear")();
        if (pn::guarded(all_out, [&] { show_comparison(self); }, true)) {
            on_screen.attr("extend")(self.attr("reg_model_list"));
        }
    });
    py::object vx = pn::vx_widget();
    py::object model_widget =
        pn::hbox({model1_drop, model2_drop, model3_drop, vx.attr("margin_right")("20px"), comp_button},
                 py::dict("layout"_a = pn::layout(py::dict("align_items"_a = "center"))));
    return pn::classed(pn::vbox({model_widget, vx.attr("margin_top")("10px"), msg_out, all_out}),
                       {"card"});
}

py::object compare_high_code_panel(py::object self, py::object m1, py::object m2, py::object m3) {
    py::object all_out = pn::make("Output");
    bool refused = false;
    // A failure after the choice rule is shown in the card, which is still returned.
    pn::guarded(
        all_out,
        [&] {
            refused = !store_choice(self, m1, m2, m3);
            if (!refused) show_comparison(self);
        },
        true);
    if (refused) return py::none();
    return pn::classed(pn::vbox({all_out}), {"card"});
}

}  // namespace vexo::rivalboard
