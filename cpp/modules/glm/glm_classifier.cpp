/*
 * Turns the two penalty strengths of GLMClassifier into one VxLogisticRegression. penalty_case
 * picks the penalty, C is the reciprocal of the strength in use, and a built model is marked for
 * the exact solver before the front stores it. Strengths that match no case return None unmarked.
 */
#include "glm.hpp"

using namespace vexo::bind;

namespace vexo::glm {

void register_glm_classifier(py::module_& m) {
    py::object module = m;
    m.attr("GLMClassifier") = make_front("GLMClassifier", [module](py::object l1, py::object l2) {
        py::object model = module.attr("VxLogisticRegression");
        py::int_ one(1);
        py::object built;
        switch (penalty_case(l1, l2)) {
            case 1:
                built = model("penalty"_a = "none");
                break;
            case 2:
                built = model("penalty"_a = "l1", "C"_a = one / l1, "solver"_a = "liblinear");
                break;
            case 3:
                built = model("penalty"_a = "l2", "C"_a = one / l2);
                break;
            case 4: {
                auto [alpha, weight] = elastic_split(l1, l2);
                // With l1 = 2 and l2 = 6, elastic_split gives weight 0.25 and alpha 8, so C is
                // 0.125 and l1_ratio 0.25.
                built = model("penalty"_a = "elasticnet", "C"_a = one / alpha,
                              "l1_ratio"_a = weight, "solver"_a = "saga");
                break;
            }
            default:
                return py::object(py::none());
        }
        // The settings stay those of the penalty's case; the fit solves the documented
        // objective to its optimum whichever solver they name.
        py::setattr(built, kExactSolver, py::bool_(true));
        return built;
    });
}

}  // namespace vexo::glm
