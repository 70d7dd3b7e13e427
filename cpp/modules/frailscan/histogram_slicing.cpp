/*
 * Exposes the equal-width slicer to Python, with a constructor that takes just the shared
 * settings.
 */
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
    // The scan code looks the class up by this name to detect overridden methods, so both must
    // change together.
    py::class_<HistogramSlicing, BaseSlicing> cls(m, "HistogramSlicing", kHistogramDoc,
                                                  py::dynamic_attr());
    def_base_slicing_init<HistogramSlicing>(cls);
    scan::def_scan_methods(cls, true);
}

}  // namespace vexo::frailscan
