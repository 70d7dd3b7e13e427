/*
 * Draws weak regions as a curve chart for one slicing feature or as a map for two.
 * `draw_weak_chart` reads the regions through a ChartSource, answers with a text when there are
 * none, and otherwise makes the figure and passes it to one of two helpers. Each helper fills a
 * chart description and hands it to the drawing code in `charts`. Both take columns, row flags,
 * titles and level texts from the same small functions, so the two charts judge and label rows
 * alike.
 */
#include "weak_chart_body.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/literal_texts.hpp"
#include "vexo/charts/region_charts.hpp"

#include <string>

namespace vexo::frailscan {

using bind::F64Array;

bool truthy(py::handle h) {
    const int r = PyObject_IsTrue(h.ptr());
    // A negative result means that Python has already set an exception, as for a numpy array of
    // several elements, whose truth value is ambiguous; it is passed on rather than read as true.
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

double as_number(py::handle h) {
    // Goes through Python's own float conversion, so integers and numpy scalars are accepted,
    // while None raises a TypeError.
    return py::float_(py::reinterpret_borrow<py::object>(h)).cast<double>();
}

py::array feature_column(py::handle x, py::handle pos, bool keep_2d) {
    py::object arr = bind::as_numbers(x);
    py::object all_rows = py::module_::import("builtins").attr("slice")(py::none());
    // Indexing with a one-element list keeps the second axis: for 100 rows the result has shape
    // (100, 1), against (100,) for a plain position.
    py::object index = keep_2d ? py::object(py::list(py::make_tuple(pos))) : py::reinterpret_borrow<py::object>(pos);
    return arr[py::make_tuple(all_rows, index)];
}

namespace {

F64Array column_f64(py::handle x, py::handle pos) {
    return bind::as_f64_flat(feature_column(x, pos), "x");
}

// The level texts of the slicing column at position `f`, when the state says it is categorical
// (its "levels" maps column positions to their level texts); None otherwise.
py::object levels_at(const ChartSource& src, py::handle f) {
    py::object levels = src.optional("levels");
    // The None test must come first, since None cannot be asked whether it contains a key.
    if (levels.is_none() || !levels.contains(f)) return py::none();
    return levels[f];
}

// The title says which rows the cut-off was computed on.
py::str weak_title(const ChartSource& src) {
    const char* rows = truthy(src.get("use_test")) ? "test" : "train";
    return py::str("Weak Regions (cut-off at {} {})").format(rows, py::str(src.get("score_name")));
}

py::object weak_flags(const ChartSource& src, py::ssize_t n_rows, double sign, double threshold) {
    py::array flags = charts::threshold_flags(src.get("scores"), sign, threshold);
    // The flags are matched to rows by position, so scores of another length would mark the wrong
    // points; they are refused instead.
    bind::require_length(flags, n_rows, "scores", "entries, one per row of x");
    return flags;
}

void draw_one_feature(const ChartSource& src, py::object plt, py::object fig, py::handle grid,
                      bool plot_response, py::handle stats, py::handle fidx) {
    charts::CurveChart c;
    c.plt = plt;
    c.fig = fig;
    // `f` is a column position, not a name, and serves as the index into `x`, `feature_names` and
    // the levels.
    py::object f = fidx[py::int_(0)];
    c.column = column_f64(src.get("x"), f);
    c.rule_list = src.get("rule_list");
    c.grid = py::reinterpret_borrow<py::object>(grid);
    c.threshold = as_number(src.get("threshold"));
    py::object score_name = src.get("score_name");
    c.sign = as_number(src.get("_sign"));
    c.bin_cap = src.get("n_bins");
    c.flags = weak_flags(src, c.column.shape(0), c.sign, c.threshold);
    c.y_label = score_name;
    c.title = weak_title(src);
    c.x_label = src.get("feature_names")[f];
    c.levels = levels_at(src, f);
    // Picks the region's score on the rows the title names: with `use_test` true and a score name
    // of "ACC" the key is "test_ACC".
    const std::string key = std::string(truthy(src.get("use_test")) ? "test_" : "train_") +
                            py::str(score_name).cast<std::string>();
    for (py::handle item : stats) {
        c.marks.push_back({as_number(item["lb1"]), as_number(item["ub1"]), as_number(item[py::str(key)])});
    }
    if (plot_response) {
        // The closure holds its own copy of the source, which keeps the Python object alive, and
        // `y` is read only if the chart calls it.
        ChartSource source = src;
        c.response = [source]() { return source.get("y"); };
    }
    charts::draw_curve_chart(c, charts::CurveChartStyle{});
}

void draw_two_features(const ChartSource& src, py::object plt, py::object fig, py::handle grid,
                       py::handle stats, py::handle fidx) {
    charts::MapChart c;
    c.plt = plt;
    c.fig = fig;
    py::object x = src.get("x");
    py::object f0 = fidx[py::int_(0)];
    py::object f1 = fidx[py::int_(1)];
    c.col1 = column_f64(x, f0);
    c.col2 = column_f64(x, f1);
    for (py::handle item : stats) {
        // The values are matched by position, so their order matters: first the bounds on the
        // first feature, then those on the second.
        c.boxes.push_back({as_number(item["lb1"]), as_number(item["ub1"]), as_number(item["lb2"]),
                           as_number(item["ub2"])});
    }
    c.grid = py::reinterpret_borrow<py::object>(grid);
    const double sign = as_number(src.get("_sign"));
    const double threshold = as_number(src.get("threshold"));
    c.flags = weak_flags(src, c.col1.shape(0), sign, threshold);
    c.bin_cap = src.get("n_bins");
    c.title = weak_title(src);
    py::object names = src.get("feature_names");
    c.x_label = names[f0];
    c.y_label = names[f1];
    c.levels1 = levels_at(src, f0);
    c.levels2 = levels_at(src, f1);
    charts::draw_map_chart(c, charts::MapChartStyle{});
}

}  // namespace

py::object draw_weak_chart(const ChartSource& src, py::handle figsize, py::handle grid,
                           py::handle plot_response) {
    py::object stats = src.get("weak_region_stats");
    if (py::len(stats) == 0) return py::str(kNoWeakRegions);
    py::object plt = bind::module_name("vexo.diagnoser.frailscan", "plt");
    vexo::bind::LiteralTexts literal;
    py::object fig = charts::new_figure(plt, figsize);
    py::object fidx = src.get("fidx");
    // Any length other than 1 takes the two-feature path, which reads positions 0 and 1, so `fidx`
    // must then hold at least two entries.
    if (py::len(fidx) == 1) {
        draw_one_feature(src, plt, fig, grid, truthy(plot_response), stats, fidx);
    } else {
        draw_two_features(src, plt, fig, grid, stats, fidx);
    }
    return py::none();
}

}  // namespace vexo::frailscan
