#include "frailscan.hpp"

namespace vexo::frailscan {

void register_ensemble_tree_slicing(py::module_& m) {
    py::class_<EnsembleTreeSlicing, BaseSlicing>(m, "EnsembleTreeSlicing", py::dynamic_attr());
}

}  // namespace vexo::frailscan
