#include "biasgap.hpp"

namespace vexo::biasgap {

void define_detector_global_visualize(py::module_&) {}
void define_histogram_detector_chart(py::module_&) {}

}  // namespace vexo::biasgap
