#include "biasgap.hpp"

namespace vexo::biasgap {

void register_base_detector(py::module_& m) {
    py::class_<BaseDetector>(m, "BaseDetector", py::dynamic_attr());
}

}  // namespace vexo::biasgap
