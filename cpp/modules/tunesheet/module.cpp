/*
 * Fills the extension module at import: the table is stored first and `sign_module` runs last, on
 * the module that already holds it; an exception from either fails the import.
 */
#include "tunesheet.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::tunesheet;

PYBIND11_MODULE(tunesheet, m) {
    m.doc() =
        "The hyper-parameter form table of the model training panel.\n\n"
        "``model_param_items`` maps each model key (\"glm\", \"gam\", \"tree\", \"ebm\", \"gaminet\",\n"
        "\"reludnn\") to its parameters in form order; each entry is ``[widget type, options,\n"
        "label, default]``. Entries with an empty label are hidden: they carry a default only.";
    register_model_param_items(m);
    vexo::bind::sign_module(m);
}
