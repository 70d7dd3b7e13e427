#include "frailscan.hpp"
#include "vexo/bind/inputs.hpp"
#include "docs.hpp"
#include "weak_chart_body.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/literal_texts.hpp"
#include "vexo/charts/curve.hpp"
#include "vexo/charts/histogram.hpp"
#include "vexo/charts/region_map.hpp"

#include <functional>

namespace vexo::frailscan {

using bind::F64Array;

void define_global_visualize(py::module_& m) {
    bind::add_method(
        m.attr("BaseSlicing"), "global_visualize",
        [](py::object self, py::object figsize, py::object grid, py::object plot_response) {
            return draw_weak_chart(ChartSource{self, false}, figsize, grid, plot_response);
        },
        py::arg("figsize") = py::make_tuple(6, 6), py::arg("grid") = 1000,
        py::arg("plot_response") = false, docs::weak_charts_global_visualize);
}

namespace {

py::list pair(double a, double b) {
    py::list out;
    out.append(a);
    out.append(b);
    return out;
}

// The older charts' frame: nothing to draw gives the text; otherwise a new figure, the chart of
// one or of two features, the title, layout and display.
py::object legacy_chart(py::handle self, py::handle figsize,
                        const std::function<void(py::object plt, py::handle fidx)>& one,
                        const std::function<void(py::object plt, py::handle fidx)>& two) {
    py::object stats = self.attr("weak_region_stats");
    if (py::len(stats) == 0) return py::str(kNoWeakRegions);
    py::object plt = bind::module_name("vexo.diagnoser.frailscan", "plt");
    vexo::bind::LiteralTexts literal;
    vexo::bind::checked_figure(plt, figsize);
    py::object fidx = self.attr("fidx");
    if (py::len(fidx) == 1) {
        one(plt, fidx);
    } else {
        two(plt, fidx);
    }
    plt.attr("title")("Weak Regions", "fontsize"_a = 15);
    plt.attr("tight_layout")();
    plt.attr("show")();
    return py::none();
}

// Two features: one bar per first-feature bin up to its row count, then one red patch per region
// from "lb2q" to "ub2q" percent of its bin's count. `edges` are the first feature's bin edges.
void legacy_two_features(py::handle self, py::object plt, py::handle fidx, py::handle edges_obj,
                         bool outlined) {
    F64Array edges = bind::as_f64_flat(edges_obj, "bin edges");
    const py::ssize_t n_edges = edges.shape(0);
    const double* e = edges.data();
    py::object bin_stats = self.attr("bin_stats");
    std::vector<double> support;
    for (py::handle s : bin_stats) support.push_back(as_number(s["support"]));
    if (static_cast<py::ssize_t>(support.size()) + 1 != n_edges) {
        bind::raise_value_error("bin_stats must have one entry per bin of the first feature: " +
                                vexo::diag::counted(static_cast<std::size_t>(n_edges - 1), "bin") +
                                ", got " + vexo::diag::counted(support.size(), "entry", "entries"));
    }
    for (py::ssize_t i = 0; i + 1 < n_edges; ++i) {
        plt.attr("fill_between")(pair(e[i], e[i + 1]), pair(0, 0),
                                 pair(support[i], support[i]), "color"_a = "blue",
                                 "edgecolor"_a = "black");
    }
    py::object f0 = fidx[py::int_(0)];
    F64Array column = bind::as_f64_flat(feature_column(self.attr("x"), f0), "x");
    const auto [col_min, col_max] = charts::column_range(column);
    py::object np = bind::lib("numpy");
    py::object inner = edges[py::slice(1, n_edges - 1, 1)];
    for (py::handle item : self.attr("weak_region_stats")) {
        const double lb1 = as_number(item["lb1"]), ub1 = as_number(item["ub1"]);
        const auto bin = np.attr("digitize")((lb1 + ub1) / 2, inner, "right"_a = false)
                             .cast<py::ssize_t>();
        const double s = support.at(static_cast<std::size_t>(bin));
        const double low = as_number(item["lb2q"]) * s / 100;
        const double up = as_number(item["ub2q"]) * s / 100;
        const double lb = lb1 == col_min ? e[0] : lb1;
        const double ub = ub1 == col_max ? e[n_edges - 1] : ub1;
        py::dict kw;
        kw["color"] = "red";
        if (outlined) kw["edgecolor"] = "black";
        plt.attr("fill_between")(pair(lb, ub), pair(low, low), pair(up, up), **kw);
    }
    plt.attr("xlabel")(self.attr("feature_names")[f0]);
}

void histogram_one_feature(py::handle self, py::object plt, py::handle fidx) {
    py::object f = fidx[py::int_(0)];
    py::object x1 = feature_column(self.attr("x"), f, true);
    F64Array column = bind::as_f64_flat(x1, "x");
    const auto [lbold, ubold] = charts::column_range(column);
    py::object bins1d = self.attr("bins1d");
    py::tuple drawn = plt.attr("hist")(x1, "bins"_a = bins1d, "color"_a = "blue",
                                       "edgecolor"_a = "black");
    py::object patches = drawn[2];
    F64Array edges = bind::as_f64_flat(bins1d, "bins1d");
    std::vector<double> e(edges.data(), edges.data() + edges.shape(0));
    e.front() = lbold;
    e.back() = ubold;
    // A region marks the bars whose bins lie within its bounds: for bounds on the (clipped)
    // edges these are the bins from the one starting at "lb1" to the one ending at "ub1"; the
    // one region of a constant column (lb1 == ub1 on the single bin's clipped edges) marks
    // that bin.
    for (py::handle item : self.attr("weak_region_stats")) {
        const double lb1 = as_number(item["lb1"]), ub1 = as_number(item["ub1"]);
        for (std::size_t k = 0; k + 1 < e.size(); ++k) {
            if (e[k] >= lb1 && e[k + 1] <= ub1) {
                patches[py::int_(k)].attr("set_facecolor")("red");
            }
        }
    }
    plt.attr("ylabel")("Counts");
    plt.attr("xlabel")(self.attr("feature_names")[f]);
}

// The density of the charted column: the slicer's own `kde` when its last one-feature fit
// fitted one on this column (it does so only for more than n_bins distinct values), else one
// fitted here the same way, so the chart never shows a density of another feature.
py::object column_density(py::handle self, const F64Array& column, double col_min,
                          double col_max) {
    py::object np = bind::lib("numpy");
    // Missing values have no density: the fit leaves them out, so does the chart.
    py::object values = charts::keep_present(column, charts::present_rows(column));
    const py::ssize_t distinct = py::len(np.attr("unique")(values));
    py::object n_bins = self.attr("n_bins");
    if (py::hasattr(self, "kde") && py::int_(distinct) > n_bins) {
        return self.attr("kde");
    }
    double bandwidth = 0.1 * (col_max - col_min);
    // A constant column has no range: its histogram bin is one unit wide, so is the kernel's
    // reference width.
    if (!(bandwidth > 0)) bandwidth = 0.1;
    py::object kde = bind::module_name("vexo.diagnoser.frailscan", "KernelDensity")(
        "kernel"_a = "gaussian", "bandwidth"_a = bandwidth);
    kde.attr("fit")(values.attr("reshape")(-1, 1));
    return kde;
}

void hdr_one_feature(py::handle self, py::object plt, py::handle fidx, py::handle grid) {
    py::object np = bind::lib("numpy");
    py::object f = fidx[py::int_(0)];
    F64Array column = bind::as_f64_flat(feature_column(self.attr("x"), f), "x");
    const auto [col_min, col_max] = charts::column_range(column);
    py::object kde = column_density(self, column, col_min, col_max);
    auto density = [&](py::object points) {
        return np.attr("exp")(kde.attr("score_samples")(points.attr("reshape")(-1, 1)));
    };
    // A constant column has no range to draw its density over: it gets the unit around its
    // value that its histogram bin has.
    const double lo = col_min == col_max ? col_min - 0.5 : col_min;
    const double hi = col_min == col_max ? col_max + 0.5 : col_max;
    py::object global_grid = np.attr("linspace")(lo, hi, grid).attr("reshape")(-1, 1);
    py::object curve = density(global_grid);
    const double min_density = as_number(np.attr("min")(curve));
    std::vector<double> distinct;  // read once, when a band needs it
    for (py::handle item : self.attr("weak_region_stats")) {
        py::object local = np.attr("linspace")(item["lb1"], item["ub1"], 50);
        // A region of the largest value alone has no width to fill: it fills the narrow band
        // the region charts draw around such a value.
        const double lb1 = as_number(item["lb1"]);
        if (lb1 == as_number(item["ub1"]) && lb1 == col_max) {
            if (distinct.empty()) distinct = charts::distinct_values(column);
            const charts::Band band = charts::point_band(distinct, lb1, lo, hi);
            local = np.attr("linspace")(band.lo, band.hi, 50);
        }
        py::list floor;
        for (int k = 0; k < 50; ++k) floor.append(min_density);
        plt.attr("fill_between")(local, floor, density(local), "color"_a = "red");
    }
    plt.attr("plot")(global_grid, curve);
    plt.attr("ylabel")("Density");
    plt.attr("xlabel")(self.attr("feature_names")[f]);
}

// The first feature's bin edges of the density slicer's two-feature fit: its `bins`, or, when
// the fit kept none, the same edges cut again from the scored column (numpy's histogram with the
// smaller of n_bins and the number of distinct values as the bin count, over the non-missing
// values).
py::object first_feature_edges(py::handle self, py::handle fidx) {
    if (py::hasattr(self, "bins")) return self.attr("bins");
    py::array all_rows = feature_column(self.attr("x"), fidx[py::int_(0)]);
    py::object column = charts::keep_present(
        all_rows, charts::present_rows(bind::as_f64_flat(all_rows, "x")));
    py::tuple hist = bind::lib("numpy").attr("histogram")(
        column, "bins"_a = charts::bin_count(column, self.attr("n_bins")));
    return hist[1];
}

}  // namespace

void define_histogram_chart(py::module_& m) {
    bind::add_method(
        m.attr("HistogramSlicing"), "global_visualize_deprecated",
        [](py::object self, py::object figsize, py::object /*grid*/, py::object /*plot_response*/) {
            return legacy_chart(
                self, figsize,
                [&](py::object plt, py::handle fidx) { histogram_one_feature(self, plt, fidx); },
                [&](py::object plt, py::handle fidx) {
                    legacy_two_features(self, plt, fidx, self.attr("bins1d"), true);
                });
        },
        py::arg("figsize") = py::make_tuple(6, 5), py::arg("grid") = 1000,
        py::arg("plot_response") = false, docs::weak_charts_global_visualize_deprecated);
}

void define_hdr_chart(py::module_& m) {
    bind::add_method(
        m.attr("HDRSlicing"), "global_visualize_deprecated",
        [](py::object self, py::object figsize, py::object grid, py::object /*plot_response*/) {
            return legacy_chart(
                self, figsize,
                [&](py::object plt, py::handle fidx) { hdr_one_feature(self, plt, fidx, grid); },
                [&](py::object plt, py::handle fidx) {
                    legacy_two_features(self, plt, fidx, first_feature_edges(self, fidx), false);
                });
        },
        py::arg("figsize") = py::make_tuple(6, 5), py::arg("grid") = 1000,
        py::arg("plot_response") = false, docs::weak_charts_global_visualize_deprecated);
}

}  // namespace vexo::frailscan
