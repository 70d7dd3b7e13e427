#include "frailscan.hpp"

namespace vexo::frailscan {

void register_histogram_slicing(py::module_& m) {
    py::class_<HistogramSlicing, BaseSlicing>(m, "HistogramSlicing", py::dynamic_attr());
}

}  // namespace vexo::frailscan
