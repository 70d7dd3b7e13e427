// Bar charts of importances and coefficients, the local contribution charts, and the parallel
// coordinate plot of local linear coefficients.
#include "insightkit.hpp"
#include "vexo/bind/inputs.hpp"

#include "vexo/bind/arrays.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::insightkit {

namespace {

// Entry `key` of a record's "value".
py::object value_entry(py::handle payload, const char* key) {
    return vexo::bind::record_entry(payload, key, "interpret_result[\"value\"]");
}

// The result can be None: the callers that accept such a record test for it before they read an
// entry with value_entry.
py::object payload_of(py::handle record) {
    return vexo::bind::record_value(record, "interpret_result");
}

// Positions at which `groups` equals `show_feature`, entry by entry: a list of groups selects
// exactly as an array of them does.
py::array group_positions(py::handle groups, py::handle show_feature) {
    std::vector<std::int64_t> rows;
    std::int64_t i = 0;
    // Compares with Python's == and counts each entry, matched or not, so `rows` holds indices
    // into `groups` itself. With groups ["Numeric", "City", "City"] and show_feature "City" the
    // result is [1, 2]; no match gives an empty array.
    for (py::handle g : groups) {
        if (g.equal(show_feature)) rows.push_back(i);
        ++i;
    }
    return vexo::bind::positions(std::move(rows));
}

// The local bar chart: signed colours, the "value" labels on the right, centred on zero.
void signed_bars(py::handle payload, py::handle max_show, py::handle figsize, bool stems) {
    py::object x = value_entry(payload, "x"), y = value_entry(payload, "y");
    py::object value = value_entry(payload, "value"), title = value_entry(payload, "title");
    py::object stem0, stem1;
    // The stem entries are read only on request, so a payload without them can still be drawn by
    // the plain branch.
    if (stems) {
        stem0 = value_entry(payload, "stem0");
        stem1 = value_entry(payload, "stem1");
    }
    // One count, taken from "value", cuts every series below. The bars, their labels and the stems
    // stay aligned only if the payload's series all have that same length.
    py::object n = bar_count(max_show, py::len(value));
    py::object hbar = name("PlotHBar")();
    if (stems) {
        hbar.attr("plot_stem")(
            "X"_a = last_entries(x, n), "height"_a = last_entries(y, n),
            "value"_a = last_entries(value, n), "stem_value0"_a = last_entries(stem0, n),
            "stem_value1"_a = last_entries(stem1, n), "title"_a = title, "mid_center"_a = true,
            "pos_color"_a = "#e74c3c", "neg_color"_a = "#27ae60", "figsize"_a = figsize);
    } else {
        hbar.attr("plot")("X"_a = last_entries(x, n), "height"_a = last_entries(y, n),
                          "value"_a = last_entries(value, n), "title"_a = title,
                          "mid_center"_a = true, "pos_color"_a = "#e74c3c",
                          "neg_color"_a = "#27ae60", "figsize"_a = figsize);
    }
    note_left_out(n, py::len(value));
}

}  // namespace

void plot_fi(py::object interpret_result, py::object max_show, py::object figsize) {
    py::object payload = payload_of(interpret_result);
    py::object names = value_entry(payload, "feature_names");
    py::object importance = value_entry(payload, "importance");
    py::object title = value_entry(payload, "title");
    py::object n = bar_count(max_show, py::len(names));
    name("PlotHBar")().attr("plot")("X"_a = last_entries(names, n),
                                    "height"_a = last_entries(importance, n), "title"_a = title,
                                    "figsize"_a = figsize);
    note_left_out(n, py::len(names));
}

// Draws one group of a linear model's coefficients. "feature_hier" gives the group of each
// coefficient, so it must run parallel to "feature_names" and "importance": the positions found in
// it index both.
void plot_coef(py::object interpret_result, py::object show_feature, py::object max_show,
               py::object figsize) {
    py::object payload = payload_of(interpret_result);
    // The None test has to come first: || stops there, so "type" is never looked up in a missing
    // payload. plot_ei refuses the very type that is required here.
    if (payload.is_none() || !is_text(value_entry(payload, "type"), "coefficient")) {
        not_supported();
        return;
    }
    py::object groups = value_entry(payload, "feature_hier");
    py::object names = value_entry(payload, "feature_names");
    py::object importance = value_entry(payload, "importance");
    py::object np = name("np");
    py::array rows = group_positions(groups, show_feature);
    // Goes through asarray because a plain Python list cannot be indexed by an array of positions.
    py::object chosen_names = np.attr("asarray")(names)[rows];
    py::object chosen_values = np.attr("asarray")(importance)[rows];
    // Counted over the chosen group, not over all coefficients, so the note on bars left out
    // refers to this group alone.
    py::object n = bar_count(max_show, py::len(rows));
    name("PlotHBar")().attr("plot")(
        "X"_a = last_entries(chosen_names, n), "height"_a = last_entries(chosen_values, n),
        "title"_a = "Model Coefficients", "figsize"_a = figsize);
    note_left_out(n, py::len(rows));
}

// Chooses the drawing by the payload's "type": "coefficient" is refused, "effect" becomes a bar
// chart, and any other type goes to pc_plot, which needs the entries on the local linear models.
void plot_ei(py::object interpret_result, py::object max_show, py::object figsize) {
    py::object payload = payload_of(interpret_result);
    if (payload.is_none()) {
        not_supported();
        return;
    }
    py::object type = value_entry(payload, "type");
    if (is_text(type, "coefficient")) {
        not_supported();
        return;
    }
    if (is_text(type, "effect")) {
        py::object pair = value_entry(payload, "value");
        // For an effect, "value" is a pair: the names at 0 and their importances at 1, in matching
        // order.
        py::object names = pair[py::int_(0)], importance = pair[py::int_(1)];
        py::object n = bar_count(max_show, py::len(names));
        name("PlotHBar")().attr("plot")("X"_a = last_entries(names, n),
                                        "height"_a = last_entries(importance, n),
                                        "title"_a = "Effect Importance", "figsize"_a = figsize);
        note_left_out(n, py::len(names));
        return;
    }
    pc_plot(value_entry(payload, "ystd_llms"), value_entry(payload, "all_bias_weight"),
            value_entry(payload, "n_features"), value_entry(payload, "feature_names"), figsize,
            py::bool_(false), py::int_(90));
}

// Draws one line per local linear model across the features. Row i of `all_bias_weight` must
// belong to entry i of `ystd_llms`; its column 0 is the intercept, labelled b0, and the
// `n_features` coefficients follow in the order of `feature_names`.
void pc_plot(py::object ystd_llms, py::object all_bias_weight, py::object n_features,
             py::object feature_names, py::object figsize, py::object include_b0,
             py::object xlabel_rotation) {
    // Checked before the data is looked at, so a figsize of the wrong type is refused even when
    // there is nothing to draw.
    require_type_or_none(figsize, py::type::of(py::tuple()), "figsize", "tuple");
    auto spread = vexo::bind::as_f64_flat(ystd_llms, "ystd_llms");
    std::vector<std::int64_t> rows;
    for (py::ssize_t i = 0; i < spread.size(); ++i) {
        // Strictly positive: spreads [0, 0.4, 0, 1.2] keep rows [1, 3], and the two zeros are
        // counted in `flat` below.
        if (spread.data()[i] > 0) rows.push_back(i);
    }
    if (rows.empty()) {
        // No local linear model varies: the figure would be empty.
        not_supported();
        return;
    }
    // Must be computed before `rows` is moved from two lines down, since its size cannot be relied
    // on afterwards.
    const auto flat = spread.size() - static_cast<py::ssize_t>(rows.size());
    py::object np = name("np"), plt = name("plt");
    py::object chosen = np.attr("asarray")(all_bias_weight)[vexo::bind::positions(std::move(rows))];
    // Comes ahead of the drawing calls, because pyplot draws on the current figure.
    vexo::bind::checked_figure(plt, figsize);
    plt.attr("axhline")(0, "linestyle"_a = "--", "color"_a = "black");
    const py::slice all;
    if (py::bool_(include_b0)) {
        // Matplotlib draws one line per column, while each model is a row, hence the transpose.
        plt.attr("plot")(chosen.attr("T"));
        py::list labels;
        labels.append("b0");
        for (py::handle f : feature_names) labels.append(f);
        // One tick more than there are features, to make room for b0: with n_features 3 the ticks
        // are 0 to 3 and the labels are b0 and the three names. Matplotlib expects as many labels
        // as ticks.
        plt.attr("xticks")(np.attr("arange")(py::int_(1) + n_features), labels);
    } else {
        // Drops column 0, the intercept. Two chosen models with three features go from shape (2,
        // 4) to (2, 3), and the transpose then gives two lines of three points.
        py::object coefficients =
            chosen[py::make_tuple(all, py::slice(py::int_(1), py::none(), py::none()))];
        plt.attr("plot")(coefficients.attr("T"));
        plt.attr("xticks")(np.attr("arange")(n_features), feature_names);
    }
    plt.attr("title")("Parallel Coordinate Plot of LLM Coefficients", "fontsize"_a = 15);
    // A model whose output is the same on every row is a flat line that is left out: the figure
    // says how many, so the lines are not read as every model.
    if (flat > 0) {
        plt.attr("suptitle")(std::to_string(flat) + " of the " + std::to_string(spread.size()) +
                                 " local models left out: their output is the same on every row",
                             "fontsize"_a = 10, "color"_a = "dimgrey");
    }
    // Called without positions, this keeps the ticks and labels set above and only turns the text,
    // so it has to follow them.
    plt.attr("xticks")("rotation"_a = xlabel_rotation);
    plt.attr("tight_layout")();
    plt.attr("show")();
}

void plot_ei_local(py::object interpret_result, py::object max_show, py::object figsize) {
    py::object payload = payload_of(interpret_result);
    if (payload.is_none()) {
        not_supported();
        return;
    }
    // Stem series are not looked for here, even if the payload holds them.
    signed_bars(payload, max_show, figsize, false);
}

// Uses the same bars as plot_ei_local, but lets the payload's keys decide on stems. The None test
// precedes the key lookups, which need a real payload.
void plot_fi_local(py::object interpret_result, py::object max_show, py::object figsize) {
    py::object payload = payload_of(interpret_result);
    if (payload.is_none()) {
        not_supported();
        return;
    }
    // The stems are drawn when the payload carries them, whatever else it holds; a payload with
    // one stem series and not the other fails on the missing one rather than dropping it.
    const bool has0 = payload.contains(py::str("stem0"));
    const bool has1 = payload.contains(py::str("stem1"));
    signed_bars(payload, max_show, figsize, has0 || has1);
}

}  // namespace vexo::insightkit
