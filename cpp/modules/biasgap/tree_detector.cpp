#include "biasgap.hpp"

namespace vexo::biasgap {

void register_tree_detector(py::module_& m) {
    py::class_<TreeDetector, BaseDetector>(m, "TreeDetector", py::dynamic_attr());
}

}  // namespace vexo::biasgap
