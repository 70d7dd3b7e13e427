#include "plots.hpp"

#include "vexo/bind/arrays.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace vexo::plots {

namespace {

// Decimals of the colour bar: int(-log10(max - min)) + 2, at least 0 (int truncates toward
// zero, so a spread of 5 keeps 2 decimals). A constant matrix or one holding NaN has no usable
// spread (the logarithm is infinite or undefined) and keeps 2 decimals.
int response_precision(py::handle mat_value) {
    auto flat = vexo::bind::as_f64_flat(mat_value, "mat_value");
    const double* v = flat.data();
    const py::ssize_t n = flat.size();
    double lo = 0.0, hi = 0.0;
    bool has_nan = false;
    {
        py::gil_scoped_release nogil;
        if (n > 0) lo = hi = v[0];
        for (py::ssize_t i = 0; i < n; ++i) {
            if (std::isnan(v[i])) {
                has_nan = true;
                break;
            }
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
        }
    }
    const double spread = hi - lo;
    if (n == 0 || has_nan || !std::isfinite(spread) || spread <= 0.0) return 2;
    const double digits = std::trunc(-std::log10(spread)) + 2.0;
    return static_cast<int>(std::max(digits, 0.0));
}

}  // namespace

void register_plot_heatmap(py::module_& m) {
    py::class_<PlotHeatmap>(m, "PlotHeatmap", py::dynamic_attr(),
                            "Heat map of one pairwise interaction effect over the rectangle of two "
                            "feature ranges, with a colour bar and the effect's importance in the "
                            "title.")
        .def(
            "__init__",
            [](py::detail::value_and_holder& v_h, py::object mesh_grid, py::object feature) {
                py::handle self = vexo::bind::construct<PlotHeatmap>(v_h);
                self.attr("mesh_grid") = mesh_grid;
                self.attr("feature") = feature;
            },
            vexo::bind::constructor(), py::arg("mesh_grid") = 100, py::arg("feature") = py::str(""))
        .def(
            "plot_interpret",
            [](py::object self, py::object mat_value, py::object extent, py::object X,
               py::object Y, py::object importance, py::object figsize) {
                if (extent.is_none()) {
                    py::list corners;
                    corners.append(X.attr("min")());
                    corners.append(X.attr("max")());
                    corners.append(Y.attr("min")());
                    corners.append(Y.attr("max")());
                    extent = corners;
                }
                auto pyplot = plt();
                py::object fig = pyplot.attr("figure")("figsize"_a = figsize);
                py::object ax = pyplot.attr("subplot")(1, 1, 1);
                py::object interact_plot =
                    ax.attr("imshow")(mat_value, "interpolation"_a = "nearest",
                                      "aspect"_a = "auto", "extent"_a = extent);
                const std::string format =
                    "%0." + std::to_string(response_precision(mat_value)) + "f";
                fig.attr("colorbar")(interact_plot, "ax"_a = ax, "orientation"_a = "vertical",
                                     "format"_a = format, "use_gridspec"_a = true);
                ax.attr("set_title")(effect_title(self.attr("feature"), importance),
                                     "fontsize"_a = 15);
                pyplot.attr("tight_layout")();
                pyplot.attr("show")();
                return fig;
            },
            py::arg("mat_value"), py::arg("extent") = py::none(), py::arg("X") = py::none(),
            py::arg("Y") = py::none(), py::arg("importance") = 0,
            py::arg("figsize") = py::make_tuple(8, 6),
            "Draws `mat_value` over `extent` (or the ranges of `X` and `Y`) into a new figure, "
            "shows and returns it.");
}

}  // namespace vexo::plots
