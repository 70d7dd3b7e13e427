#include "glm.hpp"

namespace vexo::glm {

// VxRidge: BaseVxLinear joined to scikit-learn's Ridge. The keyword list and
// defaults are those the estimator has always taken, meta_info first.
void register_vx_ridge(py::module_& m) {
    make_wrapper(m, "VxRidge", "Ridge", define_regressor_fitting,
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
}

}  // namespace vexo::glm
