#include "triageboard.hpp"

namespace vexo::triageboard {

py::object name(const char* n) { return vexo::bind::module_name("vexo.dashboard.triageboard", n); }

py::object new_kit(py::handle self) {
    py::object made = name("Triagekit")("experiment"_a = self.attr("experiment"),
                                        "model"_a = self.attr("model"));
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
    options.append(py::make_tuple(lead, lead_value(lead, names)));
    for (py::handle n : names) options.append(py::make_tuple(n, n));
    return options;
}

py::list ratio_choices() {
    py::object round = name("np").attr("round");
    py::list out;
    for (int i = 1; i <= 9; ++i) out.append(py::float_(round(i * 0.1, 2)));
    return out;
}

py::object min_sample_default(py::handle self) {
    py::object te_idx = pipeline(self).attr("te_idx");
    const double n = py::len(te_idx);
    py::object rounded = name("np").attr("round")(n / 50.0);
    const long value = static_cast<long>(rounded.cast<double>());
    return py::int_(value < 20 ? value : 20);
}

py::object chart_column(py::handle child, py::handle width) {
    py::object w = name("widgets");
    return w.attr("Box")(py::make_tuple(child), "layout"_a = w.attr("Layout")("width"_a = width));
}

bool kit_has(py::handle kit, const char* attr) {
    try {
        return py::hasattr(kit, attr);
    } catch (py::error_already_set&) {
        return false;
    }
}

}  // namespace vexo::triageboard

namespace vexo::triageboard {

bool AreaSteps::run(py::handle out, const std::function<void()>& step) {
    out.attr("__enter__")();
    try {
        step();
    } catch (py::error_already_set& e) {
        py::object handled = out.attr("__exit__")(e.type(), e.value(), e.trace());
        if (!py::bool_(handled)) throw;
        failures_.push_back(e);
        return false;
    }
    out.attr("__exit__")(py::none(), py::none(), py::none());
    return true;
}

void AreaSteps::raise_first() const {
    if (!failures_.empty()) throw failures_.front();
}

}  // namespace vexo::triageboard
