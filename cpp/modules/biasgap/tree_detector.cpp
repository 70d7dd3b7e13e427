#include "biasgap.hpp"
#include "detector_ops.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/core/slicing.hpp"
#include "vexo/diag/shared.hpp"
#include "vexo/diag/tree_walk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vexo::biasgap {

using vexo::bind::lib;

namespace {

// One slicing column of both data sets, with the test column's range.
struct SlicingColumn {
    std::vector<double> train, test;
    double test_top;        // largest non-missing test value: an upper bound there is closed
    py::object low, high;   // smallest and largest non-missing test values (region clipping)
    bool levels = false;    // holds level ranks (the level views' `_level_columns`)
};

SlicingColumn slicing_column(py::handle train_x, py::handle test_x, py::handle col) {
    auto np = lib("numpy");
    const auto c = col.cast<py::ssize_t>();
    SlicingColumn s;
    s.train = vexo::diag::column_f64(train_x, c, "train_x");
    s.test = vexo::diag::column_f64(test_x, c, "test_x");
    s.test_top = vexo::core::nan_max(s.test.data(), static_cast<std::ptrdiff_t>(s.test.size()));
    py::array values = vexo::bind::to_numpy(std::vector<double>(s.test));
    s.low = np.attr("nanmin")(values);
    s.high = np.attr("nanmax")(values);
    return s;
}

void tree_fit(py::object self, py::object train_x, py::object train_y, py::object test_x,
              py::object test_y, py::object fnames) {
    auto np = lib("numpy");
    auto builtins = lib("builtins");
    auto scores = fit_common(self, train_x, train_y, test_x, test_y, fnames);
    py::list fidx = py::list(self.attr("fidx"));
    vexo::diag::check_slicing_count(self.attr("feature_names"), fidx);
    const py::ssize_t n = py::len(fidx);
    py::object x = np.attr("asarray")(test_x);
    py::object tree = self.attr("tree_estimator");
    py::object slicing = x[py::make_tuple(py::slice(py::none(), py::none(), py::none()), fidx)];
    vexo::diag::check_float32_range(self.attr("feature_names"), fidx, slicing, "test_x");
    vexo::diag::fit_tree_on_unit_scores(tree, slicing, self.attr("score_diff"));
    self.attr("detected_region") = py::list();
    self.attr("rule_list") = py::list(self.attr("_dfs")(tree.attr("tree_"), 0, py::dict()));
    py::list rule_list = self.attr("rule_list");

    std::vector<SlicingColumn> cols;
    for (py::handle c : fidx) cols.push_back(slicing_column(train_x, test_x, c));
    for (py::ssize_t j = 0; j < n; ++j) cols[j].levels = vexo::diag::level_column(self, j);
    const auto n_train = static_cast<std::ptrdiff_t>(cols[0].train.size());
    const auto n_test = static_cast<std::ptrdiff_t>(cols[0].test.size());
    ScoreView train_s(scores.second), test_s(scores.first);
    py::object sign = self.attr("_sign"), threshold = self.attr("threshold");
    py::object score_name = self.attr("score_name");
    // Every score of both sets the same and a derived threshold: no leaf is judged.
    const bool judged = vexo::diag::judges_slices(self, {scores.first, scores.second});
    const char* keys[2] = {"f0", "f1"};
    py::list detected;
    for (py::handle rule : rule_list) {
        py::object split = rule[py::str("splits")];
        // Rows of the leaf: lb <= v < ub on every feature split on along its path, the upper
        // bound closed at the largest test value; the tree's own routing is not used.
        struct Side {
            const SlicingColumn* col;
            double lb, ub;
            bool closed;
        };
        std::vector<Side> sides;
        for (py::ssize_t j = 0; j < n; ++j) {
            const bool bounded = split.contains(py::str(keys[j]));
            if (!bounded && !cols[j].levels) continue;
            double lb = -std::numeric_limits<double>::infinity(), ub = -lb;
            if (bounded) {
                py::object b = split[py::str(keys[j])];
                lb = to_double(b[py::str("lb")]);
                ub = to_double(b[py::str("ub")]);
            }
            bool closed = ub == cols[j].test_top;
            const double low = to_double(cols[j].low), top = cols[j].test_top;
            if (cols[j].levels && std::isfinite(low) && std::isfinite(top)) {
                // A level column ranks the test rows' levels from 0 up and a level without test
                // rows below them: the open sides of the outer leaves stop at the test rows'
                // levels, so such a level's training rows weigh in no leaf's gap.
                lb = std::max(lb, low);
                if (ub >= top) {
                    ub = top;
                    closed = true;
                }
            }
            sides.push_back({&cols[j], lb, ub, closed});
        }
        auto select = [&sides](bool train, std::ptrdiff_t rows) {
            auto values = [train](const Side& s) {
                return train ? s.col->train.data() : s.col->test.data();
            };
            if (sides.empty()) {
                RowList all(static_cast<std::size_t>(rows));
                for (std::ptrdiff_t i = 0; i < rows; ++i) all[static_cast<std::size_t>(i)] = i;
                return all;
            }
            const Side& a = sides[0];
            if (sides.size() == 1) {
                return vexo::core::select_rows(values(a), rows, a.lb, a.ub, a.closed);
            }
            const Side& b = sides[1];
            return vexo::core::select_rows_both(values(a), values(b), rows, a.lb, a.ub, a.closed,
                                                b.lb, b.ub, b.closed);
        };
        RowList train_rows, test_rows;
        {
            py::gil_scoped_release release;
            train_rows = select(true, n_train);
            test_rows = select(false, n_test);
        }
        py::object gap = slice_gap(train_s, train_rows, test_s, test_rows);
        rule[py::str("values")] = gap;
        if (!judged || !gap_passes(sign, threshold, gap)) continue;
        // The leaf's count includes test rows it took in for a missing value, which lie outside
        // its bounds: rows lost that way may not take the region under min_support.
        const auto inside = py::int_(static_cast<py::ssize_t>(test_rows.size()));
        if (inside < py::object(self.attr("min_support")) &&
            inside < py::object(rule[py::str("counts")])) {
            continue;
        }

        // The leaf's bounds clipped to the test data's range; open sides stop at its ends.
        py::dict region;
        auto clipped = [&](py::ssize_t j, const char* side) -> py::object {
            const bool lower = side[0] == 'l';
            py::object edge = lower ? cols[j].low : cols[j].high;
            if (!split.contains(py::str(keys[j]))) return edge;
            py::object b = split[py::str(keys[j])][py::str(side)];
            return builtins.attr(lower ? "max" : "min")(b, edge);
        };
        if (n == 1) {
            region["lb1"] = clipped(0, "lb");
            region["ub1"] = clipped(0, "ub");
        } else {
            region["lb1"] = clipped(0, "lb");
            region["lb2"] = clipped(1, "lb");
            region["ub1"] = clipped(0, "ub");
            region["ub2"] = clipped(1, "ub");
        }
        region[score_name] = rule[py::str("values")];
        region[py::str("Support")] = rule[py::str("counts")];
        detected.append(region);
    }
    // The region passing by the widest margin first; equal keys keep the leaf order.
    py::object key = py::cpp_function([sign, score_name](py::object region) {
        return py::object(sign * region[score_name]);
    });
    self.attr("detected_region") = builtins.attr("sorted")(detected, "key"_a = key);
}

}  // namespace

void register_tree_detector(py::module_& m) {
    py::class_<TreeDetector, BaseDetector> cls(
        m, "TreeDetector", py::dynamic_attr(),
        "\n    Tree based overfit and underfit detector for analyzing 1D or 2D features.\n\n"
        "    The tree is fitted on each slicing feature of the test rows multiplied by a power of\n"
        "    two that brings it to a common size, so that its regions do not depend on the feature's\n"
        "    units; its thresholds are then divided by the same power, exactly, so `tree_estimator`\n"
        "    predicts on the slicing columns as they are, in `fidx` order (it reads them as 32-bit\n"
        "    floats: values below about 1e-38 only coarsely).\n    ");
    cls.def(
            "__init__",
            [](py::detail::value_and_holder& v_h, py::object estimator, py::object feature_names,
               py::object mode, py::object threshold_ratio, py::object threshold,
               py::object n_neighbors, py::object max_depth, py::object min_support,
               py::object n_bins, py::object score_config) {
                py::handle self = vexo::bind::construct<TreeDetector>(v_h);
                init_base_detector(self, estimator, feature_names, mode, threshold_ratio,
                                   threshold, n_neighbors, min_support, n_bins, score_config);
                self.attr("max_depth") = max_depth;
                self.attr("tree_estimator") = bg("DecisionTreeRegressor")(
                    "max_depth"_a = max_depth, "min_samples_leaf"_a = min_support);
            },
            vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
            py::arg("mode") = "Overfit", py::arg("threshold_ratio") = 1.3,
            py::arg("threshold") = py::none(), py::arg("n_neighbors") = 1,
            py::arg("max_depth") = 3, py::arg("min_support") = 30, py::arg("n_bins") = 10,
            py::arg("score_config") = py::none());
    vexo::diag::def_tree_leaf_walk(cls, "_dfs", true)
        .def("_fit", &tree_fit, py::arg("train_x"), py::arg("train_y"), py::arg("test_x"),
             py::arg("test_y"), py::arg("fnames"));
}

}  // namespace vexo::biasgap
