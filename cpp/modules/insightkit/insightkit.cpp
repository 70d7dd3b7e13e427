#include "insightkit.hpp"

#include <tuple>

#include "vexo/bind/errors.hpp"
#include "vexo/bind/inputs.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace vexo::insightkit {

namespace {

py::object experiment_of(py::handle self) { return self.attr("experiment"); }
py::object model_of(py::handle self) { return self.attr("model"); }

py::dict record(const char* key, py::handle model, py::handle input, py::handle value) {
    py::dict r;
    r["key"] = key;
    r["model"] = model;
    r["input"] = input;
    r["value"] = value;
    return r;
}

py::dict typed_record(const char* key, py::handle model, const char* model_type,
                      py::handle input, py::handle value) {
    py::dict r;
    r["key"] = key;
    r["model"] = model;
    r["model_type"] = model_type;
    r["input"] = input;
    r["value"] = value;
    return r;
}

py::object draw(const char* drawing) { return name("InterpretGraph").attr(drawing); }

bool is_one_of(const std::string& cls, const char* a, const char* b) {
    return cls == a || cls == b;
}

// Positions at which `names` holds `wanted`.
std::vector<py::ssize_t> positions_of(py::handle names, py::handle wanted) {
    std::vector<py::ssize_t> found;
    py::ssize_t i = 0;
    for (py::handle n : names) {
        if (n.equal(wanted)) found.push_back(i);
        ++i;
    }
    return found;
}

// The 1-based position of a shortened feature name among the model's names, or 0 after the
// refusal when the cut name stands for several features.
py::ssize_t feature_position(py::handle names, py::handle shortened) {
    const auto found = positions_of(names, shortened);
    if (found.empty()) {
        vexo::bind::raise_index_error("feature " + vexo::bind::repr(shortened) +
                                      " is not among the model's feature names");
    }
    if (found.size() > 1) {
        py::print("Ambiguous feature name: " + py::str(shortened).cast<std::string>() +
                  " stands for more than one feature");
        return 0;
    }
    return found.front() + 1;
}

// The network inputs of one attribute of a ReLU network's local linear models, found by its
// shortened name: their 1-based positions and, for a categorical attribute (one input per
// level), its level texts and its importance. An interpretation object without attributes of
// its own has one input per feature, named as the feature. Nothing after the refusal when the
// cut name stands for several attributes.
struct AttributeInputs {
    py::list ids;
    py::object levels = py::none();
    py::object importance = py::none();
};

std::optional<AttributeInputs> attribute_inputs(py::handle stored, py::handle shortened) {
    AttributeInputs found;
    if (!py::hasattr(stored, "attribute_names")) {
        const py::ssize_t ind = feature_position(stored.attr("feature_names"), shortened);
        if (ind == 0) return std::nullopt;
        found.ids.append(ind);
        return found;
    }
    const py::ssize_t ind = feature_position(stored.attr("attribute_names"), shortened);
    if (ind == 0) return std::nullopt;
    const py::int_ a(ind - 1);
    for (py::handle i : stored.attr("attribute_inputs")[a]) {
        found.ids.append(py::int_(i.cast<py::ssize_t>() + 1));
    }
    found.levels = stored.attr("attribute_levels")[a];
    if (!found.levels.is_none()) found.importance = stored.attr("attribute_importance")[a];
    return found;
}

// The keys of `table` whose value is `display`: the inverse of a display-name table.
std::vector<py::object> keys_shown_as(py::handle table, py::handle display) {
    std::vector<py::object> keys;
    for (py::handle entry : table.attr("items")()) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(entry);
        if (py::object(kv[1]).equal(display)) keys.push_back(kv[0]);
    }
    return keys;
}

// The single key shown as `display`; a KeyError when none is, the refusal (and nothing) when
// several are, since picking one would silently show the wrong feature or term.
std::optional<py::object> only_key_shown_as(py::handle table, py::handle display,
                                            const char* what) {
    auto keys = keys_shown_as(table, display);
    if (keys.empty()) {
        py::list shown;
        for (py::handle name : table.attr("values")()) shown.append(name);
        throw py::key_error(std::string(what) + " " + vexo::bind::repr(display) +
                            " is not one of the model's: " + vexo::bind::repr(shown));
    }
    if (keys.size() > 1) {
        py::print("Ambiguous display name: " + py::str(display).cast<std::string>() +
                  " stands for more than one " + what);
        return std::nullopt;
    }
    return keys.front();
}

// One level of a categorical model input: its code in the data, the model's own key for it
// (the code as text) and its text in the data set.
struct Level {
    double code;
    py::object key;
    py::str text;
};

// The text of the level coded `code` of categorical feature `feature`, from the experiment's
// `data.categories`; the code itself when the data set has no text for it.
py::str level_text(py::handle texts, double code) {
    const py::ssize_t n_texts = texts.is_none() ? 0 : py::len(texts);
    if (std::floor(code) == code && code >= 0 && code < static_cast<double>(n_texts)) {
        return py::str(texts[py::int_(static_cast<py::ssize_t>(code))]);
    }
    return py::str(py::module_::import("builtins").attr("format")(code, "g"));
}

// The level texts of a categorical feature in the data's order, or None.
py::object level_texts(py::handle experiment, py::handle feature) {
    py::object texts = py::none();
    swallow_exceptions([&] {
        py::object table = experiment.attr("data").attr("categories");
        if (table.contains(feature)) texts = table[feature];
    });
    return texts;
}

// The codes `codes` of categorical feature `feature` as their level texts.
py::list texts_of_codes(py::handle experiment, py::handle feature, py::handle codes) {
    py::object texts = level_texts(experiment, feature);
    py::list out;
    for (py::handle c : codes) {
        const double code = py::float_(py::reinterpret_borrow<py::object>(c)).cast<double>();
        out.append(level_text(texts, code));
    }
    return out;
}

// The levels a model's category mapping knows, in the data's order (ascending code), each with
// its level text.
std::vector<Level> data_order_levels(py::handle experiment, py::handle feature,
                                     py::handle mapping) {
    py::object texts = level_texts(experiment, feature);
    std::vector<Level> levels;
    for (py::handle key : mapping) {
        const double code = py::float_(py::reinterpret_borrow<py::object>(key)).cast<double>();
        levels.push_back({code, py::reinterpret_borrow<py::object>(key), level_text(texts, code)});
    }
    std::stable_sort(levels.begin(), levels.end(),
                     [](const Level& a, const Level& b) { return a.code < b.code; });
    return levels;
}

// The categorical main effect of an explainable boosting machine with its bars and density
// in the data's order and labelled with the level texts; the model keeps them in the order of
// its own mapping, whose keys are the codes as text.
void ebm_categorical_payload(py::handle experiment, py::handle feature, py::handle mapping,
                             py::handle entry, py::dict& payload) {
    py::object np = name("np");
    const auto levels = data_order_levels(experiment, feature, mapping);
    // Position of each key in the mapping's own order, which the entry's arrays follow.
    py::dict position;
    py::ssize_t i = 0;
    for (py::handle key : mapping) position[key] = py::int_(i++);
    py::list order, texts;
    for (const Level& level : levels) {
        order.append(position[level.key]);
        texts.append(level.text);
    }
    py::object output = py::module_::import("builtins").attr("dict")(entry);
    py::object density = py::module_::import("builtins").attr("dict")(entry[py::str("density")]);
    py::object index = np.attr("asarray")(order, "dtype"_a = "int64");
    output[py::str("values")] = np.attr("asarray")(entry[py::str("values")])[index];
    density[py::str("scores")] = np.attr("asarray")(density[py::str("scores")])[index];
    density[py::str("names")] = texts;
    output[py::str("density")] = density;
    payload["categories"] = texts;
    payload["output"] = output;
}

// The levels of categorical feature `feature` that an effect drawn over the level texts
// `drawn` leaves out, each with its reason (level text -> reason): the model learnt no effect
// for a level that no training row holds. Empty when none is left out.
py::dict undrawn_levels(py::handle experiment, py::handle feature, py::handle drawn) {
    py::dict unmeasured;
    py::object every = level_texts(experiment, feature);
    if (every.is_none()) return unmeasured;
    py::list shown(py::reinterpret_borrow<py::object>(drawn));
    for (py::handle text : every) {
        py::str t(text);
        if (!shown.contains(t)) unmeasured[t] = "no training rows";
    }
    return unmeasured;
}

// Kept in a main effect payload only when a level is left out.
void note_undrawn_levels(py::handle experiment, py::handle feature, py::handle drawn,
                         py::dict& payload) {
    py::dict unmeasured = undrawn_levels(experiment, feature, drawn);
    if (py::len(unmeasured) > 0) payload["unmeasured"] = unmeasured;
}

void main_effect(py::object self, py::object feature, py::object figsize) {
    py::object experiment = experiment_of(self), model = model_of(self);
    py::object np = name("np");
    py::object exp = experiment.attr("get_interpret")(model);
    const std::string cls = estimator_class_name(experiment, model);
    // The families with shape functions look the feature up in them.
    const bool shaped = cls.rfind("ExplainableBoosting", 0) == 0 || cls.rfind("GAM", 0) == 0 ||
                        cls.rfind("ReluDNN", 0) == 0;
    py::object known = py::getattr(experiment.attr("data"), "feature_names", py::none());
    if (shaped && !known.is_none()) {
        py::list names(known);
        if (!py::isinstance<py::str>(feature) || !names.contains(feature)) {
            vexo::bind::raise_value_error(
                "feature " + vexo::bind::brief(feature) + " is not a feature of the model; "
                "choose one of " + vexo::bind::quoted_list(names.cast<std::vector<std::string>>()));
        }
    }
    py::dict input;
    py::object value = py::none();
    const char* model_type = "others";
    if (is_one_of(cls, "ExplainableBoostingClassifier", "ExplainableBoostingRegressor")) {
        model_type = "ebm";
        py::object entry = exp.attr("main_effect_")[feature];
        py::object f = entry[py::str("fidx")][py::int_(0)];
        py::object feature_type = exp.attr("estimator").attr("feature_types")[f];
        py::dict payload;
        payload["feature"] = feature;
        payload["feature_type"] = feature_type;
        if (is_text(feature_type, "categorical")) {
            py::object mapping = exp.attr("estimator").attr("preprocessor_").attr("col_mapping_")[f];
            ebm_categorical_payload(experiment, feature, mapping, entry, payload);
            note_undrawn_levels(experiment, feature, payload["categories"], payload);
        } else {
            const int mesh_grid = 100;
            py::object grid_input =
                np.attr("zeros")(py::make_tuple(mesh_grid, exp.attr("n_features_in_")));
            py::object xgrid = np.attr("linspace")(exp.attr("min_value_")[f],
                                                   exp.attr("max_value_")[f], mesh_grid);
            grid_input[py::make_tuple(py::slice(py::none(), py::none(), py::none()), f)] = xgrid;
            payload["xgrid"] = xgrid;
            payload["ygrid"] = entry[py::str("predict_func")](grid_input);
            payload["output"] = entry;
        }
        value = payload;
    } else if (is_one_of(cls, "GAMINetRegressor", "GAMINetClassifier")) {
        model_type = "gami";
        py::object entry = exp[feature];
        py::dict payload;
        payload["feature"] = feature;
        payload["feature_type"] = entry[py::str("type")];
        payload["output"] = entry;
        value = payload;
    } else if (is_one_of(cls, "ReluDNNRegressor", "ReluDNNClassifier")) {
        model_type = "dnn";
        feature = experiment.attr("data").attr("truncated_columns_dict_10")[feature];
        auto inputs =
            attribute_inputs(experiment.attr("interpret_result_dict")[model], feature);
        if (!inputs) return;
        py::dict payload;
        payload["feature"] = feature;
        payload["feature_id"] = inputs->ids[0];
        for (const char* attr : {"n_features", "nllms_top", "sample_idx_by_llms", "x",
                                 "all_weights", "feature_names", "feature_importance"}) {
            payload[attr] = exp.attr(attr);
        }
        // A categorical attribute is profiled level by level, by its own importance.
        if (!inputs->levels.is_none()) {
            payload["levels"] = inputs->levels;
            payload["level_ids"] = inputs->ids;
            payload["importance"] = inputs->importance;
        }
        value = payload;
    } else if (is_one_of(cls, "GAMRegressor", "GAMClassifier")) {
        model_type = "gam";
        py::object entry = exp[py::str("effect")][feature];
        py::dict payload;
        payload["feature"] = feature;
        payload["feature_type"] = entry[py::str("feature_type")];
        if (is_text(entry[py::str("feature_type")], "categorical")) {
            // The shape function is kept over the codes; the figure names them by their texts.
            auto builtins = py::module_::import("builtins");
            py::object output = builtins.attr("dict")(entry);
            py::list texts = texts_of_codes(experiment, feature, entry[py::str("inputs")]);
            output[py::str("inputs")] = texts;
            py::object density = builtins.attr("dict")(entry[py::str("density")]);
            density[py::str("names")] = texts;
            output[py::str("density")] = density;
            payload["output"] = output;
            note_undrawn_levels(experiment, feature, texts, payload);
        } else {
            payload["output"] = entry;
        }
        value = payload;
    }
    input["feature"] = feature;
    draw("plot_main_effect")(typed_record("main_effect", model, model_type, input, value),
                             "figsize"_a = figsize);
}

// The grid of one side of a pair term: 100 evenly spaced values over a continuous feature's
// range, or each level the model knows of a categorical one, in the data's order and drawn as
// one band each. `descending` reverses it (the vertical side, whose first row is drawn on top).
struct Side {
    py::object grid;
    py::object low, high;
    py::object labels = py::none();
};

Side pair_side(py::handle experiment, py::handle exp, py::handle f, bool descending) {
    py::object np = name("np");
    const py::slice reverse(py::none(), py::none(), py::int_(-1));
    Side side;
    py::object kind = exp.attr("estimator").attr("feature_types")[f];
    if (is_text(kind, "categorical")) {
        py::object mapping = exp.attr("estimator").attr("preprocessor_").attr("col_mapping_")[f];
        py::object feature = exp.attr("feature_names_")[f];
        py::list codes, texts;
        for (const Level& level : data_order_levels(experiment, feature, mapping)) {
            codes.append(level.code);
            texts.append(level.text);
        }
        side.grid = np.attr("asarray")(codes, "dtype"_a = "float64");
        side.low = py::float_(-0.5);
        side.high = py::float_(static_cast<double>(py::len(codes)) - 0.5);
        side.labels = texts;
    } else {
        side.low = exp.attr("min_value_")[f];
        side.high = exp.attr("max_value_")[f];
        side.grid = np.attr("linspace")(side.low, side.high, 100);
    }
    if (descending) side.grid = side.grid[reverse];
    return side;
}

// The spread of the model's additive score over the training rows: the scale against which a
// pair term's values are told apart from rounding noise. None when it cannot be computed.
py::object score_spread(py::handle experiment, py::handle exp) {
    py::object spread = py::none();
    swallow_exceptions([&] {
        py::object rows = experiment.attr("data").attr("train_x");
        py::object total = exp.attr("term_contributions")(rows).attr("sum")("axis"_a = 1);
        spread = py::float_(name("np").attr("ptp")(total));
    });
    return spread;
}

// The surface of an explainable boosting machine's pair term: the first feature across
// (ascending), the second down (descending, so row 0 is its largest value or last level).
py::dict ebm_surface(py::handle experiment, py::handle exp, py::handle entry) {
    py::object np = name("np");
    py::object fidx = entry[py::str("fidx")];
    py::object f0 = fidx[py::int_(0)], f1 = fidx[py::int_(1)];
    const Side first = pair_side(experiment, exp, f0, false);
    const Side second = pair_side(experiment, exp, f1, true);
    const py::ssize_t n0 = py::len(first.grid), n1 = py::len(second.grid);
    py::tuple mesh = np.attr("meshgrid")(first.grid, second.grid);
    py::object grid_input =
        np.attr("zeros")(py::make_tuple(n0 * n1, exp.attr("n_features_in_")));
    const py::slice all;
    py::list both;
    both.append(mesh[0].attr("reshape")(-1, 1));
    both.append(mesh[1].attr("reshape")(-1, 1));
    py::list columns;
    columns.append(f0);
    columns.append(f1);
    grid_input[py::make_tuple(all, columns)] = np.attr("hstack")(both);
    py::object ygrid = entry[py::str("predict_func")](grid_input).attr("reshape")(n1, n0);
    py::list extent;
    extent.append(first.low);
    extent.append(first.high);
    extent.append(second.low);
    extent.append(second.high);
    py::dict value;
    value["extent"] = extent;
    value["ygrid"] = ygrid;
    value["importance"] = entry[py::str("importance")];
    if (!first.labels.is_none()) value["xticklabels"] = first.labels;
    // Listed from the bottom up, as the axis reads: the last row first.
    if (!second.labels.is_none()) value["yticklabels"] = second.labels;
    // A categorical side without a band for a level says so: feature -> {level: reason}.
    py::dict unmeasured;
    for (const auto& [f, side, key] : {std::tuple{f0, &first, "feature0_name"},
                                       std::tuple{f1, &second, "feature1_name"}}) {
        if (side->labels.is_none()) continue;
        py::object feature = exp.attr("feature_names_")[f];
        value[key] = feature;
        py::dict left = undrawn_levels(experiment, feature, side->labels);
        if (py::len(left) > 0) unmeasured[feature] = left;
    }
    if (py::len(unmeasured) > 0) value["unmeasured"] = unmeasured;
    value["noise_scale"] = score_spread(experiment, exp);
    return value;
}

void interaction_effect(py::object self, py::object feature0, py::object feature1,
                        py::object figsize) {
    if (is_text(feature0, "None")) {
        refuse("No interaction effect");
        return;
    }
    // An interaction needs its two features by name; joined below into the term's display name.
    if (feature1.is_none()) {
        vexo::bind::raise_type_error(
            "feature1 is needed: an interaction effect is drawn for two features, feature0 and "
            "feature1, and feature1 is None");
    }
    for (auto [arg, argname] :
         {std::pair{feature0, "feature0"}, std::pair{feature1, "feature1"}}) {
        if (!py::isinstance<py::str>(arg)) {
            vexo::bind::raise_type_error(std::string(argname) +
                                         " must be a feature name (text), got " +
                                         vexo::bind::brief(arg));
        }
    }
    py::object experiment = experiment_of(self), model = model_of(self);
    py::object exp = experiment.attr("get_interpret")(model);
    py::object combine = feature0 + py::str(" x ") + feature1;
    py::object combine2 = feature1 + py::str(" x ") + feature0;
    const std::string cls = estimator_class_name(experiment, model);
    py::dict input;
    py::object value = py::none();
    const char* model_type = "others";
    const bool ebm = is_one_of(cls, "ExplainableBoostingClassifier", "ExplainableBoostingRegressor");
    const bool gami = is_one_of(cls, "GAMINetRegressor", "GAMINetClassifier");
    if (ebm || gami) {
        model_type = ebm ? "ebm" : "gami";
        py::object active = experiment.attr("act_inter_lis")[model];
        py::object display;
        if (active.contains(combine)) {
            display = combine;
        } else if (active.contains(combine2)) {
            display = combine2;
        } else {
            refuse("No this interaction effect");
            return;
        }
        auto term = only_key_shown_as(experiment.attr("inter_effect_trunc_dict")[model], display,
                                      "interaction");
        if (!term) return;
        input["feature0"] = *term;
        input["feature1"] = feature1;
        value = ebm ? py::object(ebm_surface(experiment, exp, exp.attr("interaction_")[*term]))
                    : py::object(exp[*term]);
    } else if (is_one_of(cls, "ReluDNNRegressor", "ReluDNNClassifier")) {
        model_type = "dnn";
        py::object data = experiment.attr("data");
        py::object cut10 = data.attr("truncated_columns_dict_10");
        py::object cut15 = data.attr("truncated_columns_dict_15");
        py::list feature_idx, attributes;
        py::object shortened[2];
        int i = 0;
        for (py::object f : {feature0, feature1}) {
            auto full = only_key_shown_as(cut15, f, "feature");
            if (!full) return;
            shortened[i] = cut10[*full];
            // A categorical attribute takes part with every level's input.
            auto inputs = attribute_inputs(exp, shortened[i]);
            if (!inputs) return;
            for (py::handle id : inputs->ids) feature_idx.append(id);
            py::dict attribute;
            attribute["name"] = shortened[i];
            attribute["ids"] = inputs->ids;
            attribute["levels"] = inputs->levels;
            attributes.append(attribute);
            ++i;
        }
        input["feature0"] = shortened[0];
        input["feature1"] = shortened[1];
        py::dict payload;
        payload["feature_idx"] = feature_idx;
        payload["attributes"] = attributes;
        for (const char* attr : {"nllms_top", "all_bias_weight", "all_weights", "center_llms",
                                 "count_llms", "all_biases", "feature_names"}) {
            payload[attr] = exp.attr(attr);
        }
        value = payload;
    } else {
        input["feature0"] = feature0;
        input["feature1"] = feature1;
    }
    draw("plot_interaction_effect")(
        typed_record("interaction_effect", model, model_type, input, value),
        "figsize"_a = figsize);
}

void ei(py::object self, py::object figsize) {
    py::object payload = experiment_of(self).attr("interpret_ei")(model_of(self));
    draw("plot_ei")(record("ei", model_of(self), py::none(), payload), "figsize"_a = figsize);
}

void coef(py::object self, py::object show_feature, py::object figsize) {
    py::object payload = experiment_of(self).attr("interpret_ei")(model_of(self));
    // A group the coefficients do not have drew an empty chart without a word. "Numeric" is
    // always a group (the panel offers it), empty only where every feature is categorical.
    if (py::isinstance<py::dict>(payload) && payload.contains("type") &&
        py::object(payload["type"]).equal(py::str("coefficient")) &&
        payload.contains("feature_hier") && !show_feature.equal(py::str("Numeric"))) {
        py::list groups;
        groups.append("Numeric");
        for (py::handle g : payload["feature_hier"]) {
            if (!groups.contains(g)) groups.append(g);
        }
        if (!groups.contains(show_feature)) {
            vexo::bind::raise_value_error(
                "show_feature must be \"Numeric\" or a categorical feature of the model, got " +
                vexo::bind::brief(show_feature) + "; the groups are " +
                py::str(vexo::bind::lib("vexo.data.base").attr("few_values")(groups))
                    .cast<std::string>());
        }
    }
    draw("plot_coef")(record("glm_coef", model_of(self), py::none(), payload), show_feature,
                      "figsize"_a = figsize);
}

py::object fi(py::object self, py::object return_data, py::object figsize) {
    py::object payload = experiment_of(self).attr("interpret_fi")(model_of(self));
    draw("plot_fi")(record("fi", model_of(self), py::none(), payload), "figsize"_a = figsize);
    if (!py::bool_(return_data)) return py::none();
    // A copy without the title: the experiment's own payload stays whole for the next call.
    py::object data = py::module_::import("builtins").attr("dict")(payload);
    data.attr("pop")("title", py::none());
    return data;
}

void ei_local(py::object self, py::object idx, py::object figsize) {
    py::object payload = experiment_of(self).attr("interpret_local_effect")(
        "model"_a = model_of(self), "sample_index"_a = idx);
    py::dict input;
    input["idx"] = idx;
    draw("plot_ei_local")(record("local_ei", model_of(self), input, payload),
                          "figsize"_a = figsize);
}

py::object fi_local(py::object self, py::object idx, py::object centered, py::object return_data,
                    py::object figsize) {
    py::object payload = experiment_of(self).attr("interpret_local_fi")(
        "model"_a = model_of(self), "sample_index"_a = idx, "centered"_a = centered);
    py::dict input;
    input["idx"] = idx;
    py::dict rec = record("local_fi", model_of(self), input, payload);
    draw("plot_fi_local")(rec, "figsize"_a = figsize);
    if (py::bool_(return_data)) return std::move(rec);
    return py::none();
}

void get_tree(py::object self, py::object root, py::object depth, py::object figsize) {
    py::object payload = experiment_of(self).attr("interpret_result_dict")[model_of(self)];
    py::dict input;
    input["depth"] = depth;
    input["root"] = root;
    draw("plot_tree_diag")(record("global_tree", model_of(self), input, payload),
                           "figsize"_a = figsize);
}

void get_local_tree(py::object self, py::object idx, py::object /*figsize*/) {
    py::object payload = experiment_of(self).attr("interpret_local_tree")(model_of(self), idx);
    py::dict input;
    input["idx"] = idx;
    py::dict rec = record("global_tree", model_of(self), input, payload);
    if (payload.is_none()) {
        draw("plot_local_tree")(rec);
        return;
    }
    // Twenty inches wide and an inch per node shown, whatever size was asked for.
    const py::ssize_t n = py::len(payload[py::str("node_related")]);
    draw("plot_local_tree")(rec, "figsize"_a = py::make_tuple(20, n));
}

void llm_df(py::object self) {
    const bool done = swallow_exceptions([&] {
        py::object stored = experiment_of(self).attr("interpret_result_dict")[model_of(self)];
        py::object table = stored.attr("summary")();
        py::dict rec = record("llm_summary", model_of(self), py::none(), table);
        name("display")(rec["value"]);
    });
    if (!done) not_supported();
}

void llm_violin(py::object self, py::object figsize) {
    const bool done = swallow_exceptions([&] {
        auto stored = [&] {
            return experiment_of(self).attr("interpret_result_dict")[model_of(self)];
        };
        py::dict value;
        for (const char* member :
             {"feature_names", "all_bias_weight", "count_llms", "feature_importance"}) {
            value[member] = stored().attr(member);
        }
        draw("plot_llm_violin")(record("llm_violin", model_of(self), py::none(), value),
                                "figsize"_a = figsize);
    });
    if (!done) not_supported();
}

bool is_relu_network(py::handle self) {
    return is_one_of(estimator_class_name(experiment_of(self), model_of(self)),
                     "ReluDNNRegressor", "ReluDNNClassifier");
}

py::object model_interpret(py::object self, py::object show, py::object uni_feature,
                           py::object bi_features, py::object sample_id, py::object return_data,
                           py::object root, py::object depth, py::object centered,
                           py::object figsize) {
    // None asks for nothing. Anything else that names no view is refused: a misspelt name drew
    // nothing without a word, as if the model had nothing to show.
    static const char* const kViews[] = {"global_fi", "global_ei", "global_effect_plot",
                                         "local_fi", "local_ei", "llm_summary", "llm_violin",
                                         "llm_pc", "tree_global", "tree_local", "glm_coef"};
    std::string known;
    for (const char* v : kViews) known += std::string(known.empty() ? "\"" : ", \"") + v + "\"";
    if (show.is_none()) return py::none();
    if (!py::isinstance<py::str>(show)) {
        vexo::bind::raise_type_error("show must be the name of a view (a text) or None, got " +
                                     vexo::bind::brief(show) + "; the views are " + known);
    }
    const std::string view = show.cast<std::string>();
    if (std::none_of(std::begin(kViews), std::end(kViews),
                     [&](const char* v) { return view == v; })) {
        vexo::bind::raise_value_error("show must name a view, got " + vexo::bind::repr(show) +
                                      "; the views are " + known);
    }
    // Each view runs the request of the same object, with the arguments it takes from here.
    if (view == "global_fi") {
        py::object data = self.attr("fi")("return_data"_a = return_data, "figsize"_a = figsize);
        return py::bool_(return_data) ? data : py::none();
    }
    if (view == "global_ei" || view == "llm_pc") {
        // The effect importance of a ReLU network is its parallel coordinate plot.
        if (is_relu_network(self) == (view == "global_ei")) {
            not_supported();
        } else {
            self.attr("ei")("figsize"_a = figsize);
        }
        return py::none();
    }
    if (view == "global_effect_plot") {
        // The first two entries are the pair: fewer, or one text, name no pair.
        if (!bi_features.is_none()) {
            const std::string wanted = "bi_features must name two features, such as "
                                       "['X0', 'X1'], got " + vexo::bind::brief(bi_features);
            if (py::isinstance<py::str>(bi_features) || !py::hasattr(bi_features, "__len__")) {
                vexo::bind::raise_type_error(wanted);
            }
            if (py::len(bi_features) < 2) vexo::bind::raise_index_error(wanted);
        }
        if (bi_features.is_none()) {
            self.attr("main_effect")(uni_feature, "figsize"_a = figsize);
        } else if (uni_feature.is_none()) {
            py::object first = bi_features[py::int_(0)], second = bi_features[py::int_(1)];
            self.attr("interaction_effect")(first, second, "figsize"_a = figsize);
        } else {
            refuse("Cannot input both uni_feature and bi_features");
        }
        return py::none();
    }
    if (view == "local_fi") {
        py::object data = self.attr("fi_local")(sample_id, "centered"_a = centered,
                                                "return_data"_a = return_data,
                                                "figsize"_a = figsize);
        return py::bool_(return_data) ? data : py::none();
    }
    if (view == "local_ei") {
        self.attr("ei_local")(sample_id, "figsize"_a = figsize);
    } else if (view == "llm_summary") {
        self.attr("llm_df")();
    } else if (view == "llm_violin") {
        self.attr("llm_violin")();
    } else if (view == "tree_global") {
        self.attr("get_tree")(root, depth);
    } else if (view == "tree_local") {
        self.attr("get_local_tree")(sample_id);
    } else if (view == "glm_coef") {
        // Without a group the numeric coefficients are shown, not an empty chart.
        self.attr("coef")(uni_feature.is_none() ? py::object(py::str("Numeric")) : uni_feature);
    }
    return py::none();
}

}  // namespace

void register_insightkit(py::module_& m) {
    py::class_<Insightkit> cls(
        m, "Insightkit", py::dynamic_attr(),
        "Interpretation requests for one registered model of an experiment. Every request asks "
        "the experiment anew, wraps its answer in a result record and draws it with one "
        "InterpretGraph function; nothing is cached here.");
    const py::tuple size86 = py::make_tuple(8, 6), size2010 = py::make_tuple(20, 10);
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object experiment, py::object model) {
            py::handle self = vexo::bind::construct<Insightkit>(v_h);
            if (!py::hasattr(experiment, "interpret_result_dict")) {
                vexo::bind::raise_attribute_error(
                    "experiment must be an Experiment holding the registered model (it has no "
                    "interpret_result_dict), got " + vexo::bind::brief(experiment));
            }
            // A list, a tuple or a number is no name: the registry would fail on it in Python's
            // words or say that no model of that name is there.
            if (!py::isinstance<py::str>(model)) {
                vexo::bind::raise_type_error("model must be one registered model name (a text), "
                                             "got " + vexo::bind::brief(model));
            }
            self.attr("experiment") = experiment;
            self.attr("model") = model;
            if (!experiment.attr("interpret_result_dict").attr("keys")().contains(model)) {
                if (py::hasattr(experiment, "registered_pipeline")) {
                    py::object registered = experiment.attr("registered_pipeline");
                    if (!registered.contains(model)) {
                        const bool none = py::len(registered) == 0;
                        vexo::bind::raise_key_error(
                            "No registered model named \"" + model.cast<std::string>() + "\"; " +
                            (none ? std::string("no model is registered yet")
                                  : "registered: " + py::str(vexo::bind::lib("vexo.data.base")
                                                                 .attr("few_values")(registered))
                                                         .cast<std::string>()));
                    }
                }
                experiment.attr("interpret_single")(model);
            }
        },
        vexo::bind::constructor(), py::arg("experiment") = py::none(),
        py::arg("model") = py::str(""),
        "Keeps `experiment` (default None) and the registered model name `model` (default "
        "\"\"), and has the experiment interpret the model when it has not yet.");
    cls.def("model_interpret", &model_interpret, py::arg("show") = py::none(),
            py::arg("uni_feature") = py::none(), py::arg("bi_features") = py::none(),
            py::arg("sample_id") = 0, py::arg("return_data") = false, py::arg("root") = 0,
            py::arg("depth") = 3, py::arg("centered") = true, py::arg("figsize") = size86,
            "Runs the view named by `show`: \"global_fi\", \"global_ei\", "
            "\"global_effect_plot\" (`uni_feature` or the first two `bi_features`), "
            "\"local_fi\", \"local_ei\" (`sample_id`, default 0), \"llm_summary\", "
            "\"llm_violin\", \"llm_pc\", \"tree_global\" (`root` 0, `depth` 3), \"tree_local\" "
            "or \"glm_coef\" (group `uni_feature`, \"Numeric\" when None); None shows nothing, "
            "and another value is refused, naming the views. Returns the data of "
            "\"global_fi\" and \"local_fi\" when `return_data`, else None.");
    cls.def("fi", &fi, py::arg("return_data") = false, py::arg("figsize") = size86,
            "Draws the feature importance. With `return_data` (default False) returns a copy of "
            "the payload without its \"title\"; else None.");
    cls.def("ei", &ei, py::arg("figsize") = size86,
            "Draws the effect importance (the parallel coordinate plot for ReLU networks).");
    cls.def("coef", &coef, py::arg("show_feature") = py::str("Numeric"),
            py::arg("figsize") = size86,
            "Draws the coefficients of a linear model in the group `show_feature` (default "
            "\"Numeric\", or a categorical feature's name); another group is refused, naming "
            "the groups.");
    cls.def("main_effect", &main_effect, py::arg("feature"), py::arg("figsize") = size86,
            "Draws the main effect of `feature` for the model's family.");
    cls.def("interaction_effect", &interaction_effect, py::arg("feature0"),
            py::arg("feature1") = py::none(), py::arg("figsize") = size86,
            "Draws the interaction of `feature0` and `feature1`; `feature0` \"None\" prints "
            "\"No interaction effect\", an inactive pair \"No this interaction effect\".");
    cls.def("ei_local", &ei_local, py::arg("idx"), py::arg("figsize") = size86,
            "Draws the local effects of sample `idx`.");
    cls.def("fi_local", &fi_local, py::arg("idx"), py::arg("centered") = true,
            py::arg("return_data") = false, py::arg("figsize") = size86,
            "Draws the local feature importance of sample `idx` (`centered` default True). With "
            "`return_data` returns the record drawn; else None.");
    cls.def("get_tree", &get_tree, py::arg("root") = 0, py::arg("depth") = 3,
            py::arg("figsize") = py::none(),
            "Draws the model's decision tree from node `root` (default 0), `depth` (default 3) "
            "levels deep; `figsize` None (default) fits a notebook card.");
    cls.def("get_local_tree", &get_local_tree, py::arg("idx"), py::arg("figsize") = size2010,
            "Draws the decision path of sample `idx`, 20 inches wide and an inch per node shown; "
            "`figsize` is not used.");
    cls.def("llm_df", &llm_df,
            "Displays the summary table of the model's local linear models, or prints \"Not "
            "supported\".");
    cls.def("llm_violin", &llm_violin, py::arg("figsize") = size86,
            "Draws the violin plot of the local linear coefficients, or prints \"Not "
            "supported\".");
}

}  // namespace vexo::insightkit
