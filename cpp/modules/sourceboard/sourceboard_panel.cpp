/*
 * Exposes the Sourceboard class to Python and attaches its three panel functions as methods. The
 * constructor puts the workflow object and the exclusion list on the instance as Python
 * attributes, so Python code can read or replace both there.
 */
#include "sourceboard.hpp"

namespace vexo::sourceboard {

void register_sourceboard(py::module_& m) {
    // dynamic_attr gives each instance a __dict__; without it the attribute assignments in the
    // constructor would raise AttributeError.
    py::class_<Sourceboard> cls(m, "Sourceboard", py::dynamic_attr(),
                                "Notebook panel on which a loaded data set is summarised, typed, "
                                "trimmed and prepared, through its data workflow object.");
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object sourcekit) {
            // The object has to be constructed before anything is stored, because the attributes
            // are set through the handle this call returns.
            py::handle self = vexo::bind::construct<Sourceboard>(v_h);
            self.attr("sourcekit") = sourcekit;
            // A new list for each instance, so that exclusions made in one panel do not show up in
            // another.
            self.attr("exclude_lis") = py::list();
        },
        vexo::bind::constructor(), py::arg("sourcekit") = py::none(),
        "Keep the data workflow object `sourcekit` (a Sourcekit, default None) and start an "
        "empty working list of exclusions, `exclude_lis`; nothing is shown.");
    cls.def("data_summary_panel", &data_summary_panel,
            "Return the summary card: the data shape, the numerical and categorical attribute "
            "tables (excluded attributes flagged), a row to change an attribute's type or revert "
            "all type changes, a row to exclude an attribute or revert all exclusions, and the "
            "message area. Displays the icon stylesheet link first.");
    cls.def("config_panel", &config_panel,
            "Show, in the current output area, the settings of the latest preparation (excluded "
            "features, target, task type, test ratio, random seed); keep them as `config_info`. "
            "Sets pandas' display.max_colwidth to 200 for the process.");
    cls.def("data_prepare_panel", &data_prepare_panel,
            "Return the preparation form (target, task type, test ratio, seed, UPDATE) after "
            "preparing the data set once with the defaults: the last attribute that is not "
            "excluded as target, its type deciding the task, ratio 0.2 and seed 0.");
}

}  // namespace vexo::sourceboard
