#include "frailscan.hpp"

namespace vexo::frailscan {

void register_tree_slicing(py::module_& m) {
    py::class_<TreeSlicing, BaseSlicing>(m, "TreeSlicing", py::dynamic_attr());
}

}  // namespace vexo::frailscan
