/*
 * Builds the extension module at import: it binds the library names first, then registers the
 * classes and attaches the chart methods to them. The order of the registration calls matters,
 * because later steps build on classes made by earlier ones.
 */
#include "frailscan.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::frailscan;

PYBIND11_MODULE(frailscan, m) {
    // Module-level names, bound in this order; a missing library fails the import.
    m.attr("scipy") = py::module_::import("scipy");
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    // Binds the function copy.copy, not the copy module.
    m.attr("copy") = py::module_::import("copy").attr("copy");
    m.attr("plt") = py::module_::import("matplotlib.pylab");
    m.attr("LinearSegmentedColormap") =
        py::module_::import("matplotlib.colors").attr("LinearSegmentedColormap");
    m.attr("display") = py::module_::import("IPython.display").attr("display");
    m.attr("KernelDensity") = py::module_::import("sklearn.neighbors").attr("KernelDensity");
    auto sk_base = py::module_::import("sklearn.base");
    m.attr("is_regressor") = sk_base.attr("is_regressor");
    m.attr("is_classifier") = sk_base.attr("is_classifier");
    auto sk_tree = py::module_::import("sklearn.tree");
    m.attr("DecisionTreeRegressor") = sk_tree.attr("DecisionTreeRegressor");
    m.attr("DecisionTreeClassifier") = sk_tree.attr("DecisionTreeClassifier");
    m.attr("plot_tree") = sk_tree.attr("plot_tree");
    auto xgb = py::module_::import("xgboost");
    m.attr("XGBRegressor") = xgb.attr("XGBRegressor");
    m.attr("XGBClassifier") = xgb.attr("XGBClassifier");
    m.attr("lowess") =
        py::module_::import("statsmodels.nonparametric.smoothers_lowess").attr("lowess");
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("sns") = py::module_::import("seaborn");

    // Must precede the strategies derived from BaseSlicing: pybind11 refuses a class whose C++
    // base is not registered yet, and the import would fail.
    register_base_slicing(m);
    define_global_visualize(m);
    register_histogram_slicing(m);
    // Adds to the class registered just above, so the pair keeps this order; the same holds for
    // the density slicer below.
    define_histogram_chart(m);
    register_hdr_slicing(m);
    define_hdr_chart(m);
    register_tree_slicing(m);
    register_ensemble_tree_slicing(m);
    register_manual_slicing(m);
    register_duzidide(m);
    register_duzidide_graph(m);
    // Stays last, when the classes and their chart methods are all in place.
    vexo::bind::sign_module(m);
}
