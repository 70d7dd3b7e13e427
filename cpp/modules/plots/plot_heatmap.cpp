#include "plots.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/bind/literal_texts.hpp"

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

// The largest finite absolute entry of the matrix (0 when there is none) and whether any entry
// is finite.
struct Magnitude {
    double largest = 0.0;
    bool any_finite = false;
};

Magnitude magnitude(py::handle values) {
    auto flat = vexo::bind::as_f64_flat(values, "mat_value");
    const double* v = flat.data();
    const py::ssize_t n = flat.size();
    Magnitude m;
    py::gil_scoped_release nogil;
    for (py::ssize_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) continue;
        m.any_finite = true;
        m.largest = std::max(m.largest, std::fabs(v[i]));
    }
    return m;
}

// Tolerance below which a map value is floating-point noise: 1e-9 of the spread of the
// prediction the map belongs to, or exact zero when the caller gives no spread.
double noise_tolerance(py::handle noise_scale) {
    if (noise_scale.is_none()) return 0.0;
    double scale = std::nan("");
    try {
        scale = py::float_(py::reinterpret_borrow<py::object>(noise_scale)).cast<double>();
    } catch (py::error_already_set&) {
    }
    if (!std::isfinite(scale) || scale < 0.0) {
        vexo::bind::raise_value_error("noise_scale must be a finite number of 0 or more, got " +
                                      vexo::bind::repr(noise_scale));
    }
    return 1e-9 * scale;
}

// The map as a float64 matrix with at least one cell; anything else is refused by name
// before matplotlib fails on it in its image words.
py::object map_values(py::handle mat_value) {
    py::object values;
    try {
        values = np().attr("asarray")(mat_value, "dtype"_a = "float64");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
        vexo::bind::raise_type_error("mat_value must be a matrix of numbers, got " +
                                     vexo::bind::brief(mat_value));
    }
    py::tuple shape = values.attr("shape");
    if (py::len(shape) != 2 || values.attr("size").cast<py::ssize_t>() == 0) {
        vexo::bind::raise_value_error("mat_value must be a two-dimensional matrix with at least "
                                      "one cell, got shape " + py::str(shape).cast<std::string>());
    }
    return values;
}

// [left, right, bottom, top]: four finite numbers.
void check_extent(py::handle extent) {
    bool ok = py::hasattr(extent, "__len__") && !py::isinstance<py::str>(extent) &&
              py::len(extent) == 4;
    if (ok) {
        try {
            py::object arr = np().attr("asarray")(extent, "dtype"_a = "float64");
            ok = py::bool_(np().attr("isfinite")(arr).attr("all")());
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
            ok = false;
        }
    }
    if (!ok) {
        vexo::bind::raise_value_error("extent must be four finite numbers [left, right, bottom, "
                                      "top], got " + vexo::bind::brief(extent));
    }
}

// Level texts of a categorical side as texts, one per cell of the map along that side.
py::list band_labels(py::handle labels, py::ssize_t cells, const char* argname) {
    py::list texts;
    for (py::handle t : labels) texts.append(py::str(t));
    const py::ssize_t n = py::len(texts);
    if (n != cells) {
        vexo::bind::raise_value_error(std::string(argname) + " must hold one label per cell of " +
                                      "the map along its axis (" + std::to_string(cells) +
                                      "), got " + std::to_string(n));
    }
    return texts;
}

// One band per level, the tick at the middle of its band, the first label at the low end.
void label_bands(py::handle axis, const py::list& texts, double low, double high) {
    const std::size_t n = py::len(texts);
    py::list ticks;
    for (std::size_t i = 0; i < n; ++i) {
        ticks.append(low + (static_cast<double>(i) + 0.5) * (high - low) /
                               static_cast<double>(n));
    }
    axis.attr("set_ticks")(ticks);
    axis.attr("set_ticklabels")(texts);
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
               py::object Y, py::object importance, py::object figsize, py::object xticklabels,
               py::object yticklabels, py::object noise_scale) {
                vexo::bind::LiteralTexts literal;
                if (extent.is_none()) {
                    if (X.is_none() || Y.is_none()) {
                        // An AttributeError, as the missing X's min always was.
                        vexo::bind::raise_attribute_error(
                            "extent, or both X and Y, must be given: the map needs the ranges "
                            "of its two features");
                    }
                    py::list corners;
                    corners.append(np().attr("min")(X));
                    corners.append(np().attr("max")(X));
                    corners.append(np().attr("min")(Y));
                    corners.append(np().attr("max")(Y));
                    extent = corners;
                }
                check_extent(extent);
                const double tolerance = noise_tolerance(noise_scale);
                py::object values = map_values(mat_value);
                // The numbers are drawn, not what they were read from (texts of numbers).
                mat_value = values;
                const py::ssize_t ndim = values.attr("ndim").cast<py::ssize_t>();
                std::optional<py::list> x_texts, y_texts;
                if (!xticklabels.is_none() || !yticklabels.is_none()) {
                    if (ndim != 2) {
                        vexo::bind::raise_value_error(
                            "mat_value must be two-dimensional to label its cells, got " +
                            std::to_string(ndim) + " dimensions");
                    }
                    py::tuple shape = values.attr("shape");
                    if (!xticklabels.is_none()) {
                        x_texts = band_labels(xticklabels, shape[1].cast<py::ssize_t>(),
                                              "xticklabels");
                    }
                    if (!yticklabels.is_none()) {
                        y_texts = band_labels(yticklabels, shape[0].cast<py::ssize_t>(),
                                              "yticklabels");
                    }
                }
                const Magnitude m = magnitude(values);
                // A map that is zero up to rounding noise would otherwise be drawn as structure
                // at the full colour range.
                const bool no_interaction = m.any_finite && m.largest <= tolerance;
                if (no_interaction) {
                    values = np().attr("where")(np().attr("isfinite")(values), 0.0, values);
                    mat_value = values;
                }
                // Symmetric about zero, so the neutral colour always means no effect.
                const double limit = (!no_interaction && m.largest > 0.0) ? m.largest : 1.0;
                auto pyplot = plt();
                py::object fig = vexo::bind::checked_figure(pyplot, figsize);
                py::object ax = pyplot.attr("subplot")(1, 1, 1);
                py::object interact_plot = ax.attr("imshow")(
                    mat_value, "interpolation"_a = "nearest", "aspect"_a = "auto",
                    "extent"_a = extent, "cmap"_a = "RdBu_r", "vmin"_a = -limit,
                    "vmax"_a = limit);
                const std::string format =
                    "%0." + std::to_string(response_precision(values)) + "f";
                fig.attr("colorbar")(interact_plot, "ax"_a = ax, "orientation"_a = "vertical",
                                     "format"_a = format, "use_gridspec"_a = true);
                if (x_texts || y_texts) {
                    py::tuple corners = py::tuple(interact_plot.attr("get_extent")());
                    auto at = [&](int i) { return corners[i].cast<double>(); };
                    if (x_texts) label_bands(ax.attr("xaxis"), *x_texts, at(0), at(1));
                    if (y_texts) label_bands(ax.attr("yaxis"), *y_texts, at(2), at(3));
                }
                if (no_interaction) {
                    ax.attr("text")(0.5, 0.5, "no interaction", "transform"_a = ax.attr("transAxes"),
                                    "ha"_a = "center", "va"_a = "center", "fontsize"_a = 13);
                }
                ax.attr("set_title")(effect_title(self.attr("feature"), importance),
                                     "fontsize"_a = 15);
                pyplot.attr("tight_layout")();
                pyplot.attr("show")();
                return fig;
            },
            py::arg("mat_value"), py::arg("extent") = py::none(), py::arg("X") = py::none(),
            py::arg("Y") = py::none(), py::arg("importance") = 0,
            py::arg("figsize") = py::make_tuple(8, 6), py::arg("xticklabels") = py::none(),
            py::arg("yticklabels") = py::none(), py::arg("noise_scale") = py::none(),
            "Draws `mat_value` over `extent` (or the ranges of `X` and `Y`) into a new figure, "
            "shows and returns it. The colour scale is symmetric about zero. `xticklabels` / "
            "`yticklabels` name the levels of a categorical side, one band per column / row "
            "(the first label at the left / bottom). A map whose values are all within 1e-9 x "
            "`noise_scale` (the spread of the prediction; None: exactly zero) of zero is drawn "
            "as zero with the note \"no interaction\".");
}

}  // namespace vexo::plots
