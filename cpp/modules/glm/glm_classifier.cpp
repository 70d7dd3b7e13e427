#include "glm.hpp"

using namespace vexo::bind;

namespace vexo::glm {

void register_glm_classifier(py::module_& m) {
    py::object module = m;
    m.attr("GLMClassifier") = make_front("GLMClassifier", [module](py::object l1, py::object l2) {
        py::object model = module.attr("VxLogisticRegression");
        py::int_ one(1);
        switch (penalty_case(l1, l2)) {
            case 1:
                return model("penalty"_a = "none");
            case 2:
                return model("penalty"_a = "l1", "C"_a = one / l1, "solver"_a = "liblinear");
            case 3:
                return model("penalty"_a = "l2", "C"_a = one / l2);
            case 4: {
                auto [alpha, weight] = elastic_split(l1, l2);
                py::object built = model("penalty"_a = "elasticnet", "C"_a = one / alpha,
                                         "l1_ratio"_a = weight, "solver"_a = "saga");
                py::setattr(built, kExactElasticNet, py::bool_(true));
                return built;
            }
            default:
                return py::object(py::none());
        }
    });
}

}  // namespace vexo::glm
