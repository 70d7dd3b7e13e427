#include "plots.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/bind/literal_texts.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::plots {

namespace {

// A bar chart is at least this tall per bar (inches) plus its title and axis, so that every bar
// keeps a readable label however many are drawn.
constexpr double kBarPitch = 0.3, kBarMargin = 1.5;

// `figsize`, checked by name, made tall enough for the bars of `X`; None stays matplotlib's
// default size.
py::object bar_figsize(py::handle figsize, py::handle X) {
    if (figsize.is_none()) return py::reinterpret_borrow<py::object>(figsize);
    vexo::bind::check_figsize(figsize);
    py::sequence size = py::reinterpret_borrow<py::sequence>(figsize);
    const double height = py::float_(size[1]).cast<double>();
    const double needed = kBarPitch * static_cast<double>(py::len(X)) + kBarMargin;
    if (!(needed > height)) return py::reinterpret_borrow<py::object>(figsize);
    return py::make_tuple(size[0], needed);
}

// The bar lengths as float64, one per item of `X`: texts would be drawn as categories (a text
// "2" a bar at a category, not of length 2), and a count that differs from X's fails in
// matplotlib's broadcasting words. `value`, the right-hand labels, when given, one per item too.
py::object bar_lengths(py::handle X, py::handle height, py::handle value) {
    if (!py::hasattr(X, "__len__") || py::isinstance<py::str>(X)) {
        vexo::bind::raise_type_error("X must be a sequence of item names, one per bar, got " +
                                     vexo::bind::brief(X));
    }
    const py::ssize_t n = py::len(X);
    py::array arr = np().attr("asarray")(height);
    const char kind = arr.dtype().kind();
    bool numbers = vexo::bind::is_numeric_kind(kind);
    if (kind == 'O') {
        try {
            arr = arr.attr("astype")("float64");
            numbers = true;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
        }
    }
    if (!numbers) {
        vexo::bind::raise_type_error("height must hold numbers (the bar lengths), got " +
                                     vexo::bind::brief(height) + " of dtype " +
                                     py::str(arr.dtype()).cast<std::string>());
    }
    if (arr.ndim() != 1 || arr.shape(0) != n) {
        vexo::bind::raise_value_error("height must hold one number per item of X (" +
                                      std::to_string(n) + "), got shape " +
                                      py::str(py::tuple(arr.attr("shape"))).cast<std::string>());
    }
    if (!value.is_none() && (!py::hasattr(value, "__len__") || py::len(value) != n)) {
        vexo::bind::raise_value_error("value must hold one label per item of X (" +
                                      std::to_string(n) + "), got " + vexo::bind::brief(value));
    }
    return arr.attr("astype")("float64");
}

// Bars at 0, 1, ..., n-1 on pyplot's current axes of a new figure, in the default bar colour,
// with the item names as tick labels and the title. Returns the figure.
py::object plain_bars(py::handle X, py::handle height, py::handle title, py::handle figsize) {
    auto pyplot = plt();
    py::object fig = pyplot.attr("figure")("figsize"_a = bar_figsize(figsize, X));
    py::object y_pos = np().attr("arange")(py::len(X));
    pyplot.attr("barh")(y_pos, height);
    pyplot.attr("yticks")(y_pos, X);
    pyplot.attr("title")(title, "fontsize"_a = 15);
    return fig;
}

struct LabelledChart {
    py::object fig, ax1, ax2;
};

// Bars coloured by the sign of their length (NaN compares false and takes neg_color), the item
// names on the left and `value` level with the bars on a twin axis on the right. The twin is
// left as pyplot's current axes.
LabelledChart labelled_bars(py::handle X, py::handle height, py::handle value, py::handle title,
                            py::handle figsize, py::handle pos_color, py::handle neg_color) {
    // The colours come first, so a length that cannot be compared with 0 fails before any figure.
    py::list color;
    const py::int_ zero(0);
    for (py::handle h : height) {
        const bool positive = py::reinterpret_borrow<py::object>(h) >= zero;
        color.append(positive ? pos_color : neg_color);
    }
    auto pyplot = plt();
    LabelledChart c;
    c.fig = pyplot.attr("figure")("figsize"_a = bar_figsize(figsize, X));
    c.ax1 = pyplot.attr("subplot")(1, 1, 1);
    py::object y_pos = np().attr("arange")(py::len(X));
    c.ax1.attr("barh")(y_pos, height, "color"_a = color);
    c.ax1.attr("set_yticks")(y_pos);
    c.ax1.attr("set_yticklabels")(X);
    c.ax1.attr("set_title")(title, "fontsize"_a = 15);
    c.ax2 = pyplot.attr("twinx")();
    c.ax2.attr("set_ylim")(c.ax1.attr("get_ylim")());
    c.ax2.attr("set_yticks")(y_pos);
    c.ax2.attr("set_yticklabels")(value);
    return c;
}

py::object show(py::object fig) {
    plt().attr("show")();
    return fig;
}

// Stems of one series on `ax`: one per entry that is not zero (NaN included), level with the
// bar of the same entry, from 0 to the entry, in `colour`. Returns whether any stem was drawn.
bool draw_stems(py::handle ax, py::handle series, const char* argname, const char* colour) {
    py::object arr = np().attr("asarray")(series, "dtype"_a = np().attr("float64"));
    auto flat = vexo::bind::as_f64_flat(arr, argname);
    const double* v = flat.data();
    std::vector<std::int64_t> positions;
    std::vector<double> lengths;
    for (py::ssize_t i = 0; i < flat.size(); ++i) {
        if (v[i] != 0.0) {
            positions.push_back(i);
            lengths.push_back(v[i]);
        }
    }
    if (positions.empty()) return false;
    py::tuple parts = ax.attr("stem")(vexo::bind::to_numpy(std::move(positions)),
                                      vexo::bind::to_numpy(std::move(lengths)),
                                      "orientation"_a = "horizontal", "basefmt"_a = " ");
    py::object markerline = parts[0], stemlines = parts[1];
    auto setp = plt().attr("setp");
    setp(stemlines, "linewidth", 1);
    setp(stemlines, "color", colour);
    setp(markerline, "color", colour);
    return true;
}

}  // namespace

void register_plot_hbar(py::module_& m) {
    py::class_<PlotHBar>(m, "PlotHBar",
                         "Horizontal bar chart: one bar per named item, bottom to top in the order "
                         "given; with `value`, bars coloured by sign and a right-hand label "
                         "column.")
        .def(py::init<>())
        .def(
            "plot",
            [](py::object /*self*/, py::object X, py::object height, py::object value,
               py::object title, py::object figsize, py::object mid_center, py::object pos_color,
               py::object neg_color) {
                vexo::bind::LiteralTexts literal;
                height = bar_lengths(X, height, value);
                if (value.is_none()) {
                    // The plain chart keeps the automatic range whatever mid_center says.
                    py::object fig = plain_bars(X, height, title, figsize);
                    plt().attr("tight_layout")();
                    return show(fig);
                }
                LabelledChart c =
                    labelled_bars(X, height, value, title, figsize, pos_color, neg_color);
                if (py::bool_(mid_center)) centre_on_zero(finite_abs_max(height, "height"));
                c.fig.attr("tight_layout")();
                return show(c.fig);
            },
            py::arg("X"), py::arg("height"), py::arg("value") = py::none(),
            py::arg("title") = py::str(""), py::arg("figsize") = py::make_tuple(8, 6),
            py::arg("mid_center") = false, py::arg("pos_color") = py::str("#ff7f0e"),
            py::arg("neg_color") = py::str("#1f77b4"),
            "Draws the bars of `height` named by `X` into a new figure, shows and returns it.")
        .def(
            "plot_stem",
            [](py::object /*self*/, py::object X, py::object height, py::object value,
               py::object title, py::object stem_value0, py::object stem_value1,
               py::object mid_center, py::object figsize, py::object pos_color,
               py::object neg_color) {
                vexo::bind::LiteralTexts literal;
                height = bar_lengths(X, height, value);
                if (value.is_none()) {
                    py::object fig = plain_bars(X, height, title, figsize);
                    plt().attr("tight_layout")();
                    // Set after the layout was tightened, unlike the labelled chart.
                    if (py::bool_(mid_center)) centre_on_zero(finite_abs_max(height, "height"));
                    return show(fig);
                }
                LabelledChart c =
                    labelled_bars(X, height, value, title, figsize, pos_color, neg_color);
                // The legend names bars and stems whether or not any stem follows.
                py::list legend_elements;
                legend_elements.append(vexo::bind::lib("matplotlib.patches")
                                           .attr("Patch")("facecolor"_a = pos_color,
                                                          "edgecolor"_a = "white",
                                                          "label"_a = "Effect"));
                legend_elements.append(vexo::bind::lib("matplotlib.lines")
                                           .attr("Line2D")(py::make_tuple(0), py::make_tuple(0),
                                                           "color"_a = "#e74c3c", "lw"_a = 1,
                                                           "label"_a = "Weight"));
                c.ax1.attr("legend")("handles"_a = legend_elements, "loc"_a = "lower left");

                // Series 1 is drawn second, so its stem lies over series 0 in a shared row.
                std::optional<double> bound = finite_abs_max(height, "height");
                auto widen = [&bound](std::optional<double> b) {
                    if (b && (!bound || *b > *bound)) bound = b;
                };
                if (draw_stems(c.ax1, stem_value0, "stem_value0", "#27ae60"))
                    widen(finite_abs_max(stem_value0, "stem_value0"));
                if (draw_stems(c.ax1, stem_value1, "stem_value1", "#e74c3c"))
                    widen(finite_abs_max(stem_value1, "stem_value1"));
                if (py::bool_(mid_center)) centre_on_zero(bound);
                c.fig.attr("tight_layout")();
                return show(c.fig);
            },
            py::arg("X"), py::arg("height"), py::arg("value") = py::none(),
            py::arg("title") = py::str(""), py::arg("stem_value0") = py::list(),
            py::arg("stem_value1") = py::list(), py::arg("mid_center") = false,
            py::arg("figsize") = py::make_tuple(8, 6), py::arg("pos_color") = py::str("#ff7f0e"),
            py::arg("neg_color") = py::str("#1f77b4"),
            "Draws the bars of `plot` and, with `value`, up to two series of horizontal stems "
            "(one per non-zero entry) with an \"Effect\"/\"Weight\" legend; shows and returns "
            "the figure.");
}

}  // namespace vexo::plots
