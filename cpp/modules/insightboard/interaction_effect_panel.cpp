// The interaction effect view: a feature pair (ReLU networks) or an interaction term.
#include "insightboard.hpp"

namespace vexo::insightboard {

namespace {

using vexo::panels::make;

py::dict chooser_style() { return py::dict("description_width"_a = "initial"); }

// The term name of an interaction display name, through the experiment's table (the display
// name itself when the table does not list it).
py::object term_of(py::handle self, py::handle display) {
    py::object table = self.attr("experiment").attr("inter_effect_trunc_dict");
    py::object model = self.attr("model");
    if (table.contains(model)) {
        for (py::handle item : table[model].attr("items")()) {
            py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
            if (py::object(kv[1]).equal(display)) return kv[0];
        }
    }
    return py::reinterpret_borrow<py::object>(display);
}

// Draws the chosen interaction. A choice the families cannot turn into a pair of features
// is refused in the output area instead of failing on a missing second feature.
void interpret_inter(py::object self, py::object feature0, py::object feature1) {
    const bool ebm =
        class_is(self, {"ExplainableBoostingClassifier", "ExplainableBoostingRegressor"});
    const bool gami = class_is(self, {"GAMINetRegressor", "GAMINetClassifier"});
    const bool relu = class_is(self, {"ReluDNNRegressor", "ReluDNNClassifier"});
    if (!relu && py::str("None").equal(feature0)) {
        py::print("No interaction effect");
        return;
    }
    py::object stored =
        ebm || gami ? py::object(self.attr("experiment").attr("interpret_result_dict")[self.attr("model")])
                    : py::object(py::none());
    if (ebm) {
        py::list names(stored.attr("feature_names_"));
        if (!names.contains(feature0)) {
            py::object fidx = stored.attr("interaction_")[term_of(self, feature0)]["fidx"];
            feature1 = names[fidx[py::int_(1)]];
            feature0 = names[fidx[py::int_(0)]];
        }
    } else if (gami) {
        py::object record = stored[term_of(self, feature0)];
        if (py::str("pairwise").equal(record["type"])) {
            feature1 = record["feature_name2"];
            feature0 = record["feature_name1"];
        }
    } else if (!relu) {
        py::print("Not supported");
        return;
    }
    if (feature1.is_none() && !py::str("None").equal(feature0)) {
        py::print(relu ? "No interaction effect" : "No this interaction effect");
        return;
    }
    kit(self).attr("interaction_effect")("feature0"_a = feature0, "feature1"_a = feature1,
                                         "figsize"_a = self.attr("inter_figsize"));
}

}  // namespace

py::object interaction_effect_panel(py::object self) {
    py::object experiment = self.attr("experiment"), model = self.attr("model");
    py::object width = vexo::panels::layout(py::dict("width"_a = self.attr("widget_size")));
    auto callback = [self](const py::dict& a) {
        py::object second = a.contains("feature1") ? py::object(a["feature1"]) : py::object(py::none());
        interpret_inter(self, a["feature0"], second);
    };
    if (class_is(self, {"ReluDNNRegressor", "ReluDNNClassifier"})) {
        py::object cut15 = experiment.attr("data").attr("truncated_columns_dict_15");
        py::list act_show_lis;
        for (py::handle f : experiment.attr("act_fea_lis")[model]) act_show_lis.append(cut15[f]);
        self.attr("inter_figsize") = py::make_tuple(6, 6);
        // With fewer than two active features the choosers offer what exists; the output
        // then says there is no interaction.
        auto pick = [&](py::ssize_t i) {
            return i < static_cast<py::ssize_t>(py::len(act_show_lis)) ? py::object(act_show_lis[i]) : py::object(py::none());
        };
        py::object bi_feature_0 = make(
            "Dropdown", py::dict("options"_a = act_show_lis, "value"_a = pick(0),
                                 "description"_a = "Feature 1:", "disabled"_a = false,
                                 "style"_a = chooser_style()));
        py::object bi_feature_1 = make(
            "Dropdown", py::dict("options"_a = act_show_lis, "value"_a = pick(1),
                                 "description"_a = "Feature 2:", "disabled"_a = false,
                                 "style"_a = chooser_style()));
        const bool too_few = py::len(act_show_lis) < 2;
        py::object out1 = vexo::panels::interactive_output(
            "Insightboard.interaction_effect_panel.interpret_inter", kModule,
            {{"feature0", bi_feature_0}, {"feature1", bi_feature_1}},
            [self, too_few, callback](const py::dict& a) {
                if (too_few) {
                    py::print("No interaction effect");
                    return;
                }
                callback(a);
            });
        // Two choosers as wide as their options may not fit the column side by side: the
        // second goes under the first instead of being cut off by the column.
        py::object choosers = vexo::panels::hbox(
            {bi_feature_0, bi_feature_1},
            py::dict("layout"_a = vexo::panels::layout(py::dict("flex_flow"_a = "row wrap"))));
        return vexo::panels::vbox({choosers, margin_top("10px"), out1},
                                  py::dict("layout"_a = width));
    }
    if (class_is(self, {"GLMRegressor", "GLMClassifier", "VxDecisionTreeRegressor",
                        "VxDecisionTreeClassifier", "GAMRegressor", "GAMClassifier"})) {
        return make("Box", py::dict("layout"_a = width));
    }
    py::list act_inter_lis(experiment.attr("act_inter_lis")[model]);
    self.attr("inter_figsize") = py::make_tuple(8, 6);
    py::list options = act_inter_lis;
    if (py::len(act_inter_lis) == 0) {
        options = py::list();
        options.append("None");
    }
    py::object feature_1 = make(
        "Dropdown", py::dict("options"_a = options, "value"_a = py::object(options[0]),
                             "description"_a = "Interaction effect:", "disabled"_a = false,
                             "style"_a = chooser_style()));
    py::object out1 = vexo::panels::interactive_output(
        "Insightboard.interaction_effect_panel.interpret_inter", kModule,
        {{"feature0", feature_1}}, callback);
    return vexo::panels::vbox({feature_1, margin_top("10px"), out1}, py::dict("layout"_a = width));
}

}  // namespace vexo::insightboard
