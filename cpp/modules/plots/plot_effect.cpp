#include "plots.hpp"
#include "vexo/bind/inputs.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/literal_texts.hpp"

#include <vector>

namespace vexo::plots {

namespace {

// Joins the x limits of the density panel to the effect panel's while each keeps its own tick
// locator and formatter: sharex also hands over the tickers, which would put the effect panel's
// cleared labels on the density panel.
void join_x_limits(py::handle ax1, py::handle ax2) {
    py::object xaxis = ax2.attr("xaxis");
    py::object major = xaxis.attr("major"), minor = xaxis.attr("minor");
    ax2.attr("sharex")(ax1);
    xaxis.attr("major") = major;
    xaxis.attr("minor") = minor;
}

// Bars of the categorical form: the category texts, and the density names as they are when
// they are texts (level texts, "10" included) or else as Python writes the number rounded to
// 4 decimals (1 -> "1.0"; a name that is no number fails).
void draw_categorical(py::handle fig, py::handle inner, py::handle ax1, py::object categories,
                      py::handle height, py::handle density_names, py::handle scores,
                      py::handle xticks, py::handle xticks_label) {
    py::list names;
    for (py::handle c : categories) names.append(py::str(c));
    ax1.attr("bar")(names, height);
    ax1.attr("set_xticklabels")(py::list());
    fig.attr("add_subplot")(ax1);

    py::object ax2 = plt().attr("Subplot")(fig, inner[py::int_(1)]);
    auto round4 = py::module_::import("builtins").attr("round");
    py::list labels;
    for (py::handle d : density_names) {
        if (py::isinstance<py::str>(d)) {
            labels.append(d);
        } else {
            labels.append(py::str(round4(py::float_(py::reinterpret_borrow<py::object>(d)), 4)));
        }
    }
    ax2.attr("bar")(labels, scores);
    join_x_limits(ax1, ax2);
    ax2.attr("autoscale")();
    ax2.attr("set_yticklabels")(py::list());
    if (!xticks.is_none()) ax2.attr("set_xticks")(xticks);
    if (!xticks_label.is_none()) ax2.attr("set_xticklabels")(xticks_label);
    fig.attr("add_subplot")(ax2);
}

// The effect line's grid, refused by name before a figure is made: matplotlib says "x, y, and
// format string must not be None" or "x and y must have same first dimension".
void check_grid(py::handle xgrid, py::handle ygrid) {
    if (xgrid.is_none() || ygrid.is_none()) {
        vexo::bind::raise_value_error(
            "the numerical form draws its effect line from xgrid and ygrid: give both, got "
            "xgrid=" + vexo::bind::brief(xgrid) + " and ygrid=" + vexo::bind::brief(ygrid));
    }
    const py::ssize_t n_x = vexo::bind::as_f64_flat(xgrid, "xgrid").size();
    const py::ssize_t n_y = vexo::bind::as_f64_flat(ygrid, "ygrid").size();
    if (n_x != n_y) {
        vexo::bind::raise_value_error("xgrid and ygrid must hold one effect value per grid "
                                      "point, got " + std::to_string(n_x) + " and " +
                                      std::to_string(n_y) + " values");
    }
}

// The numerical form: the effect line, and the density bars centred on the bin midpoints with
// the distance between the first two midpoints as their common width.
void draw_numerical(py::handle fig, py::handle inner, py::handle ax1, py::handle xgrid,
                    py::handle ygrid, py::handle density_names, py::handle scores) {
    ax1.attr("plot")(xgrid, ygrid);
    ax1.attr("set_xticklabels")(py::list());
    fig.attr("add_subplot")(ax1);

    py::object ax2 = plt().attr("Subplot")(fig, inner[py::int_(1)]);
    auto edges = vexo::bind::as_f64_flat(density_names, "density_names");
    const double* e = edges.data();
    const py::ssize_t n_edges = edges.size();
    std::vector<double> xint;
    for (py::ssize_t i = 1; i < n_edges; ++i) xint.push_back((e[i] + e[i - 1]) / 2);
    py::dict width;
    if (xint.size() >= 2) {
        width["width"] = xint[1] - xint[0];
    } else if (xint.size() == 1) {
        // A single bin has no second midpoint; its bar spans the bin.
        width["width"] = e[1] - e[0];
    }
    ax2.attr("bar")(vexo::bind::to_numpy(std::move(xint)), scores, **width);
    join_x_limits(ax1, ax2);
    ax2.attr("set_yticklabels")(py::list());
    ax2.attr("autoscale")();
    fig.attr("add_subplot")(ax2);
}

}  // namespace

void register_plot_effect(py::module_& m) {
    py::class_<PlotEffect>(m, "PlotEffect", py::dynamic_attr(),
                           "Main effect of one feature over its density: effect bars or an "
                           "effect line above, density bars on the same x axis below.")
        .def(
            "__init__",
            [](py::detail::value_and_holder& v_h, py::object feature) {
                py::handle self = vexo::bind::construct<PlotEffect>(v_h);
                self.attr("feature") = feature;
            },
            vexo::bind::constructor(), py::arg("feature") = py::str(""))
        .def(
            "plot",
            [](py::object self, py::object feature_type, py::object categories,
               py::object height, py::object density_names, py::object scores,
               py::object /*feature_num*/, py::object xgrid, py::object ygrid,
               py::object importance, py::object xticks, py::object xticks_label,
               py::object figsize) {
                vexo::bind::LiteralTexts literal;
                auto pyplot = plt();
                auto gridspec = vexo::bind::lib("matplotlib.gridspec");
                const bool categorical = py::str("categorical").equal(feature_type);
                if (!categorical) check_grid(xgrid, ygrid);
                py::object fig = vexo::bind::checked_figure(pyplot, figsize);
                py::object outer =
                    gridspec.attr("GridSpec")(1, 1, "wspace"_a = 0.25, "hspace"_a = 0.35);
                py::object inner = gridspec.attr("GridSpecFromSubplotSpec")(
                    2, 1, "subplot_spec"_a = outer[py::int_(0)], "wspace"_a = 0.1,
                    "hspace"_a = 0.1, "height_ratios"_a = py::make_tuple(6, 1));
                py::object ax1 = pyplot.attr("Subplot")(fig, inner[py::int_(0)]);
                if (categorical) {
                    draw_categorical(fig, inner, ax1, categories, height, density_names, scores,
                                     xticks, xticks_label);
                } else {
                    draw_numerical(fig, inner, ax1, xgrid, ygrid, density_names, scores);
                }
                ax1.attr("set_title")(effect_title(self.attr("feature"), importance),
                                      "fontsize"_a = 15);
                outer.attr("tight_layout")(fig);
                pyplot.attr("show")();
                return fig;
            },
            py::arg("feature_type"), py::arg("categories") = py::none(),
            py::arg("height") = py::none(), py::arg("density_names") = py::none(),
            py::arg("scores") = py::none(), py::arg("feature_num") = py::none(),
            py::arg("xgrid") = py::none(), py::arg("ygrid") = py::none(),
            py::arg("importance") = 0, py::arg("xticks") = py::none(),
            py::arg("xticks_label") = py::none(), py::arg("figsize") = py::make_tuple(8, 6),
            "Draws the effect of the feature (bars for \"categorical\", otherwise a line over "
            "`xgrid`) above its density bars into a new figure, shows and returns it.");
}

}  // namespace vexo::plots
