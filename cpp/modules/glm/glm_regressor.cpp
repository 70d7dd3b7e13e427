/*
 * Maps the two penalty strengths of GLMRegressor to a plain, lasso, ridge or elastic-net wrapper.
 * The wrapper class is looked up on the module when a front is constructed, so it may be
 * registered after the front.
 */
#include "glm.hpp"

using namespace vexo::bind;

namespace vexo::glm {

void register_glm_regressor(py::module_& m) {
    py::object module = m;
    m.attr("GLMRegressor") = make_front("GLMRegressor", [module](py::object l1, py::object l2) {
        switch (penalty_case(l1, l2)) {
            case 1:
                return module.attr("VxLinearRegression")();
            case 2:
                return module.attr("VxLasso")("alpha"_a = l1);
            case 3: {
                // alpha weighs the mean squared error, as in the other cases (see kAlphaPerRow).
                py::object model = module.attr("VxRidge")("alpha"_a = l2);
                py::setattr(model, kAlphaPerRow, py::bool_(true));
                return model;
            }
            case 4: {
                auto [alpha, weight] = elastic_split(l1, l2);
                // With l1 = 1 and l2 = 3 the model gets alpha 4 and l1_ratio 0.25.
                return module.attr("VxElasticNet")("alpha"_a = alpha, "l1_ratio"_a = weight);
            }
            default:
                return py::object(py::none());
        }
    });
}

}  // namespace vexo::glm
