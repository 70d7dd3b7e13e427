#include "biasgap.hpp"

namespace vexo::biasgap {

void register_overfit_comp(py::module_& m) {
    py::class_<OverFitComp>(m, "OverFitComp", py::dynamic_attr());
}

}  // namespace vexo::biasgap
