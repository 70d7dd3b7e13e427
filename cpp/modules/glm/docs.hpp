// Docstrings of the public classes and methods of this module, as help() shows them.
#pragma once

#include <string>

namespace vexo::glm::docs {

// Holds the help texts as compile-time string constants, plus one lookup by class name. The
// define_ functions of the fitting and explanation code pass the method constants to
// add_signed_method as its last argument, next to the lambda they describe, while class_doc picks
// a class text at run time by exact name. Being inline, the constants and the function can sit in
// a header that several source files include without clashing at link time. The raw literals start
// right after the opening parenthesis and keep their line breaks and indentation, so any
// re-indenting here changes what the user reads.
inline constexpr const char* fitting_get_cate_mean =
    R"doc(Stores ``cate_dict``: each categorical feature's mean contribution to the linear score
over the rows of x (used to centre local explanations).

Parameters
----------
x : array-like of shape (n_samples, n_features)
    Raw matrix laid out as ``meta_info``.

Returns
-------
None
)doc";

// Regressors and classifiers share this text, so it has to stay true of both. fit_steps overwrites
// n_features_in_ after the scikit-learn fit: two raw features encoded into four columns store 2.
// coef_show is coef_ flattened, and intercept_show is the first entry of the flattened intercept.
inline constexpr const char* fitting_fit =
    R"doc(One-hot encodes the categorical features of x and fits the linear model; stores
``mean_``, ``coef_show``, ``intercept_show`` and ``cate_dict``, and ``n_features_in_``, the
number of raw features (not of encoded columns).

Parameters
----------
x : array-like of shape (n_samples, n_features)
    Raw matrix: one column per feature of ``meta_info`` (categorical ones as codes).
y : array-like of shape (n_samples,) or (n_samples, 1)

Returns
-------
self
)doc";

// The width is checked on the raw matrix before encoding. scikit-learn then checks the encoded
// one, so the call runs on a design_view whose n_features_in_ is the encoded width. An n x 1
// result is flattened, but several targets keep their columns.
inline constexpr const char* fitting_predict =
    R"doc(Predictions for raw rows (encoded as in ``fit``).

Parameters
----------
X : array-like of shape (n_samples, n_features)
    Exactly the features fitted (``n_features_in_``); another width is refused.

Returns
-------
numpy.ndarray of shape (n_samples,)
)doc";

// global_explain prefers this method to predict when the model has it, so a classifier's
// importances measure movement of the linear score, not of labels or probabilities.
inline constexpr const char* fitting_decision_function =
    R"doc(Decision values (linear scores) for raw rows (encoded as in ``fit``).

Parameters
----------
X : array-like of shape (n_samples, n_features)
    Exactly the features fitted (``n_features_in_``); another width is refused.

Returns
-------
numpy.ndarray of shape (n_samples,) or (n_samples, n_classes)
)doc";

// Unlike decision_function, this hands the raw rows on to scikit-learn, which calls back into
// decision_function, where they are checked and encoded; encoding them here as well would encode
// twice. One-vs-rest models with more than two classes divide each sigmoid by the row's sum: 0.6,
// 0.3, 0.3 becomes 0.5, 0.25, 0.25.
inline constexpr const char* fitting_predict_proba =
    R"doc(Class probabilities for raw rows (encoded as in ``fit``).

Parameters
----------
X : array-like of shape (n_samples, n_features)

Returns
-------
numpy.ndarray of shape (n_samples, n_classes)
)doc";

inline constexpr const char* base_vx_linear_class =
    R"doc(Base of the linear wrappers: holds ``meta_info`` and one-hot encodes its categorical
features; explains a fitted model globally and locally.

Parameters
----------
meta_info : dict, optional
    Feature name -> {"type": "categorical" | "continuous" | "target"}, in column order.
)doc";

// fit_steps reads the presence of new_meta as the sign that an encoding exists. If a first fit
// fails, it deletes new_meta together with the name and group attributes, so the next fit learns
// them afresh.
inline constexpr const char* base_vx_linear_prepare =
    R"doc(Learns the encoding from x: one one-hot encoder per categorical feature, the encoded
column names and their groups.

Parameters
----------
x : array-like of shape (n_samples, n_features)

Returns
-------
None
)doc";

// Predictions call require_fitted before they come here, so rows to be predicted do not teach the
// encoding.
inline constexpr const char* base_vx_linear_get_processed_data =
    R"doc(The encoded design matrix of raw rows (learning the encoding on first use).

Parameters
----------
X : array-like of shape (n_samples, n_features)

Returns
-------
numpy.ndarray
)doc";

// Shares add up to 1 unless all are zero: variances 3 and 1 give 0.75 and 0.25. A spread of at
// most 16 machine epsilons of the largest output counts as zero variance, which keeps rounding
// noise from becoming an importance.
inline constexpr const char* explanations_global_explain =
    R"doc(Coefficients with their names and groups, and one importance per feature: its share
of the summed variances of the model output when only that feature varies over the rows of x
(all zeros when no feature moves the output).

Parameters
----------
x : array-like of shape (n_samples, n_features)

Returns
-------
dict
    {"coefficient", "intercept", "coefficient_names", "feature_importance",
    "feature_names", "coefficient_hier"}.
)doc";

// A continuous score is (value - mean) * coefficient: value 5, mean 3 and coefficient 0.5 give 1,
// or 2.5 uncentred. A categorical one subtracts its cate_dict entry: with coefficients 2 on three
// fitting rows and -1 on one, the mean is 1.25, so the first level scores 0.75.
inline constexpr const char* explanations_local_explain =
    R"doc(Each feature's contribution to the linear score of one row.

Parameters
----------
x : array-like of shape (1, n_features)
centered : bool, default True
    Subtract each feature's mean contribution over the fitting data.

Returns
-------
dict
    {"feature_names", "scores", "original_feature"}.
)doc";

// Class texts of the fronts and the wrappers, by class name (empty when there is none).
inline const char* class_doc(const std::string& name) {
    // The row scaling comes from multiplying Ridge's objective by 1 / (2 n): 200 rows at strength
    // 0.01 need alpha 2. The fit sets that value through TemporarySettings, so get_params still
    // reports 0.01 afterwards.
    if (name == "GLMRegressor")
        return R"doc(Penalised linear regressor: builds the wrapper whose penalty matches the two strengths
(``VxLinearRegression``, ``VxLasso``, ``VxRidge`` or ``VxElasticNet``) and answers every other
attribute (``fit``, ``predict``, ``coef_``, ``global_explain``, ...) with the wrapper's.

Both strengths weigh the penalty against the mean squared error: the fit minimises

    1 / (2 n) * |y - X w|^2 + l1_regularzation * |w|_1 + l2_regularzation / 2 * |w|^2

over the n training rows, as scikit-learn's ``Lasso`` and ``ElasticNet`` do. With only
``l2_regularzation`` this is ``Ridge`` with alpha n * l2_regularzation (the wrapped ``VxRidge``
keeps alpha = l2_regularzation and scales it by the rows when it fits), so the fit is continuous
as either strength goes to zero.

Parameters
----------
l1_regularzation : float, default 0
l2_regularzation : float, default 0

Examples
--------
>>> glm = GLMRegressor(l1_regularzation=0.01)
>>> glm.set_params(meta_info=meta_info)
>>> glm.fit(train_x, train_y).predict(test_x)
)doc";
    // The loss here is a sum, not a mean as in the regressor, so repeating every row halves the
    // relative weight of the penalty. Strengths l1 = 1 and l2 = 3 correspond to C = 0.25 and
    // l1_ratio = 0.25. exact_solver accepts a ratio from 0 to 1 and a positive C, infinite when
    // there is no penalty; other values go to scikit-learn's own fit.
    if (name == "GLMClassifier")
        return R"doc(Penalised logistic regression: builds a ``VxLogisticRegression`` whose penalty matches
the two strengths and answers every other attribute (``fit``, ``predict_proba``, ``coef_``,
``global_explain``, ...) with the wrapper's.

Both strengths weigh the penalty against the summed log-loss over the training rows (scikit-
learn's ``C`` is one over their sum); the intercept is not penalised. The fit minimises

    sum_i loss_i + l1_regularzation * |w|_1 + l2_regularzation / 2 * |w|^2

and reaches its optimum whatever the penalty, the same every time. The wrapped model keeps the
settings of its penalty (solver "liblinear" for l1 alone, "lbfgs" for l2 alone or none, "saga"
for both), but they do not decide the fit:

- With a penalty (either strength non-zero) the optimum is finite. It is solved by scipy's
  L-BFGS-B on the positive and negative parts of the coefficients, finished by Newton steps;
  with the intercept free, the mean predicted probability on the training rows equals the
  training rate (both weighted by the class weights, when given).
- Without a penalty it is solved by L-BFGS and Newton steps on whitened columns, to the
  rounding of the optimum. A level or a direction that separates the classes (decided exactly,
  by the fit's optimality conditions or else a linear program) has no finite optimum: a
  ``sklearn.exceptions.ConvergenceWarning`` names it ("The classes are separated by level 3 of
  feature 'colour' (encoded column 'colour_3'), ..."), the other coefficients are those of the
  fit without the separated rows, and the separated coefficients are set by fitting the m
  separated rows to their own class at probability (m + 1/2) / (m + 1) instead of 1, as if half
  a row of the other classes had been added to them. A level of three rows that are all of one
  class thus predicts that class at 0.875 on average over its rows. Where several coefficient
  vectors reach the optimum (a column that repeats another, a constant column beside the
  intercept) the one of least |w|^2 is taken, the limit of the l2 fits as l2 goes to zero.

With more than two classes, l1 alone fits each class against the rest (the layout of its
liblinear settings); the other penalties fit the multinomial loss. A ``VxLogisticRegression``
built directly runs scikit-learn's own solver.

Parameters
----------
l1_regularzation : float, default 0
l2_regularzation : float, default 0

Examples
--------
>>> clf = GLMClassifier(l2_regularzation=1.0)
>>> clf.set_params(meta_info=meta_info)
>>> clf.fit(train_x, train_y).predict_proba(test_x)
)doc";
    if (name == "VxElasticNet")
        return R"doc(Elastic net on one-hot encoded categorical features (``BaseVxLinear`` + scikit-learn's
``ElasticNet``; the parameters are ``meta_info`` and the model's own).
)doc";
    if (name == "VxLinearRegression")
        return R"doc(Least squares on one-hot encoded categorical features (``BaseVxLinear`` + scikit-learn's
``LinearRegression``; the parameters are ``meta_info`` and the model's own).
)doc";
    // With normalize on and an intercept, the penalty acts on columns divided by their centred
    // norm, and coef_ is divided by the same scale to return to the original units. A column 0, 0,
    // 3, 3 has scale 3, so a fitted 6 is stored as 2.
    if (name == "VxLasso")
        return R"doc(Lasso on one-hot encoded categorical features (``BaseVxLinear`` + scikit-learn's ``Lasso``;
the parameters are ``meta_info`` and the model's own).
)doc";
    if (name == "VxRidge")
        return R"doc(Ridge regression on one-hot encoded categorical features (``BaseVxLinear`` + scikit-learn's
``Ridge``; the parameters are ``meta_info`` and the model's own).
)doc";
    // The penalty texts are translated for the length of the fit: "l2" and "l1" set l1_ratio to 0
    // and 1, "none" makes C infinite, and "elasticnet" requires an l1_ratio.
    if (name == "VxLogisticRegression")
        return R"doc(Logistic regression on one-hot encoded categorical features. Built directly it is
fitted by scikit-learn's solver of its ``solver`` setting; built by ``GLMClassifier``, to the
optimum of the front's objective (see there). (``BaseVxLinear`` + scikit-learn's
``LogisticRegression``; the parameters are ``meta_info`` and the model's own).
)doc";
    // Callers get a valid pointer for an unknown name too. Each return is a string literal that
    // lives as long as the program, so nobody frees it.
    return "";
}

}  // namespace vexo::glm::docs
