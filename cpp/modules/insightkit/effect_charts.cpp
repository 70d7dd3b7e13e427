// Main effect and interaction effect figures: the effect and heat-map primitives for
// explainable boosting, GAMI-Net and GAM records, the local linear profile and pair plots for
// ReLU networks.
#include "insightkit.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/inputs.hpp"
#include "vexo/charts/frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vexo::insightkit {

namespace {

// Entries of the record itself, and of the parts inside it.
py::object top(py::handle record, const char* key) {
    return vexo::bind::record_entry(record, key, "interpret_result");
}

py::object item(py::handle obj, const char* key) {
    return vexo::bind::record_entry(obj, key, "a part of interpret_result");
}

py::object tuple_type() { return py::type::of(py::tuple()); }

// 1.1 times the largest finite absolute value of `values`, or nothing when there is none or it
// is zero: limits of NaN, or both at zero, cannot be set.
std::optional<double> symmetric_bound(py::handle values) {
    // Converting to float64 and flattening lets the loop take input of any shape. For example,
    // [-2, 0.5, NaN] gives a `best` of 2 and a bound of 2.2.
    py::array arr = name("np").attr("asarray")(values, "dtype"_a = "float64");
    double best = 0.0;
    for (py::handle v : arr.attr("ravel")()) {
        const double a = std::fabs(v.cast<double>());
        if (std::isfinite(a) && a > best) best = a;
    }
    // An empty input, or one holding only zeros and non-finite values, leaves `best` at 0. Callers
    // then set no limits and the axis keeps its own scaling.
    if (best > 0.0) return 1.1 * best;
    return std::nullopt;
}

// Printed under an effect whose categorical side has no bar or band for some levels of
// `feature` (`unmeasured`: level text -> reason), as a bar chart says how many bars it leaves out.
void print_undrawn_levels(py::handle feature, py::handle unmeasured, py::ssize_t drawn) {
    if (!py::isinstance<py::dict>(unmeasured)) return;
    // `drawn` must not include the left-out levels, because the total is the sum of both. With 3
    // drawn and 2 left out, the line begins "Showing 3 of 5 levels of".
    const auto left = static_cast<py::ssize_t>(py::len(unmeasured));
    if (left == 0) return;
    std::string named;
    for (auto entry : py::reinterpret_borrow<py::dict>(unmeasured)) {
        named += (named.empty() ? "\"" : ", \"") + py::str(entry.first).cast<std::string>() +
                 "\" (" + py::str(entry.second).cast<std::string>() + ")";
    }
    py::print("Showing " + std::to_string(drawn) + " of " + std::to_string(drawn + left) +
              " levels of " + py::str(feature).cast<std::string>() + "; " + named +
              (left == 1 ? " is" : " are") + " left out.");
}

// The same for a main effect payload, whose "unmeasured" belongs to its one feature.
void print_undrawn_levels(py::handle value, py::ssize_t drawn) {
    if (!py::isinstance<py::dict>(value) || !value.contains("unmeasured")) return;
    print_undrawn_levels(item(value, "feature"), item(value, "unmeasured"), drawn);
}

// Maps a payload to the keyword arguments of PlotEffect's `plot`. The families keep the same data
// under different keys: "ebm" has its categories and grids on the value itself, the other two have
// inputs and outputs under "output". Any family other than "ebm" or "gami" is treated as a GAM, so
// a new one needs its own branch here.
void draw_effect(py::handle value, py::handle figsize, const std::string& family) {
    py::object feature_type = item(value, "feature_type");
    py::object output = item(value, "output");
    py::object effect = name("PlotEffect")("feature"_a = item(value, "feature"));
    const bool categorical = is_text(feature_type, "categorical");
    if (family == "ebm") {
        py::object density = item(output, "density");
        if (categorical) {
            effect.attr("plot")(feature_type, "importance"_a = item(output, "importance"),
                                "categories"_a = item(value, "categories"),
                                "height"_a = item(output, "values"),
                                "density_names"_a = item(density, "names"),
                                "scores"_a = item(density, "scores"), "figsize"_a = figsize);
            print_undrawn_levels(value, py::len(item(value, "categories")));
        } else {
            // Every non-categorical type of this family lands here without a further check,
            // whereas the two families below refuse a type they do not know.
            effect.attr("plot")(feature_type, "importance"_a = item(output, "importance"),
                                "density_names"_a = item(density, "names"),
                                "scores"_a = item(density, "scores"),
                                "xgrid"_a = item(value, "xgrid"),
                                "ygrid"_a = item(value, "ygrid"), "figsize"_a = figsize);
        }
    } else if (family == "gami") {
        if (categorical) {
            py::object density = item(output, "density");
            effect.attr("plot")(feature_type, "importance"_a = item(output, "importance"),
                                "categories"_a = item(output, "inputs"),
                                "height"_a = item(output, "outputs"),
                                "density_names"_a = item(density, "names"),
                                "scores"_a = item(density, "scores"),
                                "xticks"_a = item(output, "input_ticks"),
                                "xticks_label"_a = item(output, "input_labels"),
                                "figsize"_a = figsize);
        } else if (is_text(feature_type, "continuous")) {
            // This family calls its numeric type "continuous", where the GAM branch expects
            // "numerical"; the two texts are not interchangeable.
            py::object density = item(output, "density");
            effect.attr("plot")(feature_type, "importance"_a = item(output, "importance"),
                                "density_names"_a = item(density, "names"),
                                "scores"_a = item(density, "scores"),
                                "xgrid"_a = item(output, "inputs"),
                                "ygrid"_a = item(output, "outputs"), "figsize"_a = figsize);
        } else {
            not_supported();
        }
    } else {  // gam
        if (categorical) {
            // A categorical GAM labels its density bars with the effect's own categories.
            effect.attr("plot")(feature_type, "importance"_a = item(output, "feature_importance"),
                                "categories"_a = item(output, "inputs"),
                                "height"_a = item(output, "outputs"),
                                "density_names"_a = item(output, "inputs"),
                                "scores"_a = item(item(output, "density"), "scores"),
                                "figsize"_a = figsize);
            print_undrawn_levels(value, py::len(item(output, "inputs")));
        } else if (is_text(feature_type, "numerical")) {
            py::object density = item(output, "density");
            effect.attr("plot")(feature_type, "importance"_a = item(output, "feature_importance"),
                                "density_names"_a = item(density, "names"),
                                "scores"_a = item(density, "scores"),
                                "xgrid"_a = item(output, "inputs"),
                                "ygrid"_a = item(output, "outputs"), "figsize"_a = figsize);
        } else {
            not_supported();
        }
    }
}

// The LOWESS fit of `y` on `x` at `at` (None: at `x`, unsorted) or over sorted `x` (a two-column
// result). Where every neighbour of a point shares its x, as the 0/1 level inputs of models
// covering one level each do, the library's weights are 0 / 0; the fit there is the mean of
// `y` at that x, and no warning is printed for it.
py::object smoothed(py::handle y, py::handle x, double frac, bool sorted) {
    py::object np = name("np");
    py::object fit;
    {
        // The error state is a Python context manager, entered and left by hand here. Both the
        // normal path and the catch block call `__exit__`, so NumPy's earlier settings come back
        // even when the fit throws.
        py::object quiet = np.attr("errstate")("invalid"_a = "ignore", "divide"_a = "ignore");
        quiet.attr("__enter__")();
        try {
            fit = name("lowess")(y, x, "frac"_a = frac, "return_sorted"_a = sorted);
        } catch (...) {
            quiet.attr("__exit__")(py::none(), py::none(), py::none());
            throw;
        }
        quiet.attr("__exit__")(py::none(), py::none(), py::none());
    }
    const py::slice all;
    // In a sorted result column 0 holds x and column 1 the fit. The slice is a view, not a copy,
    // so filling `values` further down also changes `fit`, which is what gets returned.
    py::object values = sorted ? py::object(fit[py::make_tuple(all, 1)]) : fit;
    py::object gaps = np.attr("isnan")(values);
    if (!gaps.attr("any")().cast<bool>()) return fit;
    // `unique` gives the sorted distinct x and, for each row, its position among them; the two
    // bincounts then give the sum of y and the number of rows per distinct x. With x = [0, 1, 1]
    // and y = [2, 4, 6] the sums are [2, 10], the counts [1, 2] and the means [2, 5].
    py::tuple found = np.attr("unique")(x, "return_inverse"_a = true);
    py::object means = np.attr("bincount")(found[1], "weights"_a = y) /
                       np.attr("bincount")(found[1]);
    py::object at = sorted ? py::object(fit[py::make_tuple(all, 0)])
                           : py::reinterpret_borrow<py::object>(x);
    // Each fitted point comes from x itself, so the search finds its exact position among the
    // distinct values. This works for either order of `at`, since the lookup goes by value and not
    // by row.
    py::object filled = means[np.attr("searchsorted")(found[0], at)];
    // Only the NaN points are replaced; the others keep their LOWESS value.
    values[gaps] = filled[gaps];
    return fit;
}

// Whether a "dnn" pair payload names a categorical attribute among its "attributes".
bool has_level_attribute(py::handle value) {
    // A payload without "attributes" counts as purely numeric, and one attribute whose "levels" is
    // not None is enough to answer yes. plot_interaction_effect uses this to choose between the
    // two pair figures.
    if (!py::isinstance<py::dict>(value) || !value.contains("attributes")) return false;
    for (py::handle attribute : item(value, "attributes")) {
        if (!item(attribute, "levels").is_none()) return true;
    }
    return false;
}

}  // namespace

// Picks the drawing by the record's "model_type". The three families of draw_effect are tried
// first, then "dnn"; a None value or an unknown type ends in not_supported without a figure.
void plot_main_effect(py::object interpret_result, py::object figsize) {
    py::object value = top(interpret_result, "value");
    if (value.is_none()) {
        not_supported();
        return;
    }
    py::object model_type = top(interpret_result, "model_type");
    for (const char* family : {"ebm", "gami", "gam"}) {
        if (is_text(model_type, family)) {
            draw_effect(value, figsize, family);
            return;
        }
    }
    if (is_text(model_type, "dnn")) {
        // The presence of the "levels" key alone selects the level figure, whatever the key holds.
        if (py::isinstance<py::dict>(value) && value.contains("levels")) {
            level_profile_plot(value, figsize);
            return;
        }
        // At most 30 local models are drawn, fewer if "nllms_top" is lower. The final None asks
        // for the default title with the feature's importance.
        profile_plot(item(value, "feature_id"), item(value, "n_features"),
                     item(value, "nllms_top"), item(value, "sample_idx_by_llms"),
                     item(value, "x"), item(value, "all_weights"), item(value, "feature_names"),
                     item(value, "feature_importance"), py::int_(30), figsize, py::none());
        return;
    }
    // A payload of a family no figure draws.
    not_supported();
}

// Draws one line per local model in the upper panel, the feature's weight times its value over
// that model's own rows, and the density of those values in the lower panel. Arguments are checked
// before the figure is created, so a bad one leaves no empty figure behind.
void profile_plot(py::object feature_id, py::object n_features, py::object nllms_top,
                  py::object sample_idx_by_llms, py::object x, py::object all_weights,
                  py::object feature_names, py::object feature_importance, py::object nllms,
                  py::object figsize, py::object custom_title) {
    require_type_or_none(figsize, tuple_type(), "figsize", "tuple");
    require_type_or_none(custom_title, py::type::of(py::str()), "custom_title", "str");
    const auto fid = vexo::bind::checked_int(feature_id, "feature_id");
    const auto p = n_features.cast<std::int64_t>();
    // `feature_id` counts from 1. With p = 5, id 5 reads column 4; an id of 0 would become column
    // -1, which NumPy takes as the last column without any error, so the range check has to come
    // before the subtraction.
    if (fid < 1 || fid > p) vexo::bind::raise_value_error(vexo::bind::feature_id_range_text(p));
    const py::int_ column(fid - 1);

    py::object np = name("np"), plt = name("plt"), sns = name("sns");
    py::object fig = vexo::bind::checked_figure(plt, figsize);
    py::object gs = profile_grid();
    // Subplot only creates the axes. They become part of the figure through the add_subplot calls
    // near the end, once everything has been drawn on them.
    py::object ax1 = plt.attr("Subplot")(fig, gs[py::int_(0)]);
    py::object ax2 = plt.attr("Subplot")(fig, gs[py::int_(1)]);

    const auto count = std::min(vexo::bind::checked_int(nllms, "nllms"), vexo::bind::checked_int(nllms_top, "nllms_top"));
    py::object data = np.attr("asarray")(x);
    py::object weights = np.attr("asarray")(all_weights);
    std::int64_t flat = 0;  // shown models whose rows hold one value of the feature
    for (std::int64_t k = 0; k < count; ++k) {
        py::object idx = sample_idx_by_llms[py::int_(k)];
        // Rows come from the model's own sample index, while the weights are looked up by the
        // model's position k, so both inputs must list the models in the same order.
        py::object xx = data[py::make_tuple(idx, column)];
        py::object product = xx * weights[py::make_tuple(py::int_(k), column)];
        // Centring makes each line average zero over its rows, so only the slope is compared and
        // the intercept plays no part. Values [1, 2, 3] with weight 2 give [2, 4, 6], drawn as
        // [-2, 0, 2].
        py::object yy = product - product.attr("mean")();
        // Points are joined in the order given, so without sorting by x the line would run back
        // and forth.
        py::object order = np.attr("argsort")(xx);
        // A spread this small is treated as a single value. Such a model is counted for the note
        // under the figure and skipped before anything is drawn, as it has neither a slope to show
        // nor a density to estimate.
        if (np.attr("std")(xx).cast<double>() < 1e-05) {
            ++flat;
            continue;
        }
        // A model whose profile or density cannot be drawn is left out; the figure goes on.
        swallow_exceptions([&] {
            // The profile goes first, so if the density fails the line already drawn stays on the
            // upper panel.
            ax1.attr("plot")(xx[order], yy[order], "-o");
            sns.attr("kdeplot")(xx, "warn_singular"_a = false, "ax"_a = ax2);
        });
    }
    ax1.attr("axhline")(0, "linestyle"_a = "--", "color"_a = "black");
    py::object title;
    if (!custom_title.is_none()) {
        title = custom_title;
    } else {
        // The importance is used as a percentage already and is only rounded: 12.3456 gives a
        // title ending in "12.35%".
        py::object rounded =
            py::module_::import("builtins").attr("round")(feature_importance[column], 2);
        title = py::str("LLM Feature Importance of ") + py::str(feature_names[column]) +
                py::str(": ") + py::str(rounded) + py::str("%");
    }
    ax1.attr("set_title")(title, "fontsize"_a = 15);
    ax1.attr("set_xticklabels")(py::list());
    vexo::charts::share_x(ax2, ax1);
    // Runs after the axes are joined, so that the limits are worked out for the shared x axis.
    ax2.attr("autoscale")();
    fig.attr("add_subplot")(ax1);
    fig.attr("add_subplot")(ax2);
    // A model of one row (or of rows sharing the feature's value) has no profile to draw: the
    // figure says how many of those shown that leaves out, so fewer lines are not misread.
    const auto total = static_cast<std::int64_t>(py::len(sample_idx_by_llms));
    std::string more;
    if (flat > 0) {
        // Keeps the number in the note within the models that exist. With 2 flat models, a count
        // of 30 and 80 models in all, the text starts "2 of the 30 local models shown".
        const std::int64_t shown = std::min<std::int64_t>(count, total);
        more = std::to_string(flat) + " of the " + std::to_string(shown) +
               " local models shown hold a single value of " +
               py::str(feature_names[column]).cast<std::string>() + ": no profile line for " +
               (flat == 1 ? "it" : "them");
    }
    note_drawn_models(fig, count, total, more);
    gs.attr("tight_layout")(fig);
    plt.attr("show")();
}

// Picks the two-feature figure by "model_type": a heat map for "ebm" and "gami", scatter grids for
// "dnn". A missing value and a request without an interaction are answered first, before any
// family's keys are read.
void plot_interaction_effect(py::object interpret_result, py::object figsize) {
    py::object value = top(interpret_result, "value");
    if (value.is_none()) {
        not_supported();
        return;
    }
    // The probe may fail on a record that lacks these entries. The exception is swallowed, the
    // flag stays false and drawing goes on; only the text "None" as the first feature leads to the
    // refusal.
    bool no_interaction = false;
    swallow_exceptions([&] {
        no_interaction = is_text(item(top(interpret_result, "input"), "feature0"), "None");
    });
    if (no_interaction) {
        refuse("No interaction effect");
        return;
    }
    py::object model_type = top(interpret_result, "model_type");
    if (is_text(model_type, "ebm") || is_text(model_type, "gami")) {
        const bool ebm = is_text(model_type, "ebm");
        py::object heatmap = name("PlotHeatmap")(
            "mesh_grid"_a = 100, "feature"_a = item(top(interpret_result, "input"), "feature0"));
        // Level texts of a categorical side and the noise scale travel with the map when the
        // request knows them.
        py::dict labels;
        // Only keys found in the payload are passed on, so `plot_interpret` falls back on its own
        // defaults for the rest.
        for (const char* key : {"xticklabels", "yticklabels", "noise_scale"}) {
            if (py::isinstance<py::dict>(value) && value.contains(key)) labels[key] = item(value, key);
        }
        // The two families differ only in where the map and its extent are stored: "ygrid" and
        // "extent" here, "outputs" and "axis_extent" in the other branch.
        if (ebm) {
            heatmap.attr("plot_interpret")(
                "extent"_a = item(value, "extent"), "mat_value"_a = item(value, "ygrid"),
                "importance"_a = item(value, "importance"), "figsize"_a = figsize, **labels);
            // A categorical side names the levels it has no band for: feature -> {level: reason}.
            if (py::isinstance<py::dict>(value) && value.contains("unmeasured")) {
                // The x labels belong to "feature0_name" and the y labels to "feature1_name". A
                // side without labels is skipped, and both sides may print a line of their own.
                // The label count is passed as the number of levels drawn.
                for (const char* side : {"xticklabels", "yticklabels"}) {
                    if (!value.contains(side)) continue;
                    py::object feature = item(value, side == std::string("xticklabels")
                                                          ? "feature0_name"
                                                          : "feature1_name");
                    py::dict unmeasured = py::reinterpret_borrow<py::dict>(item(value, "unmeasured"));
                    if (unmeasured.contains(feature)) {
                        print_undrawn_levels(feature, unmeasured[feature], py::len(item(value, side)));
                    }
                }
            }
        } else {
            heatmap.attr("plot_interpret")(
                "mat_value"_a = item(value, "outputs"), "extent"_a = item(value, "axis_extent"),
                "importance"_a = item(value, "importance"), "figsize"_a = figsize, **labels);
        }
        return;
    }
    if (is_text(model_type, "dnn")) {
        if (has_level_attribute(value)) {
            level_pair_plot(value, figsize);
            return;
        }
        // Uses at most 100 local models and a smoothing fraction of two thirds, and leaves the
        // off-diagonal cells without a trend curve.
        pair_plot(item(value, "feature_idx"), item(value, "nllms_top"), item(value, "count_llms"),
                  item(value, "all_bias_weight"), item(value, "all_weights"),
                  item(value, "center_llms"), item(value, "all_biases"),
                  item(value, "feature_names"), py::int_(100), py::float_(2.0 / 3.0), figsize,
                  py::bool_(false));
        return;
    }
    not_supported();
}

// Draws a square grid in which the row selects a coefficient and the column the feature whose
// model centres form the x axis; index 0 stands for the intercept. Diagonal cells show a weight
// against its own feature, the others show what remains after that trend is removed. The figure is
// shown and also returned.
py::object pair_plot(py::object feature_idx, py::object nllms_top, py::object count_llms,
                     py::object all_bias_weight, py::object all_weights, py::object center_llms,
                     py::object all_biases, py::object feature_names, py::object nllms,
                     py::object frac, py::object figsize, py::object offdiagsmooth) {
    require_type_or_none(feature_idx, py::type::of(py::list()), "feature_idx", "list");
    require_type_or_none(figsize, tuple_type(), "figsize", "tuple");
    const double smoothing = py::float_(frac).cast<double>();
    const auto drawn = std::min(vexo::bind::checked_int(nllms, "nllms"), vexo::bind::checked_int(nllms_top, "nllms_top"));
    const py::ssize_t row_length = py::len(feature_idx);
    std::vector<std::int64_t> order;
    for (py::handle f : feature_idx) order.push_back(vexo::bind::checked_int(f, "feature_idx"));
    // Moves the intercept to the front and keeps the order of the rest: [3, 0, 5] becomes [0, 3,
    // 5]. One element is erased and one inserted, so `order` still has `row_length` entries, as
    // the grid loops require.
    if (auto zero = std::find(order.begin(), order.end(), 0); zero != order.end()) {
        order.erase(zero);
        order.insert(order.begin(), 0);
    }

    py::object np = name("np"), plt = name("plt");
    py::object fig = vexo::bind::checked_figure(plt, figsize);
    py::object gs = name("gridspec").attr("GridSpec")(row_length, row_length, "wspace"_a = 0.2,
                                                      "hspace"_a = 0.2);
    // The same slice cuts every array below, so position k means the same local model in all of
    // them.
    const py::slice top = py::slice(py::none(), py::int_(drawn), py::none());
    const py::slice all;
    py::object counts = np.attr("asarray")(count_llms)[top];
    py::object bias_weight = np.attr("asarray")(all_bias_weight)[top];
    py::object weights = np.attr("asarray")(all_weights)[top];
    py::object centers = np.attr("asarray")(center_llms)[top];
    py::object biases = np.attr("asarray")(all_biases)[top];
    // One colour per model: red and green stay 0, blue is 1, and opacity is the model's row count
    // over the largest shown. Counts of 50, 100 and 200 give 0.25, 0.5 and 1, so small models look
    // faint.
    py::object rgba = np.attr("zeros")(py::make_tuple(py::int_(drawn), 4));
    rgba[py::make_tuple(all, 2)] = py::float_(1.0);
    rgba[py::make_tuple(all, 3)] = counts / np.attr("max")(counts);
    // Repeats each model's value once per row it covers, so large models weigh more in the
    // smoothing: counts [2, 3] turn [a, b] into [a, a, b, b, b]. The counts must be integers for
    // this.
    auto repeated = [&](py::object values) {
        return np.attr("repeat")(values, "repeats"_a = counts);
    };
    auto column = [&](py::object array, std::int64_t j) {
        return array[py::make_tuple(all, py::int_(j))];
    };
    auto trend_curve = [&](py::handle ax, py::object response, py::object centre) {
        // Asks for the sorted result, because the curve is drawn as a line from left to right.
        py::object trend = smoothed(repeated(response), repeated(centre), smoothing, true);
        ax.attr("plot")(column(trend, 0), column(trend, 1), "linewidth"_a = 2,
                        "linestyle"_a = "--", "c"_a = "red");
    };

    for (py::ssize_t i = 0; i < row_length; ++i) {
        const std::int64_t fidx = order[static_cast<std::size_t>(i)];
        // `bias_weight` has the intercept in column 0 and is indexed by `fidx` itself; `weights`
        // and `centers` hold features only and need `fidx - 1`. The bound is shared by the whole
        // row, which is why tick labels on the first column are enough.
        const auto bound = symmetric_bound(column(bias_weight, fidx));
        py::object residual;
        // The intercept row has no trend of its own, so its residual stays unset; the branches for
        // `fidx == 0` below come before the one that reads it.
        if (fidx > 0) {
            py::object diagonal = smoothed(repeated(column(weights, fidx - 1)),
                                           repeated(column(centers, fidx - 1)), smoothing, false);
            // Index of each model's last copy in the repeated arrays: counts [2, 3, 1] give [1, 4,
            // 5]. All copies of a model share one x and so one fitted value, and picking one
            // brings the fit back to one entry per model.
            py::object last_copy = np.attr("cumsum")(counts) - py::int_(1);
            residual = column(weights, fidx - 1) - diagonal[last_copy];
        }
        for (py::ssize_t j = 0; j < row_length; ++j) {
            const std::int64_t fidy = order[static_cast<std::size_t>(j)];
            // The grid is indexed by a running number, row by row: with three features, row 1 and
            // column 2 is cell 5.
            py::object ax = plt.attr("Subplot")(fig, gs[py::int_(i * row_length + j)]);
            // The order of these cases matters. Both intercept cases must be handled before the
            // feature cases, since column `fidx - 1` or `fidy - 1` would otherwise be -1 and read
            // the last feature.
            if (fidx == 0 && fidy == 0) {
                ax.attr("boxplot")(biases);
            } else if (fidx == 0) {
                // Flattened because repeating and smoothing need one value per model in a single
                // dimension.
                py::object flat = biases.attr("ravel")();
                py::object centre = column(centers, fidy - 1);
                ax.attr("scatter")(centre, flat, "color"_a = rgba);
                trend_curve(ax, flat, centre);
            } else if (fidy == 0) {
                // In the intercept column there is no feature to plot against, so the spread of
                // the weight is shown as a box plot.
                ax.attr("boxplot")(column(weights, fidx - 1));
            } else if (fidx == fidy) {
                py::object centre = column(centers, fidy - 1);
                ax.attr("scatter")(centre, column(weights, fidx - 1), "color"_a = rgba);
                trend_curve(ax, column(weights, fidx - 1), centre);
            } else {
                py::object centre = column(centers, fidy - 1);
                ax.attr("scatter")(centre, residual, "color"_a = rgba);
                if (py::bool_(offdiagsmooth)) trend_curve(ax, residual, centre);
            }
            if (j == 0) {
                if (fidx == 0) {
                    ax.attr("set_ylabel")("b0", "fontsize"_a = 15);
                } else {
                    ax.attr("set_ylabel")(py::str("w(") + py::str(feature_names[py::int_(fidx - 1)]) +
                                              py::str(")"),
                                          "fontsize"_a = 13);
                }
            }
            if (i == 0) {
                if (fidy == 0) {
                    ax.attr("set_title")("+1", "fontsize"_a = 15);
                } else {
                    ax.attr("set_title")(feature_names[py::int_(fidy - 1)], "fontsize"_a = 13);
                }
            }
            if (i < row_length - 1) ax.attr("xaxis").attr("set_ticklabels")(py::list());
            if (j > 0) ax.attr("yaxis").attr("set_ticklabels")(py::list());
            ax.attr("axhline")(0, "linestyle"_a = "--", "color"_a = "black");
            // Symmetric limits keep the zero line in the middle of the row. Without a bound,
            // Matplotlib chooses the limits for each cell.
            if (bound) ax.attr("set_ylim")(-*bound, *bound);
            ax.attr("tick_params")("axis"_a = "both", "which"_a = "both", "length"_a = 0);
            fig.attr("add_subplot")(ax);
        }
    }
    // Takes the length of the full `count_llms`, not of the cut `counts`, so that the note can
    // compare the models drawn with all there are.
    note_drawn_models(fig, drawn, static_cast<std::int64_t>(py::len(count_llms)));
    gs.attr("tight_layout")(fig);
    plt.attr("show")();
    return fig;
}

}  // namespace vexo::insightkit

namespace vexo::insightkit {

// The pair figure for payloads with a categorical attribute. It first builds the columns, one per
// attribute, then the rows, one per model input, and only then the figure, because its height
// depends on the number of rows. The grid need not be square: a numeric attribute beside one of
// three levels gives 4 rows and 2 columns.
void level_pair_plot(py::handle value, py::handle figsize) {
    require_type_or_none(figsize, tuple_type(), "figsize", "tuple");
    // Its figure grows from the size asked for, so the size is checked here, before anything
    // is drawn, as every other drawing checks it.
    if (!figsize.is_none()) vexo::bind::check_figsize(figsize);
    py::object np = name("np"), plt = name("plt");
    const py::slice all;
    const auto drawn = std::min<std::int64_t>(
        100, vexo::bind::checked_int(item(value, "nllms_top"), "nllms_top"));
    const py::slice top = py::slice(py::none(), py::int_(drawn), py::none());
    // Counts are floats here because they serve as weights in the level sums below; they are cast
    // back to integers wherever values are repeated.
    py::object counts = np.attr("asarray")(item(value, "count_llms"), "dtype"_a = "float64")[top];
    py::object bias_weight = np.attr("asarray")(item(value, "all_bias_weight"))[top];
    py::object weights = np.attr("asarray")(item(value, "all_weights"), "dtype"_a = "float64")[top];
    py::object centers = np.attr("asarray")(item(value, "center_llms"), "dtype"_a = "float64")[top];
    py::object names = item(value, "feature_names");
    py::object rgba = np.attr("zeros")(py::make_tuple(py::int_(drawn), 4));
    rgba[py::make_tuple(all, 2)] = py::float_(1.0);
    rgba[py::make_tuple(all, 3)] = counts / np.attr("max")(counts);
    const double smoothing = 2.0 / 3.0;
    auto repeated = [&](py::object values) {
        return np.attr("repeat")(values, "repeats"_a = counts.attr("astype")("int64"));
    };
    auto column = [&](py::object array, std::int64_t j) {
        return array[py::make_tuple(all, py::int_(j))];
    };

    // One column per attribute (a pair of one attribute is one column). A categorical column
    // places each model at the level most of its rows hold.
    struct Column {
        std::string name;
        std::vector<std::int64_t> ids;  // 1-based input positions, one per level if categorical
        py::object levels, x;
    };
    std::vector<Column> columns;
    for (py::handle attribute : item(value, "attributes")) {
        Column c{py::str(item(attribute, "name")).cast<std::string>(), {},
                 item(attribute, "levels"), py::none()};
        // A second attribute with the same name as the first is dropped, which turns a feature
        // paired with itself into a single column.
        if (!columns.empty() && columns.front().name == c.name) continue;
        for (py::handle id : item(attribute, "ids")) {
            c.ids.push_back(vexo::bind::checked_int(id, "ids"));
        }
        py::list inputs;
        for (auto id : c.ids) inputs.append(py::int_(id - 1));
        // A numeric attribute uses the centre of its one input. For a categorical one, the level
        // column with the largest centre wins: centres [0.2, 0.7, 0.1] place the model at 1. On a
        // tie `argmax` takes the first level.
        c.x = c.levels.is_none()
                  ? column(centers, c.ids.front() - 1)
                  : py::object(centers[py::make_tuple(all, inputs)]
                                   .attr("argmax")("axis"_a = 1)
                                   .attr("astype")("float64"));
        columns.push_back(std::move(c));
    }

    // One row per model input: its weight, and what is left of it once its trend along its own
    // attribute is taken out (the level mean for a level input), drawn against the other column.
    struct Row {
        std::size_t column;
        std::int64_t id;
        py::object weight, residual, level_means;
    };
    std::vector<Row> rows;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& col = columns[c];
        for (auto id : col.ids) {
            Row r{c, id, column(weights, id - 1), py::none(), py::none()};
            py::object own;
            // The trend is fitted over the repeated points and read back at each model's last
            // copy, as in pair_plot.
            if (col.levels.is_none()) {
                py::object fit = smoothed(repeated(r.weight), repeated(col.x), smoothing, false);
                own = fit[np.attr("cumsum")(counts.attr("astype")("int64")) - py::int_(1)];
            } else {
                py::object at = col.x.attr("astype")("int64");
                const auto n_levels = py::len(col.levels);
                // Both sums are weighted by row count, so the level mean is too. Two models at one
                // level with 10 and 30 rows and weights 1 and 2 give 40 rows, a sum of 70 and a
                // mean of 1.75. `minlength` keeps a slot for each level, including those no model
                // stands at.
                py::object held = np.attr("bincount")(at, "weights"_a = counts,
                                                      "minlength"_a = n_levels);
                py::object sums = np.attr("bincount")(at, "weights"_a = counts * r.weight,
                                                      "minlength"_a = n_levels);
                // A level without rows is divided by 1 instead of 0, which avoids a NumPy warning,
                // and is then marked NaN so that the drawing loop can skip it.
                r.level_means = sums / np.attr("where")(np.attr("greater")(held, 0), held, 1.0);
                r.level_means[np.attr("equal")(held, 0)] = np.attr("nan");
                own = r.level_means[at];
            }
            r.residual = r.weight - own;
            rows.push_back(r);
        }
    }

    // Rows of an inch and a half or more, whatever the figure size asked for: a categorical
    // attribute adds a row per level, and each stays readable.
    py::tuple size = figsize.is_none() ? py::make_tuple(6, 6) : py::reinterpret_borrow<py::tuple>(figsize);
    const double width = size[0].cast<double>();
    // The requested height is a minimum. With 2 rows the formula gives 4.1, so a height of 6
    // stays; with 4 rows it gives 7.3 and the figure grows. The width is kept as asked.
    const double height =
        std::max(size[1].cast<double>(), 1.6 * static_cast<double>(rows.size()) + 0.9);
    py::object fig = plt.attr("figure")("figsize"_a = py::make_tuple(width, height));
    const auto n_rows = static_cast<py::ssize_t>(rows.size());
    const auto n_cols = static_cast<py::ssize_t>(columns.size());
    py::object gs = name("gridspec").attr("GridSpec")(n_rows, n_cols, "wspace"_a = 0.2,
                                                      "hspace"_a = 0.25);
    for (py::ssize_t i = 0; i < n_rows; ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        // `row.id` counts from 1 and column 0 is the intercept, so it indexes this array directly,
        // unlike `weights`, which is read at `id - 1`.
        const auto bound = symmetric_bound(column(bias_weight, row.id));
        for (py::ssize_t j = 0; j < n_cols; ++j) {
            const Column& col = columns[static_cast<std::size_t>(j)];
            py::object ax = fig.attr("add_subplot")(gs[py::make_tuple(py::int_(i), py::int_(j))]);
            // In the column of its own attribute a row shows the weight itself with its trend or
            // level means; in the other column it shows the residual and no curve.
            const bool own = row.column == static_cast<std::size_t>(j);
            ax.attr("scatter")(col.x, own ? row.weight : row.residual, "color"_a = rgba);
            if (own && col.levels.is_none()) {
                py::object trend = smoothed(repeated(row.weight), repeated(col.x), smoothing, true);
                ax.attr("plot")(column(trend, 0), column(trend, 1), "linewidth"_a = 2,
                                "linestyle"_a = "--", "c"_a = "red");
            } else if (own) {
                // A level's mean weight over its models, as a short bar at the level.
                const auto n_levels = static_cast<py::ssize_t>(py::len(col.levels));
                for (py::ssize_t level = 0; level < n_levels; ++level) {
                    const double mean = row.level_means[py::int_(level)].cast<double>();
                    // NaN marks a level at which no shown model stands, so there is no mean to
                    // draw.
                    if (!std::isfinite(mean)) continue;
                    const double at = static_cast<double>(level);
                    // The bar spans 0.3 to either side of the level: level 2 is drawn from 1.7 to
                    // 2.3, leaving a gap to its neighbours.
                    ax.attr("plot")(py::make_tuple(at - 0.3, at + 0.3), py::make_tuple(mean, mean),
                                    "linewidth"_a = 2, "linestyle"_a = "--", "c"_a = "red");
                }
            }
            ax.attr("axhline")(0, "linestyle"_a = "--", "color"_a = "black");
            if (bound) ax.attr("set_ylim")(-*bound, *bound);
            if (!col.levels.is_none()) {
                const auto n_levels = py::len(col.levels);
                ax.attr("set_xticks")(np.attr("arange")(n_levels));
                // Half a step beyond the outer levels, so 3 levels span -0.5 to 2.5. Fixed limits
                // keep levels without points visible and line up the cells of a column.
                ax.attr("set_xlim")(-0.5, static_cast<double>(n_levels) - 0.5);
                if (i == n_rows - 1) {
                    py::list texts;
                    for (py::handle level : col.levels) texts.append(py::str(level));
                    // More than three level texts are tilted and right-aligned, so that each ends
                    // at its tick.
                    ax.attr("set_xticklabels")(texts, "rotation"_a = n_levels > 3 ? 45 : 0,
                                               "ha"_a = n_levels > 3 ? "right" : "center");
                } else {
                    ax.attr("set_xticklabels")(py::list());
                }
            } else if (i < n_rows - 1) {
                ax.attr("xaxis").attr("set_ticklabels")(py::list());
            }
            if (j > 0) ax.attr("yaxis").attr("set_ticklabels")(py::list());
            if (j == 0) {
                // A row is labelled by its model input, not by its attribute, so each level of a
                // categorical attribute has its own label.
                ax.attr("set_ylabel")(py::str("w(") + py::str(names[py::int_(row.id - 1)]) +
                                          py::str(")"),
                                      "fontsize"_a = 11);
            }
            if (i == 0) {
                ax.attr("set_title")(col.name, "fontsize"_a = 13);
            }
            ax.attr("tick_params")("axis"_a = "both", "which"_a = "both", "length"_a = 0);
        }
    }
    note_drawn_models(fig, drawn, static_cast<std::int64_t>(py::len(item(value, "count_llms"))));
    gs.attr("tight_layout")(fig);
    plt.attr("show")();
}

}  // namespace vexo::insightkit
