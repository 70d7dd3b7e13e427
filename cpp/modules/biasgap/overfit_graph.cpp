#include "biasgap.hpp"
#include "docs.hpp"
#include "overfit_chart_body.hpp"

#include "vexo/bind/literal_texts.hpp"

namespace vexo::biasgap {
namespace {

using vexo::bind::lib;

// The chart of a stored region_chart_state: the detector's chart, fed from the record.
py::object plot_overfit(py::object diagnose_result, py::object figsize, py::object grid,
                        py::object plot_response) {
    py::object state = diagnose_result["value"];
    ChartField field = [state](const char* name) { return py::object(state[name]); };
    return draw_overfit_chart(field, figsize, grid, plot_response, record_chart_look());
}

// Gap curves of several models over one feature, one line per model.
py::object plot_overfit_comp(py::object diagnose_result, py::object figsize) {
    py::object value = diagnose_result["value"];
    py::list columns;
    for (const char* name : {"Model Name", "x", "gap"}) columns.append(name);
    py::object res = lib("pandas").attr("DataFrame")(value["data"], "columns"_a = columns);
    // The comparator joins names and numbers into one array, so the numbers arrive as text.
    res["gap"] = res["gap"].attr("astype")("float");
    res["x"] = res["x"].attr("astype")("float");
    py::object plt = lib("matplotlib.pylab");
    vexo::bind::LiteralTexts literal;
    plt.attr("figure")("figsize"_a = figsize);
    lib("seaborn").attr("lineplot")("data"_a = res, "x"_a = "x", "y"_a = "gap",
                                    "hue"_a = "Model Name", "style"_a = "Model Name",
                                    "linewidth"_a = 2);
    plt.attr("xlabel")(value["xlabel"], "fontsize"_a = 12);
    plt.attr("ylabel")(value["ylabel"], "fontsize"_a = 12);
    plt.attr("title")(value["title"], "fontsize"_a = 15);
    plt.attr("tight_layout")();
    plt.attr("show")();
    return py::none();
}

// The threshold line and the region table of a stored result.
py::object plot_result(py::object diagnose_result) {
    py::object value = diagnose_result["value"];
    py::object format = lib("builtins").attr("format");
    py::object add = lib("operator").attr("add");
    py::object line = add(value["type"], " Regions cut-off at test - train ");
    line = add(add(add(line, py::str(value["score_name"])), " gap: "),
               format(value["threshold"], "0.5f"));
    py::print(line);
    py::object data = value["data"];
    py::object display = lib("IPython.display").attr("display");
    // Text is told apart by its exact type, as the drivers' show does: an object of a text
    // subclass is displayed as it is.
    if (PyUnicode_CheckExact(data.ptr())) {
        // An empty finding is shown as the drivers show it: a notification.
        display(lib("IPython.display").attr("HTML")(
            add(add(py::str("<p class='notification info'>"), data), "</p>")));
    } else {
        display(data);
    }
    return py::none();
}

}  // namespace

void register_overfit_graph(py::module_& m) {
    py::class_<OverfitGraph> cls(m, "OverfitGraph", py::dynamic_attr(), docs::overfit_graph_class);
    // Holds no state, but an instance is an ordinary thing to make; its methods stay static.
    cls.def(py::init<>());
    cls.def_static("plot_overfit", &plot_overfit, py::arg("diagnose_result"),
                   py::arg("figsize") = py::make_tuple(6, 6), py::arg("grid") = 1000,
                   py::arg("plot_response") = false, docs::overfit_graph_plot_overfit);
    cls.def_static("plot_overfit_comp", &plot_overfit_comp, py::arg("diagnose_result"),
                   py::arg("figsize") = py::make_tuple(8, 12),
                   docs::overfit_graph_plot_overfit_comp);
    cls.def_static("plot_result", &plot_result, py::arg("diagnose_result"),
        docs::overfit_graph_plot_result);
}

}  // namespace vexo::biasgap
