// EnsembleTreeSlicing's effects: booster leaf rules grouped into main-effect and interaction
// tables, their lookup, and the grid cells cut along their split points.
#include "ensemble_steps.hpp"
#include "tree_common.hpp"

#include "vexo/bind/arrays.hpp"
#include "vexo/bind/errors.hpp"
#include "vexo/core/grid_cells.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace vexo::frailscan::ensemble {

namespace {

using vexo::bind::lib;

constexpr double kInf = std::numeric_limits<double>::infinity();

// numpy's float64 -> float32 rounding, overflow included (beyond the last rounding midpoint a
// finite value becomes infinite).
double to_single(double v) {
    // Values beyond the float range are settled by hand, because C++ does not define the cast for
    // them. 3.4028235e38 lies below the midpoint and becomes FLT_MAX, 3.5e38 becomes infinity, and
    // the sign is kept. NaN and infinities take the plain cast.
    if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX)) {
        const double midpoint = 3.4028235677973366e38;
        const double mag = std::fabs(v) < midpoint ? static_cast<double>(FLT_MAX) : kInf;
        return std::copysign(mag, v);
    }
    return static_cast<double>(static_cast<float>(v));
}

// Ascending distinct values (np.unique order).
std::vector<double> sorted_unique(std::vector<double> v) {
    // std::unique drops only adjacent repeats, so the sort must come first. The input may not hold
    // NaN, which has no place in the sort order; callers reject it beforehand.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Gives the exact index only when v is itself one of the ascending edges, as it is for rule
// bounds. In -inf, 2, 5, +inf the value 5 is at 2.
std::int64_t position_in(const std::vector<double>& edges, double v) {
    return std::lower_bound(edges.begin(), edges.end(), v) - edges.begin();
}

// One axis of an effect's grid. Entry m of cells belongs to the m-th rule of the group, and cell i
// spans split[i] to split[i + 1], so a rule from 2 to +inf on -inf, 2, 5, +inf covers cells [1,
// 3).
struct EffectFeature {
    std::vector<double> split;                    // -inf, inner points..., +inf
    std::vector<std::pair<std::int64_t, std::int64_t>> cells;  // per rule: [lb pos, ub pos)
};

}  // namespace

// Groups the rules by the set of features they split on, lays a grid along all split points of
// each group, and adds each rule's leaf value to every cell it covers. The table then holds, for
// each cell, the summed output of that group's trees.
void transform_rules_to_effects(py::object self) {
    py::dict main_effect, interaction;
    // The attributes refer to these same dicts, so records added further down appear on self
    // without another assignment.
    self.attr("main_effect") = main_effect;
    self.attr("interaction") = interaction;
    const py::list all_rules = self.attr("all_rules");
    const bool calibrate = py::bool_(self.attr("split_calibration"));
    py::object right_inclusive = self.attr("right_inclusive");

    // Each rule's features in ascending text order, padded with "none" to the largest order.
    std::vector<std::vector<std::string>> keys;
    std::size_t order = 0;
    for (py::handle rule : all_rules) {
        std::vector<std::string> names;
        for (auto item : py::reinterpret_borrow<py::dict>(rule["splits"])) {
            names.push_back(py::str(item.first).cast<std::string>());
        }
        // Sorting gives a rule that splits on f1 then f0 the same key as one that splits on f0
        // then f1. The order is textual, so f10 comes before f2.
        std::sort(names.begin(), names.end());
        order = std::max(order, names.size());
        keys.push_back(std::move(names));
    }
    if (keys.empty()) vexo::bind::raise_value_error("no booster rules to group into effects");
    self.attr("max_effect_order") = py::int_(order);
    std::map<std::vector<std::string>, std::vector<std::size_t>> groups;
    for (std::size_t r = 0; r < keys.size(); ++r) {
        // With a largest order of 2, a rule on f0 alone gets the key f0, none and stays apart from
        // f0, f1.
        keys[r].resize(order, "none");
        groups[keys[r]].push_back(r);
    }

    py::object np = lib("numpy");
    for (const auto& [row, members] : groups) {
        std::vector<std::string> names;
        for (const auto& name : row) {
            if (name != "none") names.push_back(name);
        }
        std::string effect;
        for (std::size_t d = 0; d < names.size(); ++d) effect += (d ? " x " : "") + names[d];

        std::vector<EffectFeature> axes(names.size());
        for (std::size_t d = 0; d < names.size(); ++d) {
            // The infinite seeds make the grid cover the whole line even if no rule reaches an
            // end.
            std::vector<double> bounds{kInf, -kInf};
            std::vector<std::pair<double, double>> intervals;
            for (std::size_t r : members) {
                py::object b = all_rules[r]["splits"][py::str(names[d])];
                double lb = b["lb"].cast<double>(), ub = b["ub"].cast<double>();
                if (std::isnan(lb) || std::isnan(ub)) {
                    vexo::bind::raise_value_error("rule bounds of " + names[d] +
                                                  " must be numbers, got NaN");
                }
                // Rounding comes before the bounds are stored in either list, so each interval end
                // is found exactly among the edges. Two bounds that differ only beyond single
                // precision merge into one edge.
                if (calibrate) {
                    lb = to_single(lb);
                    ub = to_single(ub);
                }
                intervals.emplace_back(lb, ub);
                bounds.push_back(lb);
                bounds.push_back(ub);
            }
            axes[d].split = sorted_unique(std::move(bounds));
            // Positions can be taken only now, because a later rule's bound may add an edge in
            // front of an earlier one.
            for (const auto& [lb, ub] : intervals) {
                axes[d].cells.emplace_back(position_in(axes[d].split, lb),
                                           position_in(axes[d].split, ub));
            }
        }

        // Summed leaf values over the effect's grid, row-major.
        std::vector<py::ssize_t> shape;
        std::size_t size = 1;
        for (const auto& a : axes) {
            shape.push_back(static_cast<py::ssize_t>(a.split.size() - 1));
            size *= a.split.size() - 1;
        }
        std::vector<double> table(size, 0.0);
        for (std::size_t m = 0; m < members.size(); ++m) {
            const double v = all_rules[members[m]]["values"].cast<double>();
            std::vector<std::int64_t> at(axes.size());
            bool empty = false;
            for (std::size_t d = 0; d < axes.size(); ++d) {
                at[d] = axes[d].cells[m].first;
                // A rule whose bounds coincide, for example after rounding, covers no cell. The
                // loop below adds before it tests, so without this flag such a rule would be
                // credited to a cell outside its interval.
                empty = empty || axes[d].cells[m].first >= axes[d].cells[m].second;
            }
            // Steps through the covered cells like an odometer, last axis fastest. On a 2 by 3
            // grid, cells [0, 2) and [1, 3) visit the flat positions 1, 2, 4 and 5.
            while (!empty) {
                std::size_t flat = 0;
                for (std::size_t d = 0; d < axes.size(); ++d) flat = flat * shape[d] + at[d];
                table[flat] += v;
                std::size_t d = axes.size();
                while (d-- > 0) {
                    if (++at[d] < axes[d].cells[m].second) break;
                    at[d] = axes[d].cells[m].first;
                }
                // When every axis has rolled over, the final decrement wraps d around to this
                // value, which marks the end of the block.
                if (d == static_cast<std::size_t>(-1)) break;
            }
        }

        py::list fidx, split_unique_list;
        for (std::size_t d = 0; d < names.size(); ++d) {
            // Expects one leading character and then digits: "f12" gives 12, and a name without a
            // number there throws.
            fidx.append(py::int_(std::stoll(names[d].substr(1))));
            split_unique_list.append(vexo::bind::to_numpy(std::vector<double>(axes[d].split)));
        }
        py::dict record;
        record["fidx"] = fidx;
        record["value_table"] = vexo::bind::to_numpy(std::move(table), shape);
        record["split_unique_list"] = split_unique_list;
        // Must follow the three entries above, which get_predict_func reads from the record. The
        // call goes through self, so a Python override takes effect.
        record["predict_func"] = self.attr("get_predict_func")(record, right_inclusive);
        (names.size() == 1 ? main_effect : interaction)[py::str(effect)] = record;
    }
}

// Finds each row's cell on every axis, then picks all table values with one indexing step and
// returns them as a single column.
py::object predict_func_table(py::object inputs, py::object fidx, py::object split_unique_list,
                              py::object value_table, py::object right_inclusive) {
    py::object np = lib("numpy");
    py::list index;
    py::ssize_t i = 0;
    for (py::handle split : split_unique_list) {
        py::object column = inputs[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                                  fidx[py::int_(i)])];
        // Without the outer edges the bin numbers run from 0 to the last cell. For -inf, 2, 5,
        // +inf a value of 3 gives 1; a value of 2 gives 1, or 0 when right_inclusive is set. NaN
        // sorts last in numpy and so falls in the last cell.
        py::object inner = split[py::slice(1, -1, 1)];
        index.append(np.attr("digitize")(column, "bins"_a = inner, "right"_a = right_inclusive));
        ++i;
    }
    py::object cells = value_table[py::tuple(index)];
    return cells.attr("reshape")(-1, 1);
}

namespace {

// The function that get_predict_func hands out. Its captured values live in the instance
// dictionary, where the cycle collector sees them: the slicer holds its records, each record
// holds its function and the function holds the slicer, and the whole cycle is freed together.
struct EffectLookup {};

}  // namespace

// Has to run before the first get_predict_func call, which needs the registered Python type. The
// dynamic attributes give instances their dictionary and garbage collection support.
void register_effect_lookup(py::handle cls) {
    py::class_<EffectLookup>(cls, "_EffectLookup", py::dynamic_attr())
        .def(py::init<>())
        .def(
            "__call__",
            [](py::object self, py::object inputs) {
                py::object slicer = self.attr("slicer");
                // The table method is looked up on the slicer at call time, so an override there
                // is honoured.
                return slicer.attr("predict_func_table")(
                    inputs, self.attr("fidx"), self.attr("split_unique_list"),
                    self.attr("value_table"), self.attr("right_inclusive"));
            },
            py::arg("inputs"));
}

py::object get_predict_func(py::object self, py::object item, py::object right_inclusive) {
    py::object fidx = item["fidx"];
    py::object split_unique_list = item["split_unique_list"];
    py::object value_table = item["value_table"];
    // Built by calling the Python type, so the result is an ordinary instance that accepts the
    // attributes set below. They are references: a change made in place to the record's table
    // shows in later lookups.
    py::object wrapper = py::type::of<EffectLookup>()();
    wrapper.attr("__name__") = "wrapper";
    wrapper.attr("slicer") = self;
    wrapper.attr("fidx") = fidx;
    wrapper.attr("split_unique_list") = split_unique_list;
    wrapper.attr("value_table") = value_table;
    wrapper.attr("right_inclusive") = right_inclusive;
    return wrapper;
}

namespace {

// An effect's split points as cell edges: ascending, from -inf to +inf at the least.
std::vector<double> edge_array(py::handle obj) {
    auto a = vexo::bind::as_f64_flat(obj, "split_unique_list");
    std::vector<double> edges(a.data(), a.data() + a.shape(0));
    if (edges.size() < 2) {
        vexo::bind::raise_value_error(
            "split_unique_list arrays must hold at least the two outer edges, got " +
            vexo::diag::counted(edges.size(), "value"));
    }
    for (std::size_t i = 1; i < edges.size(); ++i) {
        // Equal neighbours pass, while NaN fails the comparison and is rejected with the unsorted
        // arrays.
        if (!(edges[i - 1] <= edges[i])) {
            vexo::bind::raise_value_error("split_unique_list arrays must be ascending");
        }
    }
    return edges;
}

// Edges of one of two features: every split point the booster used on it, whether in
// one-feature trees (its main effect) or inside two-feature trees (the interaction). Leaving out
// either would join cells whose rows the booster tells apart, and a weak corner would be missed
// or diluted into a band.
std::vector<double> pair_edges(const py::dict& main_effect, const py::dict& interaction,
                               const char* name, int axis) {
    // A feature that no tree split on keeps just these two edges and forms a single cell.
    std::vector<double> edges{-kInf, kInf};
    if (main_effect.contains(name)) {
        std::vector<double> own = edge_array(main_effect[name]["split_unique_list"][py::int_(0)]);
        edges.insert(edges.end(), own.begin(), own.end());
    }
    if (interaction.contains("f0 x f1")) {
        // Effect names are joined in sorted order, so axis 0 of this record is f0 and axis 1 is
        // f1. Points 2 from the main effect and 2, 5 from here merge into -inf, 2, 5, +inf.
        std::vector<double> more = edge_array(interaction["f0 x f1"]["split_unique_list"][py::int_(axis)]);
        edges.insert(edges.end(), more.begin(), more.end());
    }
    return sorted_unique(std::move(edges));
}

std::vector<std::int64_t> cells_of(const py::array_t<double>& matrix, int col,
                                   const std::vector<double>& edges, bool right) {
    const py::ssize_t n = matrix.shape(0), k = matrix.shape(1);
    std::vector<std::int64_t> idx(static_cast<std::size_t>(n));
    // Only the inner edges are passed on, as in predict_func_table, so four edges make two split
    // points and cells 0 to 2. That keeps the rules' cells in line with the lookup's.
    const std::ptrdiff_t inner = static_cast<std::ptrdiff_t>(edges.size()) - 2;
    // Starts at the chosen column and advances by k values a row, reading the row-major matrix
    // without a copy.
    const double* values = matrix.data() + col;
    py::gil_scoped_release release;
    core::digitize(values, n, k, edges.data() + 1, inner > 0 ? inner : 0, right, idx.data());
    return idx;
}

// Per-cell counts and mean scores. Float64 and integer scores are averaged in C++ exactly as
// numpy does; other float widths keep numpy's own arithmetic per cell.
core::CellStats stats_of(py::handle scores, py::ssize_t n, const std::vector<std::int64_t>& cell,
                         std::int64_t n_cells) {
    py::array arr = vexo::bind::numeric_array(scores, "scores");
    arr = arr.attr("reshape")(-1);
    // Checked before bucketing, because the row numbers collected from the cells are used to index
    // scores.
    if (arr.shape(0) != n) {
        vexo::bind::raise_value_error("scores must have one entry per row of x (" +
                                      std::to_string(n) + "), got " +
                                      std::to_string(arr.shape(0)));
    }
    core::CellRows rows;
    {
        py::gil_scoped_release release;
        rows = core::bucket_rows(cell.data(), n, n_cells);
    }
    const char kind = arr.dtype().kind();
    // Averaging narrower floats in double could change the last digits compared with numpy's mean,
    // so they take the slower path below.
    if (kind != 'f' || arr.itemsize() == 8) {
        auto values = vexo::bind::F64Array::ensure(arr);
        py::gil_scoped_release release;
        return core::cell_stats(values.data(), rows);
    }
    core::CellStats stats;
    for (std::int64_t c = 0; c < n_cells; ++c) {
        // Rows of cell c lie between two neighbouring offsets: offsets 0, 3, 3, 5 give cell 1 no
        // rows and cell 2 the entries 3 and 4.
        const std::int64_t lo = rows.offsets[c], count = rows.offsets[c + 1] - lo;
        stats.counts.push_back(count);
        // Set directly, as numpy would warn about the mean of an empty selection.
        if (count == 0) {
            stats.means.push_back(std::numeric_limits<double>::quiet_NaN());
            continue;
        }
        py::array at = vexo::bind::to_numpy(
            std::vector<std::int64_t>(rows.rows.begin() + lo, rows.rows.begin() + lo + count));
        stats.means.push_back(arr[at].attr("mean")().cast<double>());
    }
    return stats;
}

py::dict bounds_of(double lb, double ub) {
    py::dict b;
    b["lb"] = py::float_(lb);
    b["ub"] = py::float_(ub);
    return b;
}

// Uses the same three keys as a leaf rule, so weak_regions can read either kind.
py::dict cell_rule(py::dict splits, double mean, std::int64_t count) {
    py::dict rule;
    rule["splits"] = splits;
    rule["values"] = py::float_(mean);
    rule["counts"] = py::int_(count);
    return rule;
}

}  // namespace

// Recomputes count and mean score for every grid cell from the stored rows; the effects supply
// only the edges, and their summed leaf values are not used. transform_rules_to_effects must have
// filled both effect tables first.
py::list combine_rules(py::object self) {
    const py::list fidx = self.attr("fidx");
    const py::dict main_effect = self.attr("main_effect");
    const py::dict interaction = self.attr("interaction");
    const bool right = py::bool_(self.attr("right_inclusive"));
    // Slicing features after the second play no part here.
    const int k = py::len(fidx) == 1 ? 1 : 2;
    py::array_t<double> matrix = tree::slicing_matrix(self.attr("x"), fidx, k);
    const py::ssize_t n = matrix.shape(0);
    py::list rules;

    if (k == 1) {
        const std::vector<double> bins = edge_array(main_effect["f0"]["split_unique_list"][py::int_(0)]);
        const std::int64_t n_cells = static_cast<std::int64_t>(bins.size()) - 1;
        // Rows missing the slicing value go to a bucket past the cells: no region bounded by
        // values can hold them, so they may not weigh in a cell's count or mean.
        auto idx = cells_of(matrix, 0, bins, right);
        const double* column = matrix.data();
        for (py::ssize_t r = 0; r < n; ++r) {
            if (std::isnan(column[r])) idx[r] = n_cells;
        }
        // The extra bucket takes the rows without a value, and the loop below stops before it.
        const auto stats = stats_of(self.attr("scores"), n, idx, n_cells + 1);
        for (std::int64_t c = 0; c < n_cells; ++c) {
            py::dict splits;
            // The rule records only the two edges. Which neighbour counts a row lying exactly on
            // an edge was decided by right_inclusive when the cells were assigned.
            splits["f0"] = bounds_of(bins[c], bins[c + 1]);
            rules.append(cell_rule(splits, stats.means[c], stats.counts[c]));
        }
        return rules;
    }

    const std::vector<double> bins_v1 = pair_edges(main_effect, interaction, "f0", 0);
    const std::vector<double> bins_v2 = pair_edges(main_effect, interaction, "f1", 1);
    const std::int64_t n1 = static_cast<std::int64_t>(bins_v1.size()) - 1;
    const std::int64_t n2 = static_cast<std::int64_t>(bins_v2.size()) - 1;
    const auto idx1 = cells_of(matrix, 0, bins_v1, right);
    const auto idx2 = cells_of(matrix, 1, bins_v2, right);
    std::vector<std::int64_t> cell(static_cast<std::size_t>(n));
    const double* values = matrix.data();
    for (py::ssize_t r = 0; r < n; ++r) {
        const bool held = !std::isnan(values[2 * r]) && !std::isnan(values[2 * r + 1]);
        // Row-major cell number: with n2 = 3, position 1 on f0 and 2 on f1 give 5. A row missing
        // either value goes to the bucket after the last cell.
        cell[r] = held ? idx1[r] * n2 + idx2[r] : n1 * n2;
    }
    const auto stats = stats_of(self.attr("scores"), n, cell, n1 * n2 + 1);
    // The loops follow the same numbering, f1 fastest, so i * n2 + j finds the statistics of the
    // cell whose bounds are written.
    for (std::int64_t i = 0; i < n1; ++i) {
        for (std::int64_t j = 0; j < n2; ++j) {
            py::dict splits;
            splits["f0"] = bounds_of(bins_v1[i], bins_v1[i + 1]);
            splits["f1"] = bounds_of(bins_v2[j], bins_v2[j + 1]);
            // A cell without rows has no mean: NaN, which no weak test passes.
            rules.append(cell_rule(splits, stats.means[i * n2 + j], stats.counts[i * n2 + j]));
        }
    }
    return rules;
}

}  // namespace vexo::frailscan::ensemble
