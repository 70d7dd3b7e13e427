#include "biasgap.hpp"

namespace vexo::biasgap {

void register_overfit_drivers(py::module_& m) {
    py::class_<OverFit>(m, "OverFit", py::dynamic_attr());
    py::class_<UnderFit>(m, "UnderFit", py::dynamic_attr());
}

}  // namespace vexo::biasgap
