#include "glm.hpp"

using namespace vexo::bind;

namespace vexo::glm {

// VxRidge: BaseVxLinear joined to scikit-learn's Ridge; the keyword list and defaults are those
// the estimator has always taken, meta_info first.
void register_vx_ridge(py::module_& m) {
    py::object sk_model = m.attr("Ridge");
    py::object cls = make_wrapper(
        m, "VxRidge", sk_model,
        {
            param("meta_info", py::none()),
            param("alpha", py::float_(1.0)),
            param("fit_intercept", py::bool_(true)),
            param("normalize", py::str("deprecated")),
            param("copy_X", py::bool_(true)),
            param("max_iter", py::none()),
            param("tol", py::float_(0.001)),
            param("solver", py::str("auto")),
            param("positive", py::bool_(false)),
            param("random_state", py::none()),
        });
    define_regressor_fitting(cls, sk_model);
}

}  // namespace vexo::glm
