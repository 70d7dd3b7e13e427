#include "ensemble_steps.hpp"
#include "docs.hpp"
#include "frailscan.hpp"
#include "tree_common.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/errors.hpp"
#include "vexo/bind/estimators.hpp"
#include "vexo/core/grid_cells.hpp"
#include "vexo/core/regions.hpp"
#include "vexo/core/threads.hpp"
#include "vexo/diag/tree_walk.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexo::frailscan {

namespace {

using vexo::bind::lib;

constexpr const char* kEnsembleDoc = R"(Ensemble tree based slicing for analyzing 1D or 2D features.

Boosted trees of depth 2 are fitted to the model's per-sample scores over the slicing features
(the ranks of their distinct values, so that every split is exact and the same in any unit);
their leaf rules, with bounds put back on the data's values, become main-effect and interaction
tables, the slicing range is cut into grid cells along all their split points (a feature the
booster splits only together with the other is cut too), and the cells whose mean score is at
the threshold or on its worse side, with at least `min_support` rows, are the weak regions.
Each region holds exactly the rows of its cell.

Example
-------
>>> slicer = EnsembleTreeSlicing(estimator)
>>> slicer.fit(train_x, train_y, test_x, test_y, fnames=["X0", "X1"])
>>> slicer.global_visualize()
>>> slicer.local_visualize(region_id=0)
)";

py::object make_booster(py::handle self, bool classifier) {
    if (classifier) {
        return tree::module_name("XGBClassifier")(
            "n_estimators"_a = self.attr("n_estimators"), "max_depth"_a = 2,
            "eval_metric"_a = "logloss", "random_state"_a = self.attr("random_state"));
    }
    return tree::module_name("XGBRegressor")("n_estimators"_a = self.attr("n_estimators"),
                                          "max_depth"_a = 2,
                                          "random_state"_a = self.attr("random_state"));
}

// The booster of the wanted kind: the constructor's one when it is of that kind.
py::object surrogate_booster(py::handle self, bool classifier) {
    py::object kind = tree::module_name(classifier ? "XGBClassifier" : "XGBRegressor");
    if (!py::hasattr(self, "tree_estimator") ||
        !py::isinstance(self.attr("tree_estimator"), kind)) {
        self.attr("tree_estimator") = make_booster(self, classifier);
    }
    return self.attr("tree_estimator");
}

// The cell of the whole slicing range: every row holding all the slicing values, their mean
// score.
py::dict whole_range_cell(py::handle scores, const vexo::bind::F64Array& m) {
    const double inf = std::numeric_limits<double>::infinity();
    const py::ssize_t n = m.shape(0), k = m.shape(1);
    py::dict splits;
    for (py::ssize_t j = 0; j < k; ++j) {
        py::dict bounds;
        bounds["lb"] = py::float_(-inf);
        bounds["ub"] = py::float_(inf);
        splits[py::str(j == 0 ? "f0" : "f1")] = bounds;
    }
    std::vector<std::int64_t> held;
    for (py::ssize_t i = 0; i < n; ++i) {
        bool all = true;
        for (py::ssize_t j = 0; j < k; ++j) all = all && !std::isnan(m.data()[i * k + j]);
        if (all) held.push_back(i);
    }
    const std::size_t count = held.size();
    py::object values = lib("numpy").attr("ravel")(scores)[vexo::bind::to_numpy(std::move(held))];
    py::dict rule;
    rule["splits"] = splits;
    rule["values"] = py::float_(count ? values.attr("mean")().cast<double>()
                                      : std::numeric_limits<double>::quiet_NaN());
    rule["counts"] = py::int_(count);
    return rule;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The slicing columns as the booster is given them: each value's dense rank among the column's
// distinct values. Ranks below 2^24 are exact 32-bit floats, so the booster's comparisons in
// 32 bits decide every row's leaf exactly, and the ranks of c * x are those of x.
struct RankedColumns {
    std::vector<core::DenseRanks> columns;
    py::array matrix;  // (n, k) float64 ranks
};

RankedColumns rank_columns(const vexo::bind::F64Array& m) {
    const py::ssize_t n = m.shape(0), k = m.shape(1);
    RankedColumns out;
    out.columns.resize(static_cast<std::size_t>(k));
    std::vector<double> flat(static_cast<std::size_t>(n * k));
    {
        py::gil_scoped_release release;
        // One column per thread: each sort is the bulk of the work.
        const int threads = n >= 100000 ? core::thread_count(k, 1) : 1;
        core::parallel_for(k, threads, [&](std::ptrdiff_t lo, std::ptrdiff_t hi) {
            for (std::ptrdiff_t j = lo; j < hi; ++j) {
                auto& c = out.columns[static_cast<std::size_t>(j)];
                c = core::dense_ranks(m.data() + j, n, k);
                for (py::ssize_t i = 0; i < n; ++i) flat[static_cast<std::size_t>(i * k + j)] = c.ranks[i];
            }
        });
    }
    out.matrix = vexo::bind::to_numpy(std::move(flat), {n, k});
    return out;
}

std::size_t column_of(const std::string& name, std::size_t k) {
    std::size_t used = 0;
    long long j = -1;
    try {
        j = std::stoll(name.substr(1), &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (name.size() < 2 || name[0] != 'f' || used + 1 != name.size() || j < 0 ||
        static_cast<std::size_t>(j) >= k) {
        vexo::bind::raise_value_error("unexpected feature name in the booster rules: " + name);
    }
    return static_cast<std::size_t>(j);
}

// Puts the leaf rules' bounds, split points between ranks, back on the data: a bound becomes the
// smallest value whose rank the booster sends to its upper side (+inf when there is none), so
// lb <= x < ub holds exactly the rows of the scored data that reach the leaf. `values` holds the
// distinct values of each column the booster was fitted on, ascending.
void rules_to_data(const py::list& rules, const std::vector<std::vector<double>>& values) {
    for (py::handle rule : rules) {
        for (auto item : py::reinterpret_borrow<py::dict>(rule["splits"])) {
            const auto& c = values[column_of(py::str(item.first).cast<std::string>(), values.size())];
            const auto n_ranks = static_cast<std::int64_t>(c.size());
            py::dict bounds = py::reinterpret_borrow<py::dict>(item.second);
            for (const char* key : {"lb", "ub"}) {
                const double v = bounds[key].cast<double>();
                if (std::isinf(v) || std::isnan(v)) continue;
                const std::int64_t m = core::ranks_below_single(n_ranks, v);
                bounds[key] = py::float_(m < n_ranks ? c[static_cast<std::size_t>(m)] : kInf);
            }
        }
    }
}

// What the booster was fitted on, for extract_rules: the booster itself, the distinct values of
// each slicing column, whose ranks it learned on, and the power of two its targets were divided
// by (vexo::diag::unit_scores).
constexpr const char* kBoosterValues = "_booster_values";

double bound_of(const py::dict& splits, const char* feature, const char* key, double open) {
    if (!splits.contains(feature)) return open;
    return splits[feature][key].cast<double>();
}

// The region table reads an upper bound as exclusive except where it equals `top`, the largest
// value it is compared with, which it takes in. A cell that stops exactly at `top` is given the
// cut halfway to the value below it instead, so the rows at `top` (another cell's) stay out.
double cut_below(double top, const core::DenseRanks& c) {
    const auto it = std::lower_bound(c.values.begin(), c.values.end(), top);
    if (it == c.values.begin()) return top;  // nothing below: the cell holds no row
    const double below = *(it - 1);
    const double cut = below + (top - below) / 2;
    return below < cut && cut < top ? cut : top;
}

// A cell's upper bound as the region prints it: clipped to the column's largest value `max`
// when the cell reaches past it (it then holds the rows at `max`), cut below `top` when it stops
// exactly there.
double region_upper(double ub, double max, double top, const core::DenseRanks& c) {
    if (!(ub <= max)) return max;
    return ub == top ? cut_below(top, c) : ub;
}

double region_lower(double lb, double min) { return lb >= min ? lb : min; }

// The weak cells of `rule_list` as regions, in rule order: _sign * values <= _sign * threshold
// and counts >= min_support. Each region holds exactly its cell's rows of the scored data under
// the region table's row rule, so it is as weak as its cell on them.
py::list weak_cells(py::handle self, const py::list& rule_list, const vexo::bind::F64Array& m,
                    const RankedColumns& ranked) {
    const double sign = self.attr("_sign").cast<double>();
    const double threshold = self.attr("threshold").cast<double>();
    const double support = self.attr("min_support").cast<double>();
    const py::ssize_t n = m.shape(0), k = m.shape(1);
    const bool two = k >= 2;
    const auto& c0 = ranked.columns[0];
    auto lowest = [](const core::DenseRanks& c) { return c.values.empty() ? kNaN : c.values.front(); };
    auto highest = [](const core::DenseRanks& c) { return c.values.empty() ? kNaN : c.values.back(); };
    const core::ColumnView x0{m.data(), n, k};
    const core::ColumnView x1{two ? m.data() + 1 : m.data(), n, k};
    std::map<std::pair<double, double>, double> strip_tops;  // by first-feature interval

    py::list regions;
    for (py::handle rule : rule_list) {
        // NaN (a cell without rows) is never weak: every comparison with it is false.
        if (!(sign * rule["values"].cast<double>() <= sign * threshold)) continue;
        if (!(support <= rule["counts"].cast<double>())) continue;
        const py::dict splits = py::reinterpret_borrow<py::dict>(rule["splits"]);
        const double max0 = highest(c0);
        const double lb1 = region_lower(bound_of(splits, "f0", "lb", -kInf), lowest(c0));
        const double ub1 = region_upper(bound_of(splits, "f0", "ub", kInf), max0, max0, c0);
        py::dict region;
        if (!two) {
            region["lb1"] = py::float_(lb1);
            region["ub1"] = py::float_(ub1);
        } else {
            const auto& c1 = ranked.columns[1];
            // The second upper bound is taken in at the largest second value of the rows in
            // the first-feature interval.
            auto at = strip_tops.find({lb1, ub1});
            if (at == strip_tops.end()) {
                const core::Interval in0{lb1, ub1, ub1 == max0};
                at = strip_tops.emplace(std::make_pair(lb1, ub1), core::nan_max_within(x1, x0, in0)).first;
            }
            const double lb2 = region_lower(bound_of(splits, "f1", "lb", -kInf), lowest(c1));
            const double ub2 = region_upper(bound_of(splits, "f1", "ub", kInf), highest(c1), at->second, c1);
            region["lb1"] = py::float_(lb1);
            region["lb2"] = py::float_(lb2);
            region["ub1"] = py::float_(ub1);
            region["ub2"] = py::float_(ub2);
        }
        regions.append(region);
    }
    return regions;
}

void ensemble_fit(py::object self, py::object x, py::object y, py::object scores,
                  py::object fnames) {
    tree::store_scored_set(self, x, y, scores);
    py::list fidx = slicing_positions(self.attr("feature_names"), fnames);
    self.attr("fidx") = fidx;
    py::list weak_region;
    self.attr("weak_region") = weak_region;
    vexo::diag::check_slicing_count(self.attr("feature_names"), fidx);
    const py::ssize_t k = py::len(fidx);
    const auto matrix = vexo::bind::F64Array::ensure(tree::slicing_matrix(x, fidx, static_cast<int>(k)));
    vexo::diag::check_float32_range(self.attr("feature_names"), fidx, matrix, "the scored data");
    const RankedColumns ranked = rank_columns(matrix);
    py::list distinct;
    for (const auto& c : ranked.columns) distinct.append(vexo::bind::to_numpy(std::vector<double>(c.values)));

    const bool classifier = tree::classifier_surrogate(self, scores);
    py::object booster = surrogate_booster(self, classifier);
    // A regression booster learns the scores at unit size (vexo::diag::unit_scores); its leaf
    // values are put back in the scores' units before they become effects.
    vexo::diag::UnitScores unit;
    if (!classifier) unit = vexo::diag::unit_scores(scores);
    self.attr(kBoosterValues) = py::make_tuple(booster, distinct, unit.scale);
    booster.attr("fit")(ranked.matrix, classifier ? py::object(scores) : py::object(unit.values));
    self.attr("extract_rules")();
    const py::list all_rules = self.attr("all_rules");
    py::list rule_list;
    if (py::len(all_rules) == 0) {
        // No split found: the whole slicing range is one cell, judged like any other (a tree
        // of a single leaf is judged the same way).
        rule_list.append(whole_range_cell(scores, matrix));
    } else {
        self.attr("transform_rules_to_effects")();
        rule_list = py::list(self.attr("combine_rules")());
    }
    self.attr("rule_list") = rule_list;
    if (!vexo::diag::judges_slices(self, {scores})) return;
    for (py::handle region : weak_cells(self, rule_list, matrix, ranked)) {
        weak_region.append(region);
    }
}

}  // namespace

namespace ensemble {

void extract_rules(py::object self) {
    self.attr("right_inclusive") = false;
    self.attr("split_calibration") = true;
    py::object table = self.attr("tree_estimator").attr("get_booster")().attr("trees_to_dataframe")();

    auto column = [&](const char* name) { return py::list(table[name].attr("tolist")()); };
    const py::list trees = column("Tree"), nodes = column("Node"), ids = column("ID"),
                   features = column("Feature"), splits = column("Split"), yes = column("Yes"),
                   no = column("No"), gains = column("Gain");
    const std::size_t n = trees.size();

    std::unordered_map<std::string, std::int64_t> position;
    for (std::size_t r = 0; r < n; ++r) {
        position.emplace(py::str(ids[r]).cast<std::string>(), static_cast<std::int64_t>(r));
    }
    auto locate = [&](const std::string& id) {
        auto it = position.find(id);
        if (it == position.end()) vexo::bind::raise_key_error(id);
        return it->second;
    };

    // Per row: feature number, split value and child offsets from the tree's root row.
    std::vector<std::int64_t> tree_of(n), feature(n), left(n), right(n);
    std::vector<double> threshold(n), value(n);
    for (std::size_t r = 0; r < n; ++r) {
        tree_of[r] = trees[r].cast<std::int64_t>();
        value[r] = gains[r].cast<double>();
        if (!py::isinstance<py::str>(yes[r])) {
            feature[r] = left[r] = right[r] = core::kLeafFeature;
            threshold[r] = static_cast<double>(core::kLeafFeature);
            continue;
        }
        const std::string name = features[r].cast<std::string>();
        try {
            std::size_t used = 0;
            feature[r] = std::stoll(name.substr(1), &used);
            if (used + 1 != name.size()) throw std::invalid_argument(name);
        } catch (const std::exception&) {
            vexo::bind::raise_value_error("unexpected feature name in the tree table: " + name);
        }
        threshold[r] = splits[r].cast<double>();
        const std::int64_t root = locate(std::to_string(tree_of[r]) + "-0");
        left[r] = locate(yes[r].cast<std::string>()) - root;
        right[r] = locate(no[r].cast<std::string>()) - root;
    }

    // Trees with at least one split, in order of first appearance.
    std::vector<std::int64_t> kept;
    for (std::size_t r = 0; r < n; ++r) {
        if (features[r].cast<std::string>() == "Leaf" && nodes[r].cast<std::int64_t>() != 0 &&
            std::find(kept.begin(), kept.end(), tree_of[r]) == kept.end()) {
            kept.push_back(tree_of[r]);
        }
    }

    py::list all_rules;
    for (std::int64_t t : kept) {
        std::vector<std::int64_t> f, cl, cr;
        std::vector<double> th, val;
        for (std::size_t r = 0; r < n; ++r) {
            if (tree_of[r] != t) continue;
            f.push_back(feature[r]);
            cl.push_back(left[r]);
            cr.push_back(right[r]);
            th.push_back(threshold[r]);
            val.push_back(value[r]);
        }
        const core::TreeArrays arrays{static_cast<std::ptrdiff_t>(f.size()), f.data(), th.data(),
                                      cl.data(), cr.data()};
        for (const auto& leaf : diag::leaves_of(arrays, 0)) {
            py::dict rule;
            rule["splits"] = diag::leaf_splits_dict(leaf);
            rule["values"] = py::float_(val[leaf.node]);
            all_rules.append(std::move(rule));
        }
    }
    // A booster this slicer fitted learned on ranks and on the scores at unit size: its bounds
    // are put back on the data values, each routing the rows as the booster did (a cast to 32
    // bits would move them), and its leaf values in the scores' units.
    py::object fitted_on = py::getattr(self, kBoosterValues, py::none());
    if (!fitted_on.is_none() && py::object(fitted_on[py::int_(0)]).is(self.attr("tree_estimator"))) {
        std::vector<std::vector<double>> values;
        for (py::handle column : fitted_on[py::int_(1)]) {
            auto a = vexo::bind::as_f64_flat(column, "distinct values");
            values.emplace_back(a.data(), a.data() + a.shape(0));
        }
        rules_to_data(all_rules, values);
        self.attr("split_calibration") = false;
        const double scale = fitted_on[py::int_(2)].cast<double>();
        if (scale != 1.0) {
            for (py::handle rule : all_rules) {
                rule["values"] = py::float_(rule["values"].cast<double>() * scale);
            }
        }
    }
    self.attr("all_rules") = all_rules;
}

}  // namespace ensemble

void register_ensemble_tree_slicing(py::module_& m) {
    py::class_<EnsembleTreeSlicing, BaseSlicing> cls(m, "EnsembleTreeSlicing", kEnsembleDoc,
                                                     py::dynamic_attr());
    cls.def(
           "__init__",
           [](py::detail::value_and_holder& v_h, py::object estimator, py::object feature_names,
              py::object threshold_ratio, py::object threshold, py::object n_estimators,
              py::object min_support, py::object n_bins, py::object score_config,
              py::object random_state) {
               py::handle self = vexo::bind::construct<EnsembleTreeSlicing>(v_h);
               init_base_slicing(self, estimator, feature_names, threshold_ratio, threshold,
                                 min_support, n_bins, score_config);
               self.attr("n_estimators") = n_estimators;
               self.attr("random_state") = random_state;
               py::object sk = lib("sklearn.base");
               if (vexo::bind::is_regressor(sk.attr("is_regressor"), estimator)) {
                   self.attr("tree_estimator") = make_booster(self, false);
               } else if (vexo::bind::is_classifier(sk.attr("is_classifier"), estimator)) {
                   self.attr("tree_estimator") = make_booster(self, true);
               }
           },
           vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
           py::arg("threshold_ratio") = 1.3, py::arg("threshold") = py::none(),
           py::arg("n_estimators") = 30, py::arg("min_support") = 30, py::arg("n_bins") = 10,
           py::arg("score_config") = py::none(), py::arg("random_state") = 0)
        .def(
            "predict_func_table",
            [](py::object, py::object inputs, py::object fidx, py::object split_unique_list,
               py::object value_table, py::object right_inclusive) {
                return ensemble::predict_func_table(inputs, fidx, split_unique_list, value_table,
                                                    right_inclusive);
            },
            py::arg("inputs"), py::arg("fidx"), py::arg("split_unique_list"),
            py::arg("value_table"), py::arg("right_inclusive") = false,
            docs::ensemble_tree_slicing_predict_func_table)
        .def("get_predict_func", &ensemble::get_predict_func, py::arg("item"),
             py::arg("right_inclusive") = false, docs::ensemble_tree_slicing_get_predict_func);
    vexo::diag::def_tree_leaf_walk(cls, "dfs", false, docs::ensemble_tree_slicing_dfs)
        .def("extract_rules", &ensemble::extract_rules, docs::ensemble_tree_slicing_extract_rules)
        .def("transform_rules_to_effects", &ensemble::transform_rules_to_effects,
            docs::ensemble_tree_slicing_transform_rules_to_effects)
        .def("combine_rules", &ensemble::combine_rules, docs::ensemble_tree_slicing_combine_rules)
        .def("_fit", &ensemble_fit, py::arg("x"), py::arg("y"), py::arg("scores"),
             py::arg("fnames"));
    ensemble::register_effect_lookup(cls);
}

}  // namespace vexo::frailscan
