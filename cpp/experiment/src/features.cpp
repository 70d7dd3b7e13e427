/*
 * Sorts an experiment's columns into numeric and categorical by name. Both public functions start
 * from one set of categorical names, rebuilt from the data object at each call: one filters
 * nfeature_names against it, the other words a sentence about the categorical names a given list
 * omits.
 */
#include "vexo/experiment/features.hpp"

namespace vexo::experiment {

namespace {

py::set categorical_names(py::handle data) {
    // Categorical positions index the columns of x: `feature_names` when the data object lists
    // them apart from the numeric `nfeature_names`, else `nfeature_names` itself.
    py::object columns = vexo::bind::attr_or(data, "feature_names", py::none());
    if (columns.is_none()) columns = data.attr("nfeature_names");
    py::list all_columns(columns);
    py::object categorical = vexo::bind::attr_or(data, "cfeature_index_list", py::none());
    py::set names;
    if (!categorical.is_none()) {
        for (py::handle j : categorical) {
            const py::ssize_t k = py::int_(py::reinterpret_borrow<py::object>(j));
            // A position outside the columns is skipped: with 5 columns, 5 and -1 both name
            // nothing, so -1 does not mean the last one.
            if (k >= 0 && k < static_cast<py::ssize_t>(all_columns.size())) {
                names.add(all_columns[static_cast<size_t>(k)]);
            }
        }
    }
    return names;
}

}  // namespace

std::string numeric_chooser_note(py::handle data, py::handle features, py::handle listed) {
    const py::set categorical = categorical_names(data);
    const py::list shown(py::reinterpret_borrow<py::object>(listed));
    std::string left;
    py::ssize_t n_left = 0;
    for (py::handle name : features) {
        // An inactive numeric feature missing from the list is passed over too and enters neither
        // count: 3 listed and 2 categorical left out read as 3 of 5.
        if (!categorical.contains(name) || shown.contains(name)) continue;
        left += (n_left++ ? ", " : "") + py::str(name).cast<std::string>();
    }
    if (n_left == 0) return "";
    const auto n_shown = static_cast<py::ssize_t>(shown.size());
    return "Perturb lists the " + std::to_string(n_shown) + " numeric of the " +
           std::to_string(n_shown + n_left) +
           " features: noise never touches a categorical attribute (left out: " + left + ").";
}

py::list active_numeric_features(py::handle data) {
    // The call is qualified because the local variable hides the function of the same name.
    const py::set categorical_names = vexo::experiment::categorical_names(data);
    py::object inactive = data.attr("inactive_feature");
    py::list numer;
    for (py::handle name : data.attr("nfeature_names")) {
        if (categorical_names.contains(name)) continue;
        if (!inactive.attr("__contains__")(name).cast<bool>()) numer.append(name);
    }
    return numer;
}

}  // namespace vexo::experiment
