/*
 * Checks the chosen models and supplies the building blocks the tabs share. Names pass two
 * filters, first for no-model texts and repeats, then for registration; `new_kit` needs two names
 * left and `first_chosen` one. The model attributes are read anew at each call, so a later change
 * affects the next call but not a tab that already holds its Rivalkit.
 */
#include "rivalboard.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/estimators.hpp"

namespace vexo::rivalboard {

py::object name(const char* n) { return vexo::bind::module_name("vexo.dashboard.rivalboard", n); }

bool is_no_model(py::handle value) {
    return py::str("Select Model").equal(value) || py::str("").equal(value);
}

// Keeps the first of equal names: "A", "Select Model", "A" gives a list with "A" alone, which is
// too few for `new_kit`.
py::list chosen_models(py::handle m1, py::handle m2, py::handle m3) {
    py::list out;
    for (py::handle m : {m1, m2, m3}) {
        if (!is_no_model(m) && !out.contains(m)) out.append(m);
    }
    return out;
}

// Keeps the order of `chosen`, which is what lets `first_chosen` take entry 0 as the first in
// chooser order.
py::list registered_models(py::handle self, py::handle chosen) {
    py::object keys = self.attr("experiment").attr("registered_pipeline").attr("keys")();
    py::list out;
    for (py::handle m : chosen) {
        if (keys.contains(m)) out.append(m);
    }
    return out;
}

py::object new_kit(py::handle self) {
    py::list names;
    names.append(self.attr("model1"));
    names.append(self.attr("model2"));
    names.append(self.attr("model3"));
    py::list chosen = chosen_models(names[0], names[1], names[2]);
    if (py::len(registered_models(self, chosen)) < 2) vexo::bind::raise_value_error(kTooFewModels);
    // Gets all three names unfiltered, as the Rivalkit's own set-up skips "Select Model",
    // unregistered names and repeats. The filtered list above serves the count check alone.
    py::object made = name("Rivalkit")("experiment"_a = self.attr("experiment"), "model"_a = names);
    // Stored after construction, so a failure before this point leaves the panel's previous
    // `rivalkit` in place.
    self.attr("rivalkit") = made;
    return made;
}

py::object first_chosen(py::handle self) {
    py::list chosen =
        chosen_models(self.attr("model1"), self.attr("model2"), self.attr("model3"));
    py::list registered = registered_models(self, chosen);
    if (py::len(registered) == 0) vexo::bind::raise_value_error(kTooFewModels);
    return registered[0];
}

bool first_is_regressor(py::handle self) {
    py::object estimator =
        self.attr("experiment").attr("registered_pipeline")[first_chosen(self)].attr("estimator");
    return vexo::bind::is_regressor(name("is_regressor"), estimator);
}

py::object chart_pair(py::handle self, py::handle left, py::handle right) {
    py::object space_layout =
        pn::make("Box", py::dict("layout"_a = pn::layout(py::dict("width"_a = self.attr("space_size")))));
    return pn::hbox({pn::column(left, self.attr("widget_size")),
                     pn::vx_widget().attr("margin_right")("30px"),
                     pn::column(right, self.attr("widget_size")), space_layout},
                    py::dict("layout"_a = pn::layout(py::dict("justify_content"_a = "space-between"))));
}

py::object tab_output(const char* callback, const std::vector<pn::Binding>& bindings,
                      std::function<void(const py::dict&)> body) {
    return pn::guarded_interactive_output(std::string("ModelRivalboard.") + callback,
                                          "vexo.dashboard.rivalboard", bindings, std::move(body));
}

}  // namespace vexo::rivalboard
