// Fitting and prediction of the wrappers: each encodes the raw matrix through BaseVxLinear and
// hands the design matrix to its scikit-learn model's own method. The wrappers' settings that the
// installed scikit-learn no longer takes (`normalize`, the penalty text "none", `multi_class`)
// are carried out here with the same fitted result.
#include "glm.hpp"
#include "docs.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

using namespace vexo::bind;

namespace vexo::glm {

namespace {

// Sets attributes for the length of one call of a scikit-learn method and puts the caller's
// values (the same objects) back afterwards, also when the call fails, so get_params and clone
// never see the translated settings.
class TemporarySettings {
public:
    explicit TemporarySettings(py::handle self) : self_(py::reinterpret_borrow<py::object>(self)) {}
    TemporarySettings(const TemporarySettings&) = delete;
    TemporarySettings& operator=(const TemporarySettings&) = delete;
    void set(const char* name, py::object value) {
        saved_.emplace_back(name, self_.attr(name));
        self_.attr(name) = std::move(value);
    }
    ~TemporarySettings() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (PyObject_SetAttrString(self_.ptr(), it->first, it->second.ptr()) != 0) {
                PyErr_Clear();
            }
        }
    }

private:
    py::object self_;
    std::vector<std::pair<const char*, py::object>> saved_;
};

// Column scale of the old `normalize=True` (applied only with an intercept): the l2 norm of each
// centred column, 1 for constant columns. None when the setting asks for no normalisation.
py::object normalize_scale(py::handle self, py::handle design) {
    py::object normalize = self.attr("normalize");
    if (is_text(normalize, "deprecated") || !py::bool_(normalize)) return py::none();
    if (!py::bool_(self.attr("fit_intercept"))) return py::none();
    py::object np = lib("numpy");
    py::object X = np.attr("asarray")(design, "dtype"_a = np.attr("float64"));
    py::object n = X.attr("shape")[py::int_(0)];
    py::object mean = X.attr("mean")("axis"_a = 0);
    py::object var = X.attr("var")("axis"_a = 0);
    py::object eps = np.attr("finfo")(np.attr("float64")).attr("eps");
    // A column whose variance is within rounding of zero is constant and keeps scale 1.
    py::object bound = n * eps * var + (n * mean * eps) * (n * mean * eps);
    py::object constant = var.attr("__le__")(bound);
    py::object scale = np.attr("sqrt")(var * n);
    scale.attr("__setitem__")(constant, 1.0);
    return scale;
}

// A shallow view of the fitted model (the same fitted arrays) whose n_features_in_ is the width
// of the encoded `design`: the scikit-learn model checks the matrix it is given against it, and
// that matrix is the design. A view rather than a setting changed for the call, so predictions
// running in parallel threads never see each other's width.
py::object design_view(py::handle self, py::handle design) {
    py::object view = lib("builtins").attr("object").attr("__new__")(py::type::of(self));
    view.attr("__dict__").attr("update")(self.attr("__dict__"));
    view.attr("n_features_in_") = design.attr("shape")[py::int_(1)];
    return view;
}

// The encoded matrix of the raw rows `X` given to a prediction of the fitted model, refusing a
// matrix of another width than the features it was fitted on.
py::object predicted_design(py::handle self, py::handle X) {
    require_fitted(self);
    check_fitted_width(self, X, "X");
    return get_processed_data(self, X);
}

// The steps of fit shared by all five wrappers after the model is fitted.
void store_fitted_values(py::handle self, py::handle x) {
    py::object np = lib("numpy");
    self.attr("coef_show") = np.attr("ravel")(self.attr("coef_"));
    // A regressor fitted on a one-dimensional target, or without an intercept, gives a single
    // number; the flattened intercept has its one entry first in every case.
    self.attr("intercept_show") = np.attr("ravel")(self.attr("intercept_"))[py::int_(0)];
    self.attr("get_cate_mean")(x);
}

// fit of every wrapper: encode, column means, the model's own fit (`fit_model` on the design
// matrix), the fitted values. An encoding that this call learned is dropped again when the call
// fails, so a refused first fit does not fix the columns of the next one.
py::object fit_steps(py::object self, py::handle x_in,
                     const std::function<void(py::object design)>& fit_model) {
    py::object x = raw_matrix(x_in, "x");
    const bool learns_encoding = !py::hasattr(self, "new_meta");
    try {
        // The caller's x itself, so a frame's column names can name the features it teaches.
        py::object design = get_processed_data(self, x_in);
        self.attr("mean_") = column_means(x);
        fit_model(design);
        // The number of raw features, not the encoded columns the scikit-learn model counted:
        // callers compare it with the width of the matrices they hand to predict.
        self.attr("n_features_in_") = py::int_(feature_layout(self).size());
        store_fitted_values(self, x);
    } catch (...) {
        if (learns_encoding) {
            for (const char* name : {"feature_names", "new_meta", "new_feature_names",
                                     "coefficient_hier"}) {
                if (py::hasattr(self, name)) py::delattr(self, name);
            }
        }
        throw;
    }
    return self;
}

// Old multi_class semantics: one-vs-rest when asked, or under "auto" for liblinear.
bool one_vs_rest(py::handle self) {
    py::object mc = self.attr("multi_class");
    return is_text(mc, "ovr") || (is_text(mc, "auto") && is_text(self.attr("solver"), "liblinear"));
}

void check_multi_class(py::handle self) {
    py::object mc = self.attr("multi_class");
    if (!is_text(mc, "auto") && !is_text(mc, "ovr") && !is_text(mc, "multinomial")) {
        raise_value_error("multi_class should be 'multinomial', 'ovr' or 'auto'. Got " +
                          py::str(mc).cast<std::string>() + ".");
    }
    if (is_text(mc, "multinomial") && is_text(self.attr("solver"), "liblinear")) {
        raise_value_error("Solver liblinear does not support a multinomial backend.");
    }
}

// The labels of a one-vs-rest fit with more than two classes, or None for a single fit.
py::object ovr_classes(py::handle self, py::handle y) {
    if (!one_vs_rest(self)) return py::none();
    py::object np = lib("numpy");
    try {
        py::object labels = np.attr("asarray")(y);
        const auto ndim = labels.attr("ndim").cast<int>();
        if (ndim == 2 && labels.attr("shape")[py::int_(1)].cast<py::ssize_t>() == 1) {
            labels = np.attr("ravel")(labels);
        } else if (ndim != 1) {
            return py::none();
        }
        py::object classes = np.attr("unique")(labels);
        if (py::len(classes) > 2) return py::make_tuple(labels, classes);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
    }
    return py::none();
}

// True when the front asked for the optimum of its objective and the settings in force (after
// the penalty texts are translated) are ones it can solve: an l1_ratio from 0 to 1 and a
// positive C, infinite for no penalty. Anything else keeps the scikit-learn model's own fit,
// whose validation refuses it by name.
bool exact_solver(py::handle self) {
    if (!has_marker(self, kExactSolver) && !has_marker(self, kExactElasticNet)) return false;
    auto number = [](py::handle value, double& out) {
        if (value.is_none() || PyBool_Check(value.ptr())) return false;
        out = PyFloat_AsDouble(value.ptr());
        if (out == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        return true;
    };
    double r = 0.0, C = 0.0;
    if (!number(self.attr("l1_ratio"), r) || !number(self.attr("C"), C)) return false;
    // The previous release's mark asked for the elastic net proper only.
    if (!has_marker(self, kExactSolver) && !(r > 0.0 && r < 1.0 && std::isfinite(C))) {
        return false;
    }
    return r >= 0.0 && r <= 1.0 && C > 0.0;
}

// LogisticRegression.fit, or the exact solver when the front asked for it. `rest_of` is the
// class of a one-vs-rest fit (None otherwise), named in the exact solver's warnings.
void fit_logistic_once(py::handle self, py::handle sk_model, py::handle design, py::handle y,
                       py::handle sample_weight, py::handle rest_of) {
    if (exact_solver(self)) {
        lib("vexo.models.elastic").attr("fit_logistic_exact")(
            self, design, y, "sample_weight"_a = sample_weight, "against_rest"_a = rest_of);
        return;
    }
    sk_model.attr("fit")(self, design, y, "sample_weight"_a = sample_weight);
}

// One binary model per class, stacked as the old one-vs-rest fit stored them. Class weights
// are taken over the original labels and passed on as sample weights.
void fit_one_vs_rest(py::handle self, py::handle sk_model, py::handle design, py::handle labels,
                     py::handle classes) {
    py::object np = lib("numpy");
    TemporarySettings settings(self);
    py::object sample_weight = py::none();
    if (!self.attr("class_weight").is_none()) {
        sample_weight = lib("sklearn.utils.class_weight")
                            .attr("compute_sample_weight")(self.attr("class_weight"), labels);
        settings.set("class_weight", py::none());
    }
    settings.set("warm_start", py::bool_(false));
    py::list coefs, intercepts, iterations;
    for (py::handle label : classes) {
        py::object positive = labels.attr("__eq__")(label);
        fit_logistic_once(self, sk_model, design, positive, sample_weight, label);
        coefs.append(self.attr("coef_")[py::int_(0)]);
        intercepts.append(self.attr("intercept_")[py::int_(0)]);
        iterations.append(np.attr("max")(self.attr("n_iter_")));
    }
    self.attr("classes_") = classes;
    self.attr("coef_") = np.attr("vstack")(coefs);
    self.attr("intercept_") = np.attr("asarray")(intercepts);
    self.attr("n_iter_") = np.attr("asarray")(iterations, "dtype"_a = np.attr("int32"));
}

// LogisticRegression.fit with the wrapper's penalty settings translated: "l2", "l1" and
// "elasticnet" become the l1_ratio 0, 1 or the given one, "none" (or None) an infinite C.
void fit_logistic(py::handle self, py::handle sk_model, py::handle design, py::handle y) {
    check_multi_class(self);
    py::object penalty = self.attr("penalty");
    py::object warn = lib("warnings").attr("warn");
    const bool no_penalty = penalty.is_none() || is_text(penalty, "none");
    // The notices the estimator has always given for settings that a penalty ignores.
    if (no_penalty && (!py::object(self.attr("C")).equal(py::float_(1.0)) ||
                       !self.attr("l1_ratio").is_none())) {
        warn("Setting penalty='none' will ignore the C and l1_ratio parameters");
    } else if (!no_penalty && !is_text(penalty, "elasticnet") &&
               !self.attr("l1_ratio").is_none()) {
        warn("l1_ratio parameter is only used when penalty is 'elasticnet'. Got (penalty=" +
             py::str(penalty).cast<std::string>() + ")");
    }
    TemporarySettings settings(self);
    if (no_penalty) {
        settings.set("penalty", py::str("deprecated"));
        settings.set("C", lib("numpy").attr("inf"));
        settings.set("l1_ratio", py::float_(0.0));
    } else if (is_text(penalty, "l2")) {
        settings.set("penalty", py::str("deprecated"));
        settings.set("l1_ratio", py::float_(0.0));
    } else if (is_text(penalty, "l1")) {
        settings.set("penalty", py::str("deprecated"));
        settings.set("l1_ratio", py::float_(1.0));
    } else if (is_text(penalty, "elasticnet")) {
        if (self.attr("l1_ratio").is_none()) {
            raise_value_error("l1_ratio must be specified when penalty is elasticnet.");
        }
        settings.set("penalty", py::str("deprecated"));
    }
    // Any other penalty is left for scikit-learn's parameter validation to refuse.
    py::object ovr = ovr_classes(self, y);
    if (ovr.is_none()) {
        fit_logistic_once(self, sk_model, design, y, py::none(), py::none());
    } else {
        fit_one_vs_rest(self, sk_model, design, ovr[py::int_(0)], ovr[py::int_(1)]);
    }
}

}  // namespace

void define_cate_mean(py::object base) {
    add_signed_method(base, "get_cate_mean", {param("x")}, [](py::object self, const py::dict& a) {
        py::object np = lib("numpy");
        py::object x = raw_matrix(a["x"], "x");
        py::object n_rows = x.attr("shape")[py::int_(0)];
        py::dict cate_dict;
        for (const Feature& f : feature_layout(self)) {
            if (!f.categorical) continue;
            py::object data = categorical_block(self, f, x);
            py::object coef = coefficients_of(self, f.name);
            cate_dict[f.name] = np.attr("sum")(data * coef) / n_rows;
        }
        self.attr("cate_dict") = cate_dict;
        return py::object(py::none());
    }, docs::fitting_get_cate_mean);
}

void define_regressor_fitting(py::object cls, py::object sk_model) {
    add_signed_method(cls, "fit", {param("x"), param("y")},
                      [sk_model](py::object self, const py::dict& a) {
                          py::object y = a["y"];
                          return fit_steps(self, a["x"], [&](py::object design) {
                              TemporarySettings settings(self);
                              if (has_marker(self, kAlphaPerRow)) {
                                  // Ridge weighs the summed squared error against alpha; the
                                  // front's alpha weighs the mean, as Lasso and ElasticNet do.
                                  py::object rows = design.attr("shape")[py::int_(0)];
                                  settings.set("alpha", py::object(self.attr("alpha")) * rows);
                              }
                              py::object scale = normalize_scale(self, design);
                              if (scale.is_none()) {
                                  sk_model.attr("fit")(self, design, y);
                                  return;
                              }
                              sk_model.attr("fit")(self, design / scale, y);
                              self.attr("coef_") = py::object(self.attr("coef_")) / scale;
                          });
                      }, docs::fitting_fit);
    add_signed_method(cls, "predict", {param("X")}, [sk_model](py::object self, const py::dict& a) {
        py::object design = predicted_design(self, a["X"]);
        py::object result = sk_model.attr("predict")(design_view(self, design), design);
        // One value per row for a single target (the model gives n x 1 for a column target);
        // several targets keep their columns.
        if (result.attr("ndim").cast<int>() == 2 &&
            result.attr("shape")[py::int_(1)].cast<py::ssize_t>() == 1) {
            result = lib("numpy").attr("ravel")(result);
        }
        return result;
    }, docs::fitting_predict);
}

void define_classifier_fitting(py::object cls, py::object sk_model) {
    add_signed_method(cls, "fit", {param("x"), param("y")},
                      [sk_model](py::object self, const py::dict& a) {
                          py::object y = a["y"];
                          return fit_steps(self, a["x"], [&](py::object design) {
                              fit_logistic(self, sk_model, design, y);
                          });
                      }, docs::fitting_fit);
    add_signed_method(cls, "decision_function", {param("X")},
                      [sk_model](py::object self, const py::dict& a) {
                          py::object design = predicted_design(self, a["X"]);
                          return sk_model.attr("decision_function")(design_view(self, design),
                                                                    design);
                      }, docs::fitting_decision_function);
    // A one-vs-rest model with more than two classes normalises its per-class sigmoids, as the
    // old one-vs-rest fit did; every other model keeps scikit-learn's probabilities.
    add_signed_method(cls, "predict_proba", {param("X")},
                      [sk_model](py::object self, const py::dict& a) {
                          require_fitted(self);
                          if (py::len(self.attr("classes_")) > 2 && one_vs_rest(self)) {
                              return lib("sklearn.linear_model._base")
                                  .attr("LinearClassifierMixin")
                                  .attr("_predict_proba_lr")(self, a["X"]);
                          }
                          return sk_model.attr("predict_proba")(self, a["X"]);
                      }, docs::fitting_predict_proba);
}

}  // namespace vexo::glm
