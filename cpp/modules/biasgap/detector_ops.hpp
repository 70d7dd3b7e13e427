// Steps the detector classes share: the base constructor body, the common first half of `_fit`,
// the measurement of one slice on both data sets, and the rule and region records.
#pragma once
#include "biasgap.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/diag/shared.hpp"

#include <array>
#include <cstdint>
#include <vector>
#include <optional>
#include <utility>

namespace vexo::biasgap {

using RowList = std::vector<std::int64_t>;

// A module-level name of vexo.diagnoser.biasgap (the libraries its body bound).
py::object bg(const char* name);

// Whether the module's neighbour search takes missing feature values: scikit-learn's own does
// not; a replacement bound in its place is trusted to.
bool neighbours_take_missing();

// Body of BaseDetector.__init__, also run by the subclasses' constructors.
void init_base_detector(py::handle self, py::object estimator, py::object feature_names,
                        py::object mode, py::object threshold_ratio, py::object threshold,
                        py::object n_neighbors, py::object min_support, py::object n_bins,
                        py::object score_config);

// The steps of `_fit` both strategies share (data, scores, threshold, neighbour gaps, names,
// slicing columns). Returns (test_score, train_score).
std::pair<py::object, py::object> fit_common(py::handle self, py::object train_x,
                                             py::object train_y, py::object test_x,
                                             py::object test_y, py::object fnames);

// A one-dimensional vector as float64 when comparisons and means on it are exact after the
// conversion (float64, integer or boolean values); nothing otherwise.
std::optional<vexo::bind::F64Array> exact_f64(py::handle values);

// Per-row scores as given, with a float64 view when numpy's mean of a selection can be taken
// here exactly (float64, integer or boolean scores).
struct ScoreView {
    py::object array;  // np.asarray of the scores
    std::optional<vexo::bind::F64Array> f64;
    explicit ScoreView(py::handle scores);
    // np.mean(scores[rows]) as numpy computes it, as a Python number.
    py::object mean_at(const RowList& rows) const;
};

// The gap of a slice: mean test score minus mean training score, or the integer 0 when either
// side has no row.
py::object slice_gap(const ScoreView& train, const RowList& train_rows, const ScoreView& test,
                     const RowList& test_rows);

// _sign * gap <= _sign * threshold, as Python compares them (equality passes).
bool gap_passes(py::handle sign, py::handle threshold, py::handle gap);

// The rule and region records are the weak-spot family's own (the rule's value is the gap).
using vexo::diag::make_region;
using vexo::diag::make_rule;

// len(self.fidx) == 1
bool one_feature(py::handle self);

// Positions array -> row list.
RowList rows_of(py::handle positions);

// The three results of a search hook, unpacked as Python unpacks `a, b, c = result`.
std::array<py::object, 3> unpack3(py::handle result);

// True when `type(self)` inherits the named method from BaseDetector unchanged.
bool base_method(py::handle self, const char* name);

// The constructor of BaseDetector and HistogramDetector (same parameters and defaults).
template <class Cls>
void def_detector_init(Cls& cls) {
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object estimator, py::object feature_names,
           py::object mode, py::object threshold_ratio, py::object threshold,
           py::object n_neighbors, py::object min_support, py::object n_bins,
           py::object score_config) {
            py::handle self = vexo::bind::construct<typename Cls::type>(v_h);
            init_base_detector(self, estimator, feature_names, mode, threshold_ratio, threshold,
                               n_neighbors, min_support, n_bins, score_config);
        },
        vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
        py::arg("mode") = "Overfit", py::arg("threshold_ratio") = 1.3,
        py::arg("threshold") = py::none(), py::arg("n_neighbors") = 1,
        py::arg("min_support") = 30, py::arg("n_bins") = 10,
        py::arg("score_config") = py::none());
}

}  // namespace vexo::biasgap
