// What the two tree-based slicers share: the scored set and the slicing columns stored by their
// `_fit`, the choice of surrogate kind, and weak regions clipped to the scored data's range.
#pragma once
#include "frailscan.hpp"

#include <vector>

namespace vexo::frailscan::tree {

// A name bound by the module body (plt, plot_tree, the surrogate classes).
py::object module_name(const char* name);

// Stores x, y and scores, the fit's feature names and, while it is None, the threshold.
void store_scored_set(py::handle self, py::handle x, py::handle y, py::handle scores);

// The first `k` slicing columns of x as an (n, k) float64 matrix.
py::array slicing_matrix(py::handle x, const py::list& fidx, int k);

// Whether the surrogate should be a classifier: only for a classifier scored by the default
// correctness score whose scores are the two labels 0 and 1. Every other case (equal scores on
// every row, a configured score, real-valued scores) is fitted by regression.
bool classifier_surrogate(py::handle self, py::handle scores);

// Smallest and largest non-NaN value of each column of an (n, k) float64 matrix.
struct Range {
    double min;
    double max;
};
std::vector<Range> column_ranges(const py::array& matrix);

// The region of a rule's "splits" on one or two slicing features, bounds clipped to `ranges`:
// {"lb1", "ub1"} or {"lb1", "lb2", "ub1", "ub2"}; a feature without a split spans its range.
py::dict clipped_region(py::handle splits, const std::vector<Range>& ranges);

// Puts each rule of `rule_list` (the leaves of a tree fitted on the slicing `matrix`) on the
// rows of the matrix inside its bounds: lb <= v < ub on every feature split on, the upper bound
// closed at the column's largest value, and a value on every slicing feature. A leaf also holds
// the rows the tree sent to it for a missing value, which belong to no slice; where a leaf held
// any, its "counts" become the rows inside and its "values" their mean score (numpy's mean of
// `scores`; NaN for a leaf with none). Returns every leaf's own count, in rule order.
std::vector<double> recount_rules(const py::list& rule_list, const py::array& matrix,
                                  py::handle scores, const std::vector<Range>& ranges);

// The clipped regions of the rules of `rule_list` (recounted by `recount_rules`) that are weak,
// in rule order: _sign * values <= _sign * threshold, with at least min_support rows inside the
// region unless the leaf itself (its count in `leaf_counts`, by rule) had fewer and lost none.
py::list weak_regions(py::handle self, const py::list& rule_list, const std::vector<Range>& ranges,
                      const std::vector<double>& leaf_counts);

}  // namespace vexo::frailscan::tree
