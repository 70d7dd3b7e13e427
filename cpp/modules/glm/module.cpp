/*
 * Fills the extension module: library names first, then the classes, then their signatures.
 * make_wrapper fetches its scikit-learn base from the module by name, so the bindings must precede
 * the registrations.
 */
#include "glm.hpp"
#include "vexo/bind/readable_signatures.hpp"

using namespace vexo::glm;

PYBIND11_MODULE(glm, m) {
    // Module-level names, bound in this order; a missing library fails the import.
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("BaseEstimator") = py::module_::import("sklearn.base").attr("BaseEstimator");
    auto linear = py::module_::import("sklearn.linear_model");
    m.attr("LinearRegression") = linear.attr("LinearRegression");
    m.attr("Lasso") = linear.attr("Lasso");
    m.attr("Ridge") = linear.attr("Ridge");
    m.attr("ElasticNet") = linear.attr("ElasticNet");
    m.attr("LogisticRegression") = linear.attr("LogisticRegression");
    m.attr("OneHotEncoder") = py::module_::import("sklearn.preprocessing").attr("OneHotEncoder");

    register_glm_regressor(m);
    register_glm_classifier(m);
    // Must run before the five wrapper registrations below, which take BaseVxLinear from the
    // module as their first base.
    register_base_vx_linear(m);
    register_vx_elastic_net(m);
    register_vx_linear_regression(m);
    register_vx_lasso(m);
    register_vx_ridge(m);
    register_vx_logistic_regression(m);
    vexo::bind::sign_module(m);
}
