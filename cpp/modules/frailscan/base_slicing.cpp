#include "frailscan.hpp"

namespace vexo::frailscan {

void register_base_slicing(py::module_& m) {
    py::class_<BaseSlicing>(m, "BaseSlicing", py::dynamic_attr());
}

}  // namespace vexo::frailscan
