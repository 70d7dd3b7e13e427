// The input checks both diagnoser families make at their boundary: the data and settings of a
// driver's fit, the features a run method names, the scores a slicer or detector computes.
// The rules themselves are those of vexo/bind/inputs.hpp.
#pragma once
#include "vexo/bind/common.hpp"

#include <string>
#include <vector>

namespace vexo::diag {

// What a driver's fit checks: which settings the driver has and which methods it knows.
struct DriverKind {
    const char* cls;                   // "DuziDide", "OverFit", ...
    std::vector<std::string> methods;  // the method texts that build a strategy
    bool allow_missing;                // NaN features are missing values (false: refused)
};

// Checks the four data sets against each other and the estimator's kind, the driver's given
// feature names against the columns, and the settings its `method` uses (threshold_ratio,
// n_bins, min_support, max_depth, n_estimators, n_neighbors, those the driver has). An unknown
// method is no error here: fit builds nothing for it, and the run methods say so.
void check_driver_fit(py::handle self, const DriverKind& kind, py::handle train_x,
                      py::handle train_y, py::handle test_x, py::handle test_y);

// The data of a strategy's own fit (a slicer or detector used directly): the same rules as a
// driver's fit, without the settings. Returns the notes on rows whose class the estimator was
// not trained on (vexo::bind::unseen_note), for the fit to print once it has its result.
std::vector<std::string> check_strategy_data(py::handle self, py::handle train_x,
                                             py::handle train_y, py::handle test_x,
                                             py::handle test_y, bool allow_missing = true);

// A classifier's targets must share the labels of its classes_ (vexo::bind::check_labels; an
// estimator of another kind, or without classes_, is not checked). Returns the notes on rows
// of a class the estimator was not trained on, train_y's first.
std::vector<std::string> check_classifier_labels(py::handle estimator, py::handle train_y,
                                                 py::handle test_y);

// Prints each note on a line of its own.
void print_notes(const std::vector<std::string>& notes);

// estimator.predict(x), refused naming the call unless it gives one prediction per row of `x`
// (`xname` is the argument `x` came as).
py::object predicted(py::handle estimator, py::handle x, const char* xname);

// The run methods' check after the features are resolved: a strategy object exists (else the
// missing-attribute error says why) and every name is one of the driver's feature names.
void check_driver_run(py::handle self, const DriverKind& kind, py::handle fnames);

// Positions of the slicing features in `feature_names`, for a strategy's fit (first position
// of each name; a name that is not there fails naming the known ones).
py::ssize_t slicing_position(py::handle feature_names, py::handle name);

// A scored set's numeric per-row scores must be finite (`what` names the set).
void check_finite_scores(py::handle scores, const std::string& what);

// Given (not made) feature names are checked against the columns of the data.
void check_given_names(py::handle names, py::handle made, py::handle data, const char* xname);

}  // namespace vexo::diag
