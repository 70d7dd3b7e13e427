#include "plots.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/inputs.hpp"

#include <cmath>

namespace vexo::plots {

py::object effect_title(py::handle feature, py::handle importance) {
    // numpy's round keeps an integer importance an integer, so the default 0 reads "0"; one
    // beyond the float range would fail in numpy without a name.
    if (PyLong_Check(importance.ptr())) vexo::bind::checked_real(importance, "importance");
    py::object scaled = py::int_(100) * py::reinterpret_borrow<py::object>(importance);
    py::object percent = np().attr("round")(scaled, 1);
    return py::reinterpret_borrow<py::object>(feature) + py::str(" (") + py::str(percent) +
           py::str("%)");
}

std::optional<double> finite_abs_max(py::handle values, const char* argname) {
    // np.asarray(..., float) also takes lists and object arrays of numbers.
    py::object arr = np().attr("asarray")(values, "dtype"_a = np().attr("float64"));
    auto flat = vexo::bind::as_f64_flat(arr, argname);
    const double* v = flat.data();
    const py::ssize_t n = flat.size();
    double best = 0.0;
    {
        py::gil_scoped_release nogil;
        for (py::ssize_t i = 0; i < n; ++i) {
            const double a = std::fabs(v[i]);
            if (std::isfinite(a) && a > best) best = a;
        }
    }
    if (best > 0.0) return best;
    return std::nullopt;
}

void centre_on_zero(std::optional<double> bound) {
    if (!bound) return;
    plt().attr("xlim")(-1.1 * *bound, 1.1 * *bound);
}

}  // namespace vexo::plots
