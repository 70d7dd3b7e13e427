#include "frailscan.hpp"

namespace vexo::frailscan {

void register_duzidide(py::module_& m) {
    py::class_<DuziDide>(m, "DuziDide", py::dynamic_attr());
}

}  // namespace vexo::frailscan
