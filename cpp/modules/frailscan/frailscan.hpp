// Classes of vexo.diagnoser.frailscan. Every result of a run lives in the instance dictionary
// (py::dynamic_attr), so the C++ types are tags that give the classes their bases.
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/diag/shared.hpp"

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

// ---- Shared by the slicing strategies -------------------------------------------------------

// The BaseSlicing constructor body, run on `self` by every strategy's __init__ (a pybind11
// subclass cannot call its base's new-style __init__): stores estimator, feature_names,
// threshold, min_support, n_bins, score_config, sets score_name, _sign and scoring from the
// score configuration or the estimator's kind, then threshold_ratio (its reciprocal for a
// larger-is-better score with a positive ratio). An estimator of neither kind without a score
// configuration fails with AttributeError for _sign.
void init_base_slicing(py::handle self, py::object estimator, py::object feature_names,
                       py::object threshold_ratio, py::object threshold, py::object min_support,
                       py::object n_bins, py::object score_config);

// The feature names a strategy's _fit uses for the matrix `x`: the given names as a new list,
// or "X0", "X1", ... made again for each fit when the slicer was given none. Stores the list as
// feature_names and returns it.
py::list fit_feature_names(py::handle self, py::handle x);

// Sets threshold when it is still None: threshold_ratio times the mean score, or the mean score
// divided by the ratio when that mean is negative, so the cut-off stays on the worse side. The
// threshold is remembered as derived (vexo::diag::judges_slices).
void derive_threshold(py::handle self, py::handle scores);

// The column positions of the slicing features: the first position of each name in
// feature_names, repeats removed keeping the order of first mention (a list of ints).
py::list slicing_positions(py::handle feature_names, py::handle fnames);

// The attribute under which BaseSlicing.fit lends its hook the feature matrix of the set it
// does not score, for as long as the hook runs: the bins the hook cuts decide that set's
// region rows too.
inline constexpr const char* kUnscoredRows = "_unscored_x";

using vexo::diag::make_region;
using vexo::diag::make_rule;

// Python's truth test of an object (errors propagate).
inline bool is_true(py::handle obj) {
    const int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// A function of the operator module (operator.add, operator.le, ...), for arithmetic and
// comparisons with the interpreter's own rules.
inline py::object op(const char* name) { return vexo::bind::lib("operator").attr(name); }

// Defines `__init__` with the seven settings of BaseSlicing, in its order and with its defaults,
// for a class whose constructor is exactly the base's.
template <class T, class Cls>
void def_base_slicing_init(Cls& cls) {
    cls.def("__init__",
            [](py::detail::value_and_holder& v_h, py::object estimator, py::object feature_names,
               py::object threshold_ratio, py::object threshold, py::object min_support,
               py::object n_bins, py::object score_config) {
                py::handle self = vexo::bind::construct<T>(v_h);
                init_base_slicing(self, estimator, feature_names, threshold_ratio, threshold,
                                  min_support, n_bins, score_config);
            },
            vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
            py::arg("threshold_ratio") = 1.3, py::arg("threshold") = py::none(),
            py::arg("min_support") = 30, py::arg("n_bins") = 10,
            py::arg("score_config") = py::none());
}

}  // namespace vexo::frailscan
