/*
 * Builds the Python module scorecheck: the plotting, table and metric callables become module
 * attributes, then three register calls add the module's own content, and sign_module runs over
 * the result.
 */
#include "scorecheck.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::scorecheck;

PYBIND11_MODULE(scorecheck, m) {
    // Module-level names, bound in this order; a missing library fails the import.
    m.attr("np") = py::module_::import("numpy");
    m.attr("plt") = py::module_::import("matplotlib.pylab");
    auto metrics = py::module_::import("sklearn.metrics");
    // score_row and the curve methods ask for these by the same strings through name(), so a
    // renaming has to be made in both places.
    for (const char* fn : {"mean_squared_error", "mean_absolute_error", "r2_score",
                           "roc_auc_score", "precision_recall_curve", "roc_curve",
                           "confusion_matrix", "accuracy_score", "precision_score",
                           "recall_score", "f1_score"}) {
        m.attr(fn) = metrics.attr(fn);
    }
    m.attr("pd") = py::module_::import("pandas");
    m.attr("sns") = py::module_::import("seaborn");
    m.attr("display") = py::module_::import("IPython.display").attr("display");
    auto sk_base = py::module_::import("sklearn.base");
    m.attr("is_regressor") = sk_base.attr("is_regressor");
    m.attr("is_classifier") = sk_base.attr("is_classifier");
    m.attr("Line2D") = py::module_::import("matplotlib.lines").attr("Line2D");

    // The three register calls come before sign_module, so what they add already exists when it
    // runs.
    register_performance(m);
    register_performance_comp(m);
    register_accuracy_graph(m);
    vexo::bind::sign_module(m);
}
