// Classes of vexo.models.glm. The wrappers derive from scikit-learn's Python classes, which a
// pybind11 class cannot take as bases, so every class here is made by Python's `type` and its
// methods are attached afterwards as callables with real signatures (scikit-learn reads them).
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/bind/errors.hpp"
#include "vexo/bind/signature.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexo::glm {

using vexo::bind::Param;
using vexo::bind::param;

inline constexpr const char* kModule = "vexo.models.glm";

// One registration function per class, called by the module body in class order.
void register_glm_regressor(py::module_& m);
void register_glm_classifier(py::module_& m);
void register_base_vx_linear(py::module_& m);
void register_vx_elastic_net(py::module_& m);
void register_vx_linear_regression(py::module_& m);
void register_vx_lasso(py::module_& m);
void register_vx_ridge(py::module_& m);
void register_vx_logistic_regression(py::module_& m);

// BaseVxLinear's explanations, attached to the class made by register_base_vx_linear.
void define_explanations(py::object base);
// BaseVxLinear.get_cate_mean.
void define_cate_mean(py::object base);

// ---- Classes ---------------------------------------------------------------------------------

// type(name, bases, {...}) with this module's name, the qualified name and the doc text.
py::object make_class(const char* name, py::tuple bases, py::object doc);

// A front (GLMRegressor, GLMClassifier): a plain class whose __getattr__ answers from its
// `__model__`; `build` makes the wrapped model from the two strengths, or None when they match
// no case (the front then holds no model).
using FrontBuilder = std::function<py::object(py::object l1, py::object l2)>;
py::object make_front(const char* name, FrontBuilder build);

// The case of the two strengths (1 both zero, 2 only l1, 3 only l2, 4 both, 0 when a value
// compares neither equal nor unequal to 0), and the elastic-net (alpha, l1_ratio) of case 4.
int penalty_case(py::handle l1, py::handle l2);
std::pair<py::object, py::object> elastic_split(py::handle l1, py::handle l2);

// A wrapper class `name` with bases (BaseVxLinear, sk_model) whose constructor takes `params`
// (meta_info first) and stores each value unchanged as the attribute of the same name. Settings
// the installed scikit-learn model reads but the wrapper does not list become class-level
// defaults, so the model's own code finds them and the instance holds only its parameters.
// `define_fitting` attaches the class's fit and prediction operations (below).
py::object make_wrapper(py::module_& m, const char* name, const char* sk_name,
                        void (*define_fitting)(py::object cls, py::object sk_model),
                        const std::vector<Param>& params);

// fit / predict of the four regressors; fit / decision_function / predict_proba of the
// logistic regression.
void define_regressor_fitting(py::object cls, py::object sk_model);
void define_classifier_fitting(py::object cls, py::object sk_model);

// ---- Encoding (BaseVxLinear) ----------------------------------------------------------------

// One raw feature: its name, its type (as meta_info says), its column in the raw matrix.
struct Feature {
    py::object name;
    py::object type;
    py::ssize_t column;
    bool categorical;
};

// True when `value` is the text `text` (meta_info types, penalty and solver names).
using vexo::bind::is_text;

// `:` of an index: every row.
inline py::slice all_rows() { return py::slice(py::none(), py::none(), py::none()); }

// X as a two-dimensional array: a frame's values, anything else through numpy; 1-D, 3-D and
// sparse input refused with scikit-learn's own wording.
py::object raw_matrix(py::handle X, const char* argname);

// The features in column order: from meta_info (checked: a mapping of records with a "type",
// the "target" entry last), or, when meta_info is None, from the learned encoding (every
// column continuous).
std::vector<Feature> feature_layout(py::handle self);

// Learns the encoding from x (BaseVxLinear.prepare) and reads it (get_processed_data).
void prepare(py::handle self, py::handle x);
py::object get_processed_data(py::handle self, py::handle X);

// The encoded block of a categorical feature for the rows of x: a zero column for the reference
// category, then the encoder's dense one-hot columns.
py::object categorical_block(py::handle self, const Feature& f, py::handle x);

// Entries of coef_show at the positions where coefficient_hier equals `group`.
py::object coefficients_of(py::handle self, py::handle group);

// Column means of the raw matrix (mean_); a column that is not numeric (text categories) gets
// not-a-number instead of failing the fit.
py::object column_means(py::handle x);

// scikit-learn's not-fitted error unless `fit` has stored the model's coefficients.
void require_fitted(py::handle self);

// Refuses a raw matrix (as `argname`) whose width is not the number of features the model was
// fitted on: prediction and explanations read exactly those columns and nothing after them.
void check_fitted_width(py::handle self, py::handle X, const char* argname);

// ---- How a front has its wrapper read the strengths -----------------------------------------

// Instance attributes a front sets on the wrapper it builds (kept by pickling, deep copies and
// scikit-learn's clone, never by the parameter methods):
// - kAlphaPerRow on the regressor's VxRidge: its alpha weighs the mean squared error, as the
//   alpha of VxLasso and VxElasticNet does, so the fit solves Ridge with alpha times the rows;
// - kExactSolver on the classifier's VxLogisticRegression, whatever its penalty: the objective
//   is solved to its optimum, deterministically, with a free intercept, instead of by the
//   solver its settings name (liblinear penalises the intercept, lbfgs stops after max_iter,
//   saga moves with its random passes). kExactElasticNet is the mark fronts of the previous
//   release set on their elastic nets only; such a model, unpickled, still finds its solver.
inline constexpr const char* kAlphaPerRow = "_alpha_per_row";
inline constexpr const char* kExactSolver = "_exact_solver";
inline constexpr const char* kExactElasticNet = "_exact_elastic_net";
inline bool has_marker(py::handle self, const char* name) {
    return py::bool_(py::getattr(self, name, py::bool_(false))).cast<bool>();
}

}  // namespace vexo::glm
