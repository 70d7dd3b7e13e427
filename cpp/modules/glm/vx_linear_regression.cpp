#include "glm.hpp"

namespace vexo::glm {

// VxLinearRegression: BaseVxLinear joined to scikit-learn's LinearRegression. The keyword list and
// defaults are those the estimator has always taken, meta_info first.
void register_vx_linear_regression(py::module_& m) {
    make_wrapper(m, "VxLinearRegression", "LinearRegression", define_regressor_fitting,
                 {
                     param("meta_info", py::none()),
                     param("fit_intercept", py::bool_(true)),
                     param("normalize", py::str("deprecated")),
                     param("copy_X", py::bool_(true)),
                     param("n_jobs", py::none()),
                     param("positive", py::bool_(false)),
                 });
}

}  // namespace vexo::glm
