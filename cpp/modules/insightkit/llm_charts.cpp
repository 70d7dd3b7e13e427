// The violin plot of the coefficients of a ReLU network's local linear models, and the local
// linear profile of a categorical attribute.
#include "insightkit.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/inputs.hpp"

#include <algorithm>
#include <cstdint>

namespace vexo::insightkit {

// The second argument is ignored: the figure size depends on the number of features alone. Five
// features give a height of 0.5 * 5 + 1.5 = 4 inches, and from 13 features on the cap of 8 holds.
void plot_llm_violin(py::object interpret_result, py::object /*figsize*/) {
    py::object value = vexo::bind::record_value(interpret_result, "interpret_result");
    const auto p = static_cast<double>(py::len(value[py::str("feature_names")]));
    // Six inches wide and half an inch per feature, at most eight high, whatever is asked.
    const double height = std::min(0.5 * p + 1.5, 8.0);
    pc_violin_plot(value[py::str("feature_names")], value[py::str("all_bias_weight")],
                   value[py::str("count_llms")], value[py::str("feature_importance")],
                   py::make_tuple(6, height));
}

// Each row of all_bias_weight is one local model, and its column 0 is left out of the plot. A
// model's coefficients enter the table as many times as its entry in count_llms, so a violin shows
// the spread over counted rows rather than over models. The figure is returned after it has been
// shown.
py::object pc_violin_plot(py::object feature_names, py::object all_bias_weight,
                          py::object count_llms, py::object feature_importance,
                          py::object figsize) {
    py::object np = name("np"), plt = name("plt");
    py::object fig = vexo::bind::checked_figure(plt, figsize);
    plt.attr("axvline")(0, "linestyle"_a = "--", "color"_a = "black");

    py::object bias_weight = np.attr("asarray")(all_bias_weight);
    const std::size_t m = py::len(bias_weight);
    py::object counts = np.attr("asarray")(count_llms);
    // Checked here because np.repeat broadcasts a single count to every row, so a one-entry list
    // would weight all models alike without an error. A longer list is accepted and cut to the
    // first m entries below.
    if (py::len(counts) < m) {
        vexo::bind::raise_value_error("count_llms has " + std::to_string(py::len(counts)) +
                                      " entries for " + std::to_string(m) +
                                      " local linear models");
    }
    counts = counts[py::slice(py::none(), py::int_(m), py::none())];
    const py::slice all;
    // With two models, three features and counts [3, 1], the result has four rows and three
    // columns: the first model's row three times, then the second's once. A count of 0 drops its
    // model.
    py::object coefficients = np.attr("repeat")(
        bias_weight[py::make_tuple(all, py::slice(py::int_(1), py::none(), py::none()))], counts,
        "axis"_a = 0);
    py::object names = np.attr("asarray")(feature_names);
    // The names are tiled to the shape of the coefficients, and both blocks are then flattened row
    // by row, so each value lands beside its own feature. Flattening only one of them in another
    // order would mislabel the values.
    py::object name_block = np.attr("tile")(
        names, py::make_tuple(coefficients.attr("shape")[py::int_(0)], 1));
    py::dict columns;
    columns["Coefficient"] = coefficients.attr("ravel")().attr("astype")("float64");
    columns["features"] = name_block.attr("ravel")();
    py::object table = name("pd").attr("DataFrame")(columns);

    // argsort runs from least to most important, and the reversal puts the most important feature
    // first, at the top of the plot. Importances [0.2, 0.5, 0.3] sort to [0, 2, 1] and give the
    // order 1, 2, 0.
    py::object ascending = names[np.attr("argsort")(np.attr("asarray")(feature_importance))];
    py::object order =
        ascending[py::slice(py::none(), py::none(), py::int_(-1))].attr("tolist")();
    // density_norm is what the library's former `scale` became: every violin equally wide.
    py::object ax = name("sns").attr("violinplot")(
        "data"_a = table, "x"_a = "Coefficient", "y"_a = "features", "density_norm"_a = "width",
        "inner"_a = "box", "orient"_a = "h", "order"_a = order);
    ax.attr("set_xlabel")("");
    ax.attr("set_ylabel")("", "fontsize"_a = 12);
    ax.attr("set_title")("Violin Plot of LLM Coefficients", "fontsize"_a = 15);
    plt.attr("tight_layout")();
    plt.attr("show")();
    return fig;
}

py::object profile_grid() {
    py::list ratios;
    ratios.append(2);
    ratios.append(1);
    return name("gridspec").attr("GridSpec")(2, 1, "wspace"_a = 0.1, "hspace"_a = 0.1,
                                             "height_ratios"_a = ratios);
}

// The upper panel shows each drawn model's centred effect per level, the lower one the share of
// rows in each level. Both use the level's position 0, 1, 2, ... as x, so they line up.
void level_profile_plot(py::handle value, py::handle figsize) {
    require_type_or_none(figsize, py::type::of(py::tuple()), "figsize", "tuple");
    py::object np = name("np"), plt = name("plt");
    py::object levels = value[py::str("levels")];
    // level_ids count from 1, and the same zero-based columns index both x and all_weights. An id
    // of 0 would turn into -1 and silently read the last column.
    py::object columns =
        np.attr("asarray")(value[py::str("level_ids")], "dtype"_a = "int64") - py::int_(1);
    const auto n_levels = static_cast<std::int64_t>(py::len(levels));
    py::object inputs = np.attr("asarray")(value[py::str("x")], "dtype"_a = "float64");
    py::object weights = np.attr("asarray")(value[py::str("all_weights")], "dtype"_a = "float64");
    py::object samples = value[py::str("sample_idx_by_llms")];
    // The loop reads entries 0 to drawn - 1 of samples and weights, so both must hold at least
    // that many. At 0 or below the loop is skipped, and the division by drawn is never reached.
    const auto drawn = std::min<std::int64_t>(
        30, vexo::bind::checked_int(value[py::str("nllms_top")], "nllms_top"));

    py::object fig = vexo::bind::checked_figure(plt, figsize);
    py::object gs = profile_grid();
    py::object top = fig.attr("add_subplot")(gs[py::int_(0)]);
    py::object bottom = fig.attr("add_subplot")(gs[py::int_(1)], "sharex"_a = top);
    py::object positions = np.attr("arange")(n_levels, "dtype"_a = "float64");
    const py::slice all;
    // The share of the rows in each level: the mix each model's level effects are centred on,
    // so that the profiles of models covering different levels read on one scale.
    py::object rows_per_level = inputs[py::make_tuple(all, columns)].attr("sum")("axis"_a = 0);
    py::object total = rows_per_level.attr("sum")();
    // Without rows in any level the zeros are kept, which avoids dividing by zero and leaves the
    // effects uncentred.
    py::object shares = total.cast<double>() > 0 ? rows_per_level / total : rows_per_level;
    // Each model's markers sit side by side within a level's slot, in one colour per model:
    // filled at the levels its rows hold, hollow where its linear piece is only extended.
    const double slot = 0.7;
    for (std::int64_t k = 0; k < drawn; ++k) {
        // Rows and columns are picked in two steps, since NumPy would pair two index arrays
        // element by element instead of taking their grid.
        py::object held = inputs[py::make_tuple(samples[py::int_(k)], all)]
                              [py::make_tuple(all, columns)];
        py::object level_weights = weights[py::make_tuple(py::int_(k), columns)];
        // Subtracts the mean weighted by the shares: weights [1, 2, 4] with shares [0.5, 0.25,
        // 0.25] have mean 2 and become [-1, 0, 2].
        py::object effect = level_weights - level_weights.attr("dot")(shares);
        // With two models the offsets are 0.7 * (0.25 - 0.5) = -0.175 and +0.175; a single model
        // sits on the level's centre.
        py::object x = positions + py::float_(slot * ((static_cast<double>(k) + 0.5) /
                                                          static_cast<double>(drawn) - 0.5));
        py::object has = np.attr("greater")(held.attr("sum")("axis"_a = 0), 0);
        py::object no = np.attr("logical_not")(has);
        py::object line = top.attr("plot")(x[has], effect[has], "o")[py::int_(0)];
        top.attr("plot")(x[no], effect[no], "o", "color"_a = line.attr("get_color")(),
                         "markerfacecolor"_a = "none");
    }
    top.attr("axhline")(0, "linestyle"_a = "--", "color"_a = "black");
    py::object rounded =
        py::module_::import("builtins").attr("round")(value[py::str("importance")], 2);
    top.attr("set_title")(py::str("LLM Feature Importance of ") + py::str(value[py::str("feature")]) +
                              py::str(": ") + py::str(rounded) + py::str("%"),
                          "fontsize"_a = 15);
    top.attr("tick_params")("labelbottom"_a = false);
    bottom.attr("bar")(positions, shares, "width"_a = slot, "color"_a = "#95a5a6");
    bottom.attr("set_xticks")(positions);
    bottom.attr("set_xticklabels")(levels);
    // Half a unit on each side gives every level a full slot: three levels span -0.5 to 2.5. The
    // shared x axis carries the limits to the upper panel.
    bottom.attr("set_xlim")(-0.5, static_cast<double>(n_levels) - 0.5);
    note_drawn_models(fig, drawn, static_cast<std::int64_t>(py::len(samples)));
    gs.attr("tight_layout")(fig);
    plt.attr("show")();
}

}  // namespace vexo::insightkit
