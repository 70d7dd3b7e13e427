#include "frailscan.hpp"

namespace vexo::frailscan {

void register_manual_slicing(py::module_& m) {
    py::class_<ManualSlicing>(m, "ManualSlicing", py::dynamic_attr());
}

}  // namespace vexo::frailscan
