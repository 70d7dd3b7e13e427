// Classes of vexo.diagnoser.biasgap. Results of a run live in the instance dictionary
// (py::dynamic_attr); the C++ types are tags that give the classes their bases.
#pragma once
#include "vexo/bind/common.hpp"

namespace vexo::biasgap {

// A Python number as a double; a failed conversion raises the Python error.
inline double to_double(py::handle v) {
    const double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

struct BaseDetector {
    virtual ~BaseDetector() = default;
};
struct HistogramDetector : BaseDetector {};
struct TreeDetector : BaseDetector {};
struct OverFit {};
struct UnderFit {};
struct OverFitComp {};
struct OverfitGraph {};

// One registration function per class, called by the module body in class order.
void register_base_detector(py::module_& m);
void register_histogram_detector(py::module_& m);
void register_tree_detector(py::module_& m);
void register_overfit_drivers(py::module_& m);  // OverFit, then UnderFit
void register_overfit_comp(py::module_& m);
void register_overfit_graph(py::module_& m);

// Chart methods attached to classes made above: BaseDetector.global_visualize and the older
// HistogramDetector.global_visualize_deprecated.
void define_detector_global_visualize(py::module_& m);
void define_histogram_detector_chart(py::module_& m);

}  // namespace vexo::biasgap
