#include "biasgap.hpp"

namespace vexo::biasgap {

void register_histogram_detector(py::module_& m) {
    py::class_<HistogramDetector, BaseDetector>(m, "HistogramDetector", py::dynamic_attr());
}

}  // namespace vexo::biasgap
