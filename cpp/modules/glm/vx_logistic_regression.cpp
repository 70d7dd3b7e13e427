#include "glm.hpp"

namespace vexo::glm {

// VxLogisticRegression: BaseVxLinear joined to scikit-learn's LogisticRegression. The keyword
// list and defaults are those the estimator has always taken, meta_info first; "none" as the
// penalty, `multi_class` and `l1_ratio` None are carried out by its fit.
void register_vx_logistic_regression(py::module_& m) {
    make_wrapper(m, "VxLogisticRegression", "LogisticRegression", define_classifier_fitting,
                 {
                     param("meta_info", py::none()),
                     param("penalty", py::str("l2")),
                     param("dual", py::bool_(false)),
                     param("tol", py::float_(0.0001)),
                     param("C", py::float_(1.0)),
                     param("fit_intercept", py::bool_(true)),
                     param("intercept_scaling", py::int_(1)),
                     param("class_weight", py::none()),
                     param("random_state", py::none()),
                     param("solver", py::str("lbfgs")),
                     param("max_iter", py::int_(100)),
                     param("multi_class", py::str("auto")),
                     param("verbose", py::int_(0)),
                     param("warm_start", py::bool_(false)),
                     param("n_jobs", py::none()),
                     param("l1_ratio", py::none()),
                 });
}

}  // namespace vexo::glm
