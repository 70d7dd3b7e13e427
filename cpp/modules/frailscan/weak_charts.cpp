#include "frailscan.hpp"

namespace vexo::frailscan {

void define_global_visualize(py::module_&) {}
void define_histogram_chart(py::module_&) {}
void define_hdr_chart(py::module_&) {}

}  // namespace vexo::frailscan
