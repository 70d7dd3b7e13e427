#include "vexo/experiment/features.hpp"

namespace vexo::experiment {

py::list active_numeric_features(py::handle data) {
    // Categorical positions index the columns of x: `feature_names` when the data object lists
    // them apart from the numeric `nfeature_names`, else `nfeature_names` itself.
    py::object columns = vexo::bind::attr_or(data, "feature_names", py::none());
    if (columns.is_none()) columns = data.attr("nfeature_names");
    py::list all_columns(columns);
    py::object categorical = vexo::bind::attr_or(data, "cfeature_index_list", py::none());
    py::set categorical_names;
    if (!categorical.is_none()) {
        for (py::handle j : categorical) {
            const py::ssize_t k = py::int_(py::reinterpret_borrow<py::object>(j));
            if (k >= 0 && k < static_cast<py::ssize_t>(all_columns.size())) {
                categorical_names.add(all_columns[static_cast<size_t>(k)]);
            }
        }
    }
    py::object inactive = data.attr("inactive_feature");
    py::list numer;
    for (py::handle name : data.attr("nfeature_names")) {
        if (categorical_names.contains(name)) continue;
        if (!inactive.attr("__contains__")(name).cast<bool>()) numer.append(name);
    }
    return numer;
}

}  // namespace vexo::experiment
