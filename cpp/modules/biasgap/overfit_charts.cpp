/*
 * Adds two drawing methods to detector classes that the module must already hold, since each is
 * looked up by name when its define function runs. The current chart wraps the detector's
 * attributes in a reader and hands it to the shared drawing routine. The older one draws for
 * itself from the stored bins: with one slicing feature it recolours whole histogram bars, with
 * two it paints part of a bar's height. Both rely on a fitted detector and only read its
 * attributes.
 */
#include "biasgap.hpp"
#include "vexo/bind/inputs.hpp"
#include "docs.hpp"
#include "overfit_chart_body.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/literal_texts.hpp"

#include <cstdint>
#include <vector>

namespace vexo::biasgap {

void define_detector_global_visualize(py::module_& m) {
    vexo::bind::add_method(
        m.attr("BaseDetector"), "global_visualize",
        [](py::object self, py::object figsize, py::object grid, py::object plot_response) {
            // The reader holds a reference to the detector and looks attributes up at call time.
            // No levels are passed below, so slicing features are drawn as numbers.
            ChartField field = [self](const char* name) { return self.attr(name); };
            return draw_overfit_chart(field, figsize, grid, plot_response,
                                      detector_chart_look());
        },
        py::arg("figsize") = py::make_tuple(6, 5), py::arg("grid") = 1000,
        py::arg("plot_response") = false, docs::overfit_charts_global_visualize);
}

namespace {

using vexo::bind::lib;

// Builds the two-point lists that fill_between takes for x and for the lower and upper y, so that
// each call paints one rectangle.
py::list pair(py::handle a, py::handle b) {
    py::list out;
    out.append(a);
    out.append(b);
    return out;
}

// The older chart: one bar per first-feature bin, red where a kept region lies.
py::object global_visualize_deprecated(py::object self, py::object figsize) {
    py::object stats = self.attr("detected_region_stats");
    // Gives the same text as the shared routine, before any figure exists.
    if (py::len(stats) == 0) {
        return lib("operator").attr("add")(
            lib("operator").attr("add")(py::str("No "), self.attr("mode")), " regions detected.");
    }
    py::object np = lib("numpy");
    py::object plt = lib("matplotlib.pylab");
    vexo::bind::LiteralTexts literal;
    vexo::bind::checked_figure(plt, figsize);
    py::object fidx = self.attr("fidx");
    // The stored test set may be a frame or lists: columns are taken by position.
    py::object x = vexo::bind::as_numbers(self.attr("x"));
    py::object p = fidx[py::int_(0)];
    py::object column = x[py::make_tuple(py::slice(), p)];
    py::object bins1d = self.attr("bins1d");
    py::object name = self.attr("feature_names")[p];

    if (py::len(fidx) == 1) {
        // Indexing with a one-element list keeps the column two-dimensional (n rows by 1), which
        // hist takes as one data set. The plain index used for `column` gives a flat array
        // instead.
        py::list pos;
        pos.append(p);
        py::tuple drawn = plt.attr("hist")(x[py::make_tuple(py::slice(), pos)], "bins"_a = bins1d,
                                           "color"_a = "blue", "edgecolor"_a = "black");
        // hist returns counts, edges and patches in that order; the patches are the bars, one per
        // bin.
        py::object patches = drawn[2];
        const py::ssize_t n_bars = py::len(patches);
        // The outer edges are compared as the data's own minimum and maximum, which is what the
        // search clipped the region bounds to (missing values left out, as the search does).
        py::object inner = np.attr("asarray")(bins1d)[py::slice(1, -1, 1)];
        // With bins1d [0, 1, 2, 3] and data from 0.2 to 2.7 the edges become [0.2, 1, 2, 2.7]. A
        // region from 1 to 2.7 then gives positions 1 and 3, and bars 1 and 2 turn red.
        py::object edges = np.attr("hstack")(
            py::make_tuple(np.attr("nanmin")(column), inner, np.attr("nanmax")(column)));
        auto first_equal = [&](py::handle bound) {
            // The match is exact, without tolerance, so a bound has to be one of these edges; if
            // none is equal, taking the first match raises an IndexError.
            py::tuple where = np.attr("where")(np.attr("equal")(edges, bound));
            return where[0][py::int_(0)].cast<py::ssize_t>();
        };
        for (py::handle item : stats) {
            const py::ssize_t loc1 = first_equal(item["lb1"]);
            py::ssize_t loc2 = first_equal(item["ub1"]);
            // A feature with one distinct value has both outer edges at that value: the region
            // holds the single bar.
            if (loc2 <= loc1) loc2 = loc1 + 1;
            for (py::ssize_t i = loc1; i < loc2 && i < n_bars; ++i) {
                patches[py::int_(i)].attr("set_facecolor")("red");
            }
        }
        plt.attr("ylabel")("Counts");
        plt.attr("xlabel")(name);
        plt.attr("title")(lib("operator").attr("add")(self.attr("mode"), " Regions"),
                          "fontsize"_a = 15);
    } else {
        py::object bin_stats = self.attr("bin_stats");
        py::list edge_list(np.attr("asarray")(bins1d).attr("tolist")());
        const py::ssize_t n_bins = static_cast<py::ssize_t>(edge_list.size()) - 1;
        // The bars are painted by hand at the height of each bin's support, so the red parts below
        // can be scaled against the same number.
        for (py::ssize_t i = 0; i < n_bins; ++i) {
            py::object support = bin_stats[py::int_(i)]["support"];
            plt.attr("fill_between")(pair(edge_list[i], edge_list[i + 1]),
                                     pair(py::int_(0), py::int_(0)), pair(support, support),
                                     "color"_a = "blue", "edgecolor"_a = "black");
        }
        py::object inner = np.attr("asarray")(bins1d)[py::slice(1, -1, 1)];
        py::object cmin = np.attr("nanmin")(column);
        py::object cmax = np.attr("nanmax")(column);
        py::object truediv = lib("operator").attr("truediv");
        py::object mul = lib("operator").attr("mul");
        for (py::handle item : stats) {
            py::object lb1 = item["lb1"];
            py::object ub1 = item["ub1"];
            // The midpoint lies inside the bin even where the bounds were clipped to the data.
            // With inner edges [1, 2], a region from 1 to 2 has midpoint 1.5, and digitize returns
            // 1, the second entry of bin_stats. Values below the first inner edge return 0.
            py::object mid = truediv(lib("operator").attr("add")(lb1, ub1), 2);
            py::object bin_idx = np.attr("digitize")(mid, "bins"_a = inner, "right"_a = false);
            py::object support = bin_stats[bin_idx]["support"];
            // The second feature's bounds are used as percentages of the bar's height: with
            // support 200, lb2q 25 and ub2q 75, red runs from 50 to 150.
            py::object low = truediv(mul(item["lb2q"], support), 100);
            py::object up = truediv(mul(item["ub2q"], support), 100);
            // A bound at the data's minimum or maximum is moved out to the outer bin edge, so the
            // red area is as wide as the blue bar. With data starting at 0.2 in a bin starting at
            // 0, red starts at 0.
            py::object lb = lb1.equal(cmin) ? py::object(edge_list[0]) : lb1;
            py::object ub = ub1.equal(cmax) ? py::object(edge_list[n_bins]) : ub1;
            plt.attr("fill_between")(pair(lb, ub), pair(low, low),
                                     pair(up, up), "color"_a = "red");
        }
        plt.attr("xlabel")(name);
        plt.attr("title")(lib("operator").attr("add")(self.attr("mode"), " Regions"),
                          "fontsize"_a = 15);
    }
    plt.attr("tight_layout")();
    plt.attr("show")();
    return py::none();
}

}  // namespace

// The method takes the same arguments as global_visualize, but only figsize reaches the chart.
void define_histogram_detector_chart(py::module_& m) {
    vexo::bind::add_method(
        m.attr("HistogramDetector"), "global_visualize_deprecated",
        [](py::object self, py::object figsize, py::object, py::object) {
            return global_visualize_deprecated(self, figsize);
        },
        py::arg("figsize") = py::make_tuple(6, 5), py::arg("grid") = 1000,
        py::arg("plot_response") = false, docs::overfit_charts_global_visualize_deprecated);
}

}  // namespace vexo::biasgap
