#include "biasgap.hpp"

namespace vexo::biasgap {

void register_overfit_graph(py::module_& m) {
    py::class_<OverfitGraph>(m, "OverfitGraph", py::dynamic_attr());
}

}  // namespace vexo::biasgap
