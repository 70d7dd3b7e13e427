// The scans of the histogram and density slicers: one feature (equal-width bins, or the pieces
// and candidates of the high-density regions), two features (the one-feature scan inside each
// bin of the first feature), and the density intervals themselves.
#pragma once

#include <vector>
#include "frailscan.hpp"

namespace vexo::frailscan::scan {

struct Options {
    // False when no slice is judged (vexo::diag::judges_slices): a derived threshold and every
    // score of the scored set equal.
    bool weak_test = true;
    // Values of the rows the scan does not score (the other data set; within a two-feature scan's
    // bin, its rows in that bin) whose bins the regions also decide: an equal-width edge may stand
    // on one of them as well. `other0` for the scanned column, `other1` for the second feature of
    // a two-feature scan (aligned with `other0`).
    std::vector<double> other0, other1;
};

// HistogramSlicing._fit1d: (weak_region, rule_list, bins1d).
py::tuple histogram_1d(py::handle self, py::handle x, py::handle scores, py::handle lb1,
                       py::handle ub1, py::handle lb2, py::handle ub2, const Options& opts);

// HDRSlicing._fit1d: (weak_region, rule_list).
py::tuple hdr_1d(py::handle self, py::handle x, py::handle scores, py::handle lb1,
                 py::handle ub1, py::handle lb2, py::handle ub2, const Options& opts);

// _fit2d of either slicer: (weak_region, rule_list, bins1d) for histograms, (weak_region,
// rule_list) for the density slicer. Replaces the slicer's bin_stats.
py::tuple fit_2d(py::handle self, py::handle x, py::handle scores, bool histogram,
                 const Options& opts);

// HDRSlicing.hdr: boundary points of the high-density regions for each coverage.
py::dict hdr(py::handle self, py::handle x, py::handle prob, py::handle bandwidth);

// The _fit hook of either slicer.
void fit_hook(py::handle self, py::handle x, py::handle y, py::handle scores, py::handle fnames,
              bool histogram);

// _fit1d, _fit2d and _fit of either slicer, in this order.
template <class Cls>
void def_scan_methods(Cls& cls, bool histogram) {
    cls.def(
           "_fit1d",
           [histogram](py::object self, py::object x, py::object scores, py::object lb1,
                       py::object ub1, py::object lb2, py::object ub2) {
               return histogram ? histogram_1d(self, x, scores, lb1, ub1, lb2, ub2, Options{})
                                : hdr_1d(self, x, scores, lb1, ub1, lb2, ub2, Options{});
           },
           py::arg("x"), py::arg("scores"), py::arg("lb1") = py::none(),
           py::arg("ub1") = py::none(), py::arg("lb2") = py::none(), py::arg("ub2") = py::none())
        .def(
            "_fit2d",
            [histogram](py::object self, py::object x, py::object scores) {
                return fit_2d(self, x, scores, histogram, Options{});
            },
            py::arg("x"), py::arg("scores"))
        .def(
            "_fit",
            [histogram](py::object self, py::object x, py::object y, py::object scores,
                        py::object fnames) { fit_hook(self, x, y, scores, fnames, histogram); },
            py::arg("x"), py::arg("y"), py::arg("scores"), py::arg("fnames"));
}

}  // namespace vexo::frailscan::scan
