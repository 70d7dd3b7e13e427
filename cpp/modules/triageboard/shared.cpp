/*
 * Supplies what the panels have in common: lookup of module names, the workflow object, the
 * model's pipeline, drop-down choices and guarded outputs.
 */
#include "triageboard.hpp"

#include <string>

namespace vexo::triageboard {

py::object name(const char* n) { return vexo::bind::module_name("vexo.dashboard.triageboard", n); }

py::object new_kit(py::handle self) {
    py::object made = name("Triagekit")("experiment"_a = self.attr("experiment"),
                                        "model"_a = self.attr("model"));
    // Replaces the stored workflow object, so results held by the former one are no longer found
    // through `self`.
    self.attr("triagekit") = made;
    return made;
}

py::object pipeline(py::handle self) {
    return self.attr("experiment").attr("registered_pipeline")[self.attr("model")];
}

py::object lead_value(const char* lead, py::handle names) {
    py::str text(lead);
    return names.attr("__contains__")(text).cast<bool>() ? py::str("") : text;
}

py::list lead_options(const char* lead, py::handle names) {
    py::list options;
    // A pair is a label and its value: the label always reads `lead`, even where the value must
    // differ from a feature of the same name.
    options.append(py::make_tuple(lead, lead_value(lead, names)));
    for (py::handle n : names) options.append(py::make_tuple(n, n));
    return options;
}

py::object min_sample_default(py::handle self) {
    const double n = py::len(pipeline(self).attr("te_idx"));
    // One fiftieth of the test rows, capped at 20: 730 rows give 14.6, so 15, and 5000 give 100,
    // so 20. Halves round to even, so 125 rows give 2; 20 rows give 0.
    const long rounded = static_cast<long>(name("np").attr("round")(n / 50.0).cast<double>());
    return py::int_(rounded < 20 ? rounded : 20);
}

py::object tab_output(const char* name, const std::vector<pn::Binding>& bindings,
                      std::function<void(const py::dict&)> body) {
    return pn::guarded_interactive_output(std::string("Triageboard.") + name,
                                          "vexo.dashboard.triageboard", bindings, std::move(body));
}

}  // namespace vexo::triageboard
