#include "frailscan.hpp"
#include "scan.hpp"

namespace vexo::frailscan {

namespace {

constexpr const char* kHistogramDoc = R"(
    Histogram based slicing for analyzing 1D or 2D numerical features.

    Example
    ----------
    >>> slicer = HistogramSlicing(estimator, threshold_ratio=1.3, n_bins=20)
    >>> slicer.fit(train_x, train_y, test_x, test_y, fnames=["X0", "X1"])
    )";

}  // namespace

void register_histogram_slicing(py::module_& m) {
    py::class_<HistogramSlicing, BaseSlicing> cls(m, "HistogramSlicing", kHistogramDoc,
                                                  py::dynamic_attr());
    def_base_slicing_init<HistogramSlicing>(cls);
    cls
        .def(
            "_fit1d",
            [](py::object self, py::object x, py::object scores, py::object lb1, py::object ub1,
               py::object lb2, py::object ub2) {
                return scan::histogram_1d(self, x, scores, lb1, ub1, lb2, ub2, scan::Options{});
            },
            py::arg("x"), py::arg("scores"), py::arg("lb1") = py::none(),
            py::arg("ub1") = py::none(), py::arg("lb2") = py::none(), py::arg("ub2") = py::none())
        .def(
            "_fit2d",
            [](py::object self, py::object x, py::object scores) {
                return scan::fit_2d(self, x, scores, true, scan::Options{});
            },
            py::arg("x"), py::arg("scores"))
        .def(
            "_fit",
            [](py::object self, py::object x, py::object y, py::object scores, py::object fnames) {
                scan::fit_hook(self, x, y, scores, fnames, true);
            },
            py::arg("x"), py::arg("y"), py::arg("scores"), py::arg("fnames"));
}

}  // namespace vexo::frailscan
