#include "biasgap.hpp"
#include "vexo/bind/inputs.hpp"
#include "docs.hpp"
#include "overfit_chart_body.hpp"

#include "vexo/bind/literal_texts.hpp"
#include "vexo/charts/region_map.hpp"

#include <cmath>
#include <limits>

namespace vexo::biasgap {
namespace {

using vexo::bind::lib;

// The chart of a stored region_chart_state: the detector's chart, fed from the record.
py::object plot_overfit(py::object diagnose_result, py::object figsize, py::object grid,
                        py::object plot_response) {
    // Checked whether or not there is a region to draw, as the drivers' show does.
    if (!figsize.is_none()) vexo::bind::check_figsize(figsize);
    py::object state = vexo::bind::record_value(diagnose_result, "diagnose_result");
    ChartField field = [state](const char* name) {
        return vexo::bind::record_entry(state, name, "diagnose_result[\"value\"]");
    };
    // Categorical slicing features are drawn by level when the record carries their levels.
    py::object levels = state.contains("levels") ? py::object(state["levels"]) : py::none();
    return draw_overfit_chart(field, figsize, grid, plot_response, record_chart_look(), levels);
}

// Gaps of several models at each level of a categorical feature: one group of bars per level,
// one bar per model in each group, the level texts as tick labels. The rows' positions are the
// level codes; a level with no gap (NaN) leaves its bars out and says why under its tick, so an
// empty slot is not read as a gap of zero: the reason `unmeasured` (level text -> reason, may
// be None) gives it, else "no test rows".
void draw_level_gaps(py::object plt, py::handle res, py::handle levels, py::handle unmeasured) {
    py::object ax = plt.attr("gca")();
    py::object names = res["Model Name"].attr("unique")();
    const py::ssize_t n_models = py::len(names);
    const double width = 0.8 / static_cast<double>(n_models > 0 ? n_models : 1);
    py::ssize_t k = 0;
    for (py::handle name : names) {
        py::object rows = res[res["Model Name"].attr("__eq__")(name)];
        py::object at = rows["x"].attr("to_numpy")().attr("__add__")(
            (static_cast<double>(k) - (static_cast<double>(n_models) - 1) / 2) * width);
        ax.attr("bar")(at, rows["gap"].attr("to_numpy")(), "width"_a = width,
                       "label"_a = py::str(name), "color"_a = py::str("C{}").format(k));
        ++k;
    }
    ax.attr("axhline")(0.0, "color"_a = "black", "linewidth"_a = 0.5);
    py::object finite = res["gap"].attr("notna")();
    py::object measured = res[finite]["x"].attr("to_numpy")();
    py::list positions, texts;
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(py::len(levels)); ++i) {
        positions.append(i);
        py::str text(levels[py::int_(i)]);
        const bool has_gap = py::len(measured) > 0 &&
            measured.attr("__eq__")(static_cast<double>(i)).attr("any")().cast<bool>();
        py::object reason = py::str("no test rows");
        if (!unmeasured.is_none() && unmeasured.contains(text)) reason = py::str(unmeasured[text]);
        texts.append(has_gap ? py::object(text)
                             : py::object(text + py::str("\n(") + reason + py::str(")")));
    }
    ax.attr("set_xticks")(positions, texts);
    ax.attr("set_xlim")(-0.5, static_cast<double>(py::len(levels)) - 0.5);
    ax.attr("legend")("title"_a = "Model Name");
}

// Gap curves of several models over one feature, one line per model; with "levels" in the
// value (a categorical feature), bars per level instead.
py::object plot_overfit_comp(py::object diagnose_result, py::object figsize) {
    py::object value = vexo::bind::record_value(diagnose_result, "diagnose_result");
    py::list columns;
    for (const char* name : {"Model Name", "x", "gap"}) columns.append(name);
    py::object res = lib("pandas").attr("DataFrame")(value["data"], "columns"_a = columns);
    // The comparator joins names and numbers into one array, so the numbers arrive as text.
    res["gap"] = res["gap"].attr("astype")("float");
    res["x"] = res["x"].attr("astype")("float");
    py::object plt = lib("matplotlib.pylab");
    vexo::bind::LiteralTexts literal;
    vexo::bind::checked_figure(plt, figsize);
    if (value.contains("levels")) {
        draw_level_gaps(plt, res, value["levels"],
                        value.contains("unmeasured") ? py::object(value["unmeasured"])
                                                     : py::object(py::none()));
    } else {
        // A feature with one value puts every grid point of a curve on it, a line of no length:
        // each model's gap is drawn across the narrow band the region charts draw around such a
        // value, on the unit around it that its histogram bin has.
        py::object drawn = res;
        py::object xs = res["x"].attr("unique")();
        const double value = py::len(xs) == 1 ? py::float_(xs[py::int_(0)]).cast<double>() :
                             std::numeric_limits<double>::quiet_NaN();
        const bool one_value = std::isfinite(value);
        if (one_value) {
            const charts::Band band = charts::point_band({value}, value, value - 0.5, value + 0.5);
            py::object ends = res.attr("drop_duplicates")("Model Name");
            py::list parts;
            for (double at : {band.lo, band.hi}) parts.append(ends.attr("assign")("x"_a = at));
            drawn = lib("pandas").attr("concat")(parts, "ignore_index"_a = true);
        }
        lib("seaborn").attr("lineplot")("data"_a = drawn, "x"_a = "x", "y"_a = "gap",
                                        "hue"_a = "Model Name", "style"_a = "Model Name",
                                        "linewidth"_a = 2);
        if (one_value) plt.attr("xlim")(value - 0.5, value + 0.5);
    }
    plt.attr("xlabel")(value["xlabel"], "fontsize"_a = 12);
    plt.attr("ylabel")(value["ylabel"], "fontsize"_a = 12);
    plt.attr("title")(value["title"], "fontsize"_a = 15);
    plt.attr("tight_layout")();
    plt.attr("show")();
    return py::none();
}

// The threshold line and the region table of a stored result.
py::object plot_result(py::object diagnose_result) {
    py::object value = vexo::bind::record_value(diagnose_result, "diagnose_result");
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
