/*
 * Exposes the density slicer to Python. The constructor only fills the instance dictionary; the
 * density work starts when hdr is called, by the scan during a fit or directly, and reads its
 * settings back from that dictionary.
 */
#include "frailscan.hpp"
#include "docs.hpp"
#include "scan.hpp"

namespace vexo::frailscan {

namespace {

constexpr const char* kHdrDoc = R"(
    High Density Regions based slicing for analyzing 1D or 2D numerical features.
    Example
    ----------
    >>> slicer = HDRSlicing(estimator, threshold_ratio=1.3)
    >>> slicer.fit(train_x, train_y, test_x, test_y, fnames=["X0", "X1"])
    )";

}  // namespace

void register_hdr_slicing(py::module_& m) {
    py::class_<HDRSlicing, BaseSlicing> cls(m, "HDRSlicing", kHdrDoc, py::dynamic_attr());
    cls
        .def("__init__",
             [](py::detail::value_and_holder& v_h, py::object estimator,
                py::object feature_names, py::object threshold_ratio, py::object threshold,
                py::object min_support, py::object kde_subsample_size, py::object n_bins,
                py::object score_config, py::object random_state) {
                 py::handle self = vexo::bind::construct<HDRSlicing>(v_h);
                 // Stores the settings shared by the strategies; the two density settings are not
                 // among its parameters and follow below.
                 init_base_slicing(self, estimator, feature_names, threshold_ratio, threshold,
                                   min_support, n_bins, score_config);
                 // Seeds a new generator on each hdr call, so an integer here makes repeated calls
                 // draw the same sample.
                 self.attr("random_state") = random_state;
                 // Used twice by hdr: 500 means 500 sampled values for the density levels and 500
                 // grid points for finding the crossings.
                 self.attr("kde_subsample_size") = kde_subsample_size;
             },
             vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
             py::arg("threshold_ratio") = 1.3, py::arg("threshold") = py::none(),
             py::arg("min_support") = 30, py::arg("kde_subsample_size") = 500,
             py::arg("n_bins") = 10, py::arg("score_config") = py::none(),
             py::arg("random_state") = 0)
        .def(
            "hdr",
            [](py::object self, py::object x, py::object prob, py::object bandwidth) {
                // Coverages are percentages, and 0 is skipped.
                return scan::hdr(self, x, prob, bandwidth);
            },
            py::arg("x"), py::arg("prob"), py::arg("bandwidth") = 0.1, docs::hdr_slicing_hdr);
    scan::def_scan_methods(cls, false);
}

}  // namespace vexo::frailscan
