#include "glm.hpp"

namespace vexo::glm {

// VxElasticNet: BaseVxLinear joined to scikit-learn's ElasticNet. The keyword list and
// defaults are those the estimator has always taken, meta_info first.
void register_vx_elastic_net(py::module_& m) {
    make_wrapper(m, "VxElasticNet", "ElasticNet", define_regressor_fitting,
                 {
                     param("meta_info", py::none()),
                     param("alpha", py::float_(1.0)),
                     param("l1_ratio", py::float_(0.5)),
                     param("fit_intercept", py::bool_(true)),
                     param("normalize", py::str("deprecated")),
                     param("precompute", py::bool_(false)),
                     param("max_iter", py::int_(1000)),
                     param("copy_X", py::bool_(true)),
                     param("tol", py::float_(0.0001)),
                     param("warm_start", py::bool_(false)),
                     param("positive", py::bool_(false)),
                     param("random_state", py::none()),
                     param("selection", py::str("cyclic")),
                 });
}

}  // namespace vexo::glm
