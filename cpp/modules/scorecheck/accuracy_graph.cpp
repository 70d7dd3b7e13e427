/*
 * Turns performance records into figures through two static functions of AccuracyGraph.
 * `plot_accuracy` draws the confusion matrix, the ROC curve and the recall-precision curve side by
 * side. `plot_metric` chooses by the record's metric: "MSE" gives box plots of the squared errors,
 * followed by a printed count of the points left out, and other metrics give bars. Both take the
 * record's value first and keep no state between calls.
 */
#include "scorecheck.hpp"
#include "vexo/bind/inputs.hpp"
#include "docs.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/literal_texts.hpp"

#include <string>

namespace vexo::scorecheck {

namespace {

void plot_accuracy(py::object diagnose_result, py::object figsize) {
    // Every entry is read before the figure is made, so an incomplete record leaves no figure.
    py::object value = vexo::bind::record_value(diagnose_result, "diagnose_result");
    py::object matrix = value[py::str("confusion_matrix")];
    py::object fpr = value[py::str("fpr")];
    py::object tpr = value[py::str("tpr")];
    py::object recall = value[py::str("recall")];
    py::object precision = value[py::str("precision")];
    // A record may name the matrix's classes; one label per row, or none at all.
    py::object labels = py::none();
    // A missing "labels" entry and one that is None mean the same, while the five entries above
    // are required.
    if (value.contains("labels") && !value[py::str("labels")].is_none()) {
        labels = value[py::str("labels")];
        // `asarray` lets the matrix be a plain nested list as well as an array. A matrix of 2 rows
        // with 3 labels is refused below.
        const auto rows = py::len(name("np").attr("asarray")(matrix));
        if (py::len(labels) != rows) {
            vexo::bind::raise_value_error(
                "labels must name each of the " + std::to_string(rows) +
                " rows of the confusion matrix, got " + std::to_string(py::len(labels)) +
                " labels");
        }
    }
    py::object plt = name("plt");
    // A local object that lives until the function returns, so it covers drawing, layout and show.
    // It has to be declared before the figure is made.
    vexo::bind::LiteralTexts literal;
    vexo::bind::checked_figure(plt, figsize);
    // 131 means one row, three columns, first panel; 132 and 133 name the other two places.
    draw_matrix_panel(plt.attr("subplot")(131, "aspect"_a = "equal"), matrix, labels);
    draw_roc_panel(curve_axes(132), fpr, tpr);
    draw_rpc_panel(curve_axes(133), recall, precision);
    plt.attr("tight_layout")();
    plt.attr("show")();
}

// The boxes draw no point beyond their whiskers (1.5 times the box's height past it, the
// library's rule): how many squared errors that leaves out of how many is printed under them,
// nothing when it leaves none out.
void note_points_beyond_whiskers(py::handle table) {
    py::object errors = table[py::str("Squared Error")];
    py::list keys;
    keys.append("Model Name");
    keys.append("type_");
    py::object by_box = table.attr("groupby")(keys, "sort"_a = false)[py::str("Squared Error")];
    // `transform` repeats each box's quartile on all of its rows, so the results line up with
    // `errors` row by row.
    py::object q1 = by_box.attr("transform")("quantile", 0.25);
    py::object q3 = by_box.attr("transform")("quantile", 0.75);
    py::object reach = (q3 - q1) * py::float_(1.5);
    // The pandas methods `lt` and `gt` compare by element, whereas the C++ operators `<` and `>`
    // of pybind11 return a single bool. With quartiles 1 and 3 the reach is 3, so errors below -2
    // or above 6 are counted; an error of exactly 6 is not.
    py::object beyond = errors.attr("lt")(q1 - reach) | errors.attr("gt")(q3 + reach);
    const auto left = beyond.attr("sum")().cast<long long>();
    if (left == 0) return;
    py::print("Not drawn: " + std::to_string(left) + " of " +
              std::to_string(static_cast<long long>(py::len(errors))) +
              " squared errors lie beyond the whiskers (1.5 box heights); the means count them.");
}

// Box plots of the squared errors per model and split, the mean (the split's MSE) marked.
void draw_squared_error_boxes(py::handle table, py::handle figsize) {
    py::object plt = name("plt");
    vexo::bind::LiteralTexts literal;
    vexo::bind::checked_figure(plt, figsize);
    py::dict meanprops;
    meanprops["marker"] = "o";
    meanprops["markerfacecolor"] = "white";
    meanprops["markeredgecolor"] = "black";
    meanprops["markersize"] = "10";
    py::object ax = name("sns").attr("boxplot")(
        "x"_a = "Model Name", "y"_a = "Squared Error", "hue"_a = "type_", "width"_a = 0.6,
        "data"_a = table, "showmeans"_a = true, "showfliers"_a = false,
        "meanprops"_a = meanprops);
    py::object legend = ax.attr("legend_");
    py::list handles(legend.attr("legend_handles"));
    // An empty line that draws nothing and serves only as a legend entry for the mean marker. Its
    // color, shape and size repeat `meanprops`, so change both together.
    handles.append(name("Line2D")(py::list(), py::list(), "color"_a = "black", "marker"_a = "o",
                                  "markersize"_a = 10, "markerfacecolor"_a = "white",
                                  "label"_a = "MSE"));
    legend.attr("set_title")(py::none());
    // Builds the legend anew from the handles; adding one to the list alone would not change the
    // legend already drawn.
    ax.attr("legend")("handles"_a = handles);
    ax.attr("set_title")("Predictive Performance", "fontsize"_a = 15);
    ax.attr("set_ylabel")("Squared Error", "fontsize"_a = 12);
    ax.attr("set_xlabel")("", "fontsize"_a = 12);
    plt.attr("tight_layout")();
    plt.attr("show")();
    // Comes after `show`, so that the line is printed once the figure has been shown.
    note_points_beyond_whiskers(table);
}

void plot_metric(py::object compare_result, py::object figsize) {
    py::object value = vexo::bind::record_value(compare_result, "compare_result");
    py::object metric = value[py::str("metric")];
    // The type is tested first because casting a value that is no text would throw. Each branch
    // reads only its own table, "se" or "data", so the other may be absent.
    if (py::isinstance<py::str>(metric) && metric.cast<std::string>() == "MSE") {
        draw_squared_error_boxes(value[py::str("se")], figsize);
    } else {
        draw_metric_bars(value[py::str("data")], metric, figsize);
    }
}

}  // namespace

void register_accuracy_graph(py::module_& m) {
    py::class_<AccuracyGraph> cls(m, "AccuracyGraph", py::dynamic_attr(),
        docs::accuracy_graph_class);
    cls.def(py::init<>());
    // Registered as static, so it is called on the class without an instance. The default size is
    // also written in the docstring, and the two have to agree.
    cls.def_static("plot_accuracy", &plot_accuracy, py::arg("diagnose_result"),
                   py::arg("figsize") = py::make_tuple(18, 6), docs::accuracy_graph_plot_accuracy);
    cls.def_static("plot_metric", &plot_metric, py::arg("compare_result"),
                   py::arg("figsize") = py::make_tuple(8, 6), docs::accuracy_graph_plot_metric);
}

}  // namespace vexo::scorecheck
