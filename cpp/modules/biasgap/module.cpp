/*
 * Builds the Python extension module: it first binds library objects as module attributes, then
 * registers the detectors, drivers and charts on the same module object. An exception in any step
 * makes the whole import fail.
 */
#include "biasgap.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::biasgap;

// The name given here has to match the built file's name, because Python looks up the init
// function by it.
PYBIND11_MODULE(biasgap, m) {
    // Module-level names, bound in this order; a missing library fails the import.
    m.attr("scipy") = py::module_::import("scipy");
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    // Binds the function copy.copy, not the copy module.
    m.attr("copy") = py::module_::import("copy").attr("copy");
    m.attr("plt") = py::module_::import("matplotlib.pylab");
    m.attr("LinearSegmentedColormap") =
        py::module_::import("matplotlib.colors").attr("LinearSegmentedColormap");
    // IPython is therefore needed even outside a notebook.
    m.attr("display") = py::module_::import("IPython.display").attr("display");
    m.attr("NearestNeighbors") = py::module_::import("sklearn.neighbors").attr("NearestNeighbors");
    auto sk_base = py::module_::import("sklearn.base");
    m.attr("is_regressor") = sk_base.attr("is_regressor");
    m.attr("is_classifier") = sk_base.attr("is_classifier");
    m.attr("DecisionTreeRegressor") =
        py::module_::import("sklearn.tree").attr("DecisionTreeRegressor");
    m.attr("lowess") =
        py::module_::import("statsmodels.nonparametric.smoothers_lowess").attr("lowess");
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("sns") = py::module_::import("seaborn");

    // Comes before the histogram detector, because pybind11 refuses a class whose base type is not
    // yet registered.
    register_base_detector(m);
    define_detector_global_visualize(m);
    register_histogram_detector(m);
    define_histogram_detector_chart(m);
    register_tree_detector(m);
    register_overfit_drivers(m);
    register_overfit_comp(m);
    register_overfit_graph(m);
    vexo::bind::sign_module(m);
}
