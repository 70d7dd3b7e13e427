// Classes of vexo.diagnoser.frailscan. Every result of a run lives in the instance dictionary
// (py::dynamic_attr), so the C++ types are tags that give the classes their bases.
#pragma once
#include "vexo/bind/common.hpp"

namespace vexo::frailscan {

struct BaseSlicing {
    virtual ~BaseSlicing() = default;
};
struct HistogramSlicing : BaseSlicing {};
struct HDRSlicing : BaseSlicing {};
struct TreeSlicing : BaseSlicing {};
struct EnsembleTreeSlicing : BaseSlicing {};
struct ManualSlicing {};
struct DuziDide {};
struct DuzidideGraph {};

// One registration function per class, called by the module body in class order.
void register_base_slicing(py::module_& m);
void register_histogram_slicing(py::module_& m);
void register_hdr_slicing(py::module_& m);
void register_tree_slicing(py::module_& m);
void register_ensemble_tree_slicing(py::module_& m);
void register_manual_slicing(py::module_& m);
void register_duzidide(py::module_& m);
void register_duzidide_graph(py::module_& m);

// Chart methods, attached to classes made above: BaseSlicing.global_visualize and the older
// global_visualize_deprecated of the histogram and density slicers.
void define_global_visualize(py::module_& m);
void define_histogram_chart(py::module_& m);
void define_hdr_chart(py::module_& m);

}  // namespace vexo::frailscan
