#include "frailscan.hpp"

namespace vexo::frailscan {

void register_hdr_slicing(py::module_& m) {
    py::class_<HDRSlicing, BaseSlicing>(m, "HDRSlicing", py::dynamic_attr());
}

}  // namespace vexo::frailscan
