#include "vexo/experiment/features.hpp"

namespace vexo::experiment {

py::list active_numeric_features(py::handle data) {
    py::object categorical = vexo::bind::attr_or(data, "cfeature_index_list", py::none());
    py::set categorical_positions;
    if (!categorical.is_none()) {
        for (py::handle j : categorical) {
            categorical_positions.add(py::int_(py::reinterpret_borrow<py::object>(j)));
        }
    }
    py::object inactive = data.attr("inactive_feature");
    py::list numer;
    py::ssize_t position = 0;
    for (py::handle name : data.attr("nfeature_names")) {
        const bool numeric = !categorical_positions.contains(py::int_(position++));
        if (numeric && !inactive.attr("__contains__")(name).cast<bool>()) numer.append(name);
    }
    return numer;
}

}  // namespace vexo::experiment
