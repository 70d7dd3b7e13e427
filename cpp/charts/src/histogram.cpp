#include "vexo/charts/histogram.hpp"

#include "vexo/charts/curve.hpp"
#include "vexo/diag/shared.hpp"

#include <cmath>
#include <functional>

namespace vexo::charts {

using bind::F64Array;
using bind::lib;

py::array threshold_flags(py::handle values, double sign, double threshold,
                          const char* argname) {
    F64Array v = bind::as_f64_flat(values, argname);
    const py::ssize_t n = v.shape(0);
    py::array_t<bool> flags(n);
    const double* src = v.data();
    bool* dst = flags.mutable_data();
    const double cut = sign * threshold;
    for (py::ssize_t i = 0; i < n; ++i) dst[i] = sign * src[i] <= cut;
    return std::move(flags);
}

py::object bin_count(py::handle column, py::handle cap) {
    py::ssize_t distinct = py::len(lib("numpy").attr("unique")(column));
    return py::module_::import("builtins").attr("min")(cap, distinct);
}

double bar_size(const double* edges, py::ssize_t n_edges) {
    if (n_edges >= 3) {
        const double c0 = (edges[1] + edges[0]) / 2;
        const double c1 = (edges[2] + edges[1]) / 2;
        return c1 - c0;
    }
    if (n_edges == 2) return edges[1] - edges[0];
    return 0.0;
}

namespace {

// Histogram of the non-missing rows of `all_rows` over the bins `bins_of` gives for them (a
// count or the edges), with the share of flagged rows per bin.
ShareHistogram shares_over(py::handle all_rows, py::handle all_flags,
                           const std::function<py::object(py::handle)>& bins_of) {
    py::module_ np = lib("numpy");
    // Rows missing the feature have no bar to fall in; the share is over the others.
    const PresentRows present = present_rows(bind::as_f64_flat(all_rows, "x"));
    py::object column = keep_present(all_rows, present);
    py::object flags = keep_present(all_flags, present);
    py::object bins = bins_of(column);
    ShareHistogram h;
    py::tuple hist = np.attr("histogram")(column, "bins"_a = bins, "density"_a = true);
    h.density = hist[0];
    F64Array edges = F64Array::ensure(hist[1]);
    h.edges = edges;
    const py::ssize_t n_edges = edges.shape(0);
    const double* e = edges.data();
    std::vector<double> centres;
    centres.reserve(n_edges > 0 ? n_edges - 1 : 0);
    for (py::ssize_t i = 0; i + 1 < n_edges; ++i) centres.push_back((e[i + 1] + e[i]) / 2);
    h.centres = bind::to_numpy(std::move(centres));
    h.size = bar_size(e, n_edges);
    py::object stats = lib("scipy.stats").attr("binned_statistic")(
        column, flags, "statistic"_a = "mean", "bins"_a = edges);
    h.share = stats.attr("statistic");
    return h;
}

// numpy's equal-width edges of `bins` bins over `column` (its values present), each inner edge
// that a value lies on up to rounding moved onto that value, as the histogram searches cut their
// bins: a value of a grid such as 0.1, 0.2, ... lies in the bar of the bin the region table
// counted it in, in any units.
py::object value_edges(py::handle column, py::handle bins) {
    py::module_ np = lib("numpy");
    if (py::len(column) == 0 || !PyIndex_Check(bins.ptr()) ||
        py::int_(py::reinterpret_borrow<py::object>(bins)).cast<long long>() < 1) {
        return py::reinterpret_borrow<py::object>(bins);  // numpy says what is wrong
    }
    F64Array values = bind::as_f64_flat(column, "x");
    return diag::edges_on_values(np.attr("histogram_bin_edges")(column, "bins"_a = bins),
                                 std::vector<double>(values.data(), values.data() + values.shape(0)));
}

}  // namespace

ShareHistogram share_histogram(py::handle all_rows, py::handle all_flags, py::handle cap) {
    // The bin count is taken over the rows that hold a value; the edges stand on the values
    // they meet, as the searches' bins do, so the bars count the rows the tables count.
    return shares_over(all_rows, all_flags, [cap](py::handle column) {
        return value_edges(column, bin_count(column, cap));
    });
}

ShareHistogram share_level_histogram(py::handle column, py::handle flags, py::ssize_t n_levels) {
    py::object edges = lib("numpy").attr("arange")(n_levels + 1).attr("__sub__")(0.5);
    ShareHistogram h = shares_over(column, flags, [&edges](py::handle) { return edges; });
    h.size = 0.8;
    return h;
}

namespace {

py::dict bar_keywords(const char* size_name, double size, const BarStyle& style) {
    py::dict kw;
    kw[size_name] = size;
    kw["color"] = style.color;
    if (!std::isnan(style.alpha)) kw["alpha"] = style.alpha;
    if (!style.edgecolor.empty()) kw["edgecolor"] = style.edgecolor;
    return kw;
}

}  // namespace

py::tuple draw_share_bars(py::handle ax, const ShareHistogram& h, Orientation orientation,
                          const BarStyle& light, const BarStyle& dark) {
    const bool vertical = orientation == Orientation::vertical;
    const char* method = vertical ? "bar" : "barh";
    const char* size_name = vertical ? "width" : "height";
    py::object weak = h.density.attr("__mul__")(h.share);
    py::object first = ax.attr(method)(h.centres, h.density, **bar_keywords(size_name, h.size, light));
    py::object second = ax.attr(method)(h.centres, weak, **bar_keywords(size_name, h.size, dark));
    return py::make_tuple(first, second);
}

py::list threshold_side_labels(double sign) {
    py::list labels;
    if (sign == -1) {
        labels.append("Below threshold");
        labels.append("Above threshold");
    } else {
        labels.append("Above threshold");
        labels.append("Below threshold");
    }
    return labels;
}

}  // namespace vexo::charts
