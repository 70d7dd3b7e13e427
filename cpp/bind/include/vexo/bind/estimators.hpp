// Telling regressors from classifiers the way every module does.
#pragma once
#include "vexo/bind/common.hpp"

namespace vexo::bind {

// `test(estimator)` for scikit-learn's is_regressor / is_classifier (`kind` "regressor" or
// "classifier"). Recent releases read the estimator's tags and raise AttributeError for an
// object that has none; such an object is judged by the older `_estimator_type` mark instead,
// and is of neither kind without it.
inline bool estimator_is(py::handle test, const char* kind, py::handle estimator) {
    try {
        return py::bool_(test(estimator));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_AttributeError)) throw;
    }
    py::object mark = py::getattr(estimator, "_estimator_type", py::none());
    return !mark.is_none() && mark.equal(py::str(kind));
}

inline bool is_regressor(py::handle test, py::handle estimator) {
    return estimator_is(test, "regressor", estimator);
}
inline bool is_classifier(py::handle test, py::handle estimator) {
    return estimator_is(test, "classifier", estimator);
}

}  // namespace vexo::bind
