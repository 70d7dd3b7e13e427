/*
 * Exposes the panel to Python as the class Insightboard, binding its constructor and the builder
 * functions. The C++ struct is empty: the constructor writes the experiment, model, platform and
 * layout sizes as instance attributes, and the builders read them back from there. It sets no
 * `insightkit`; the static builders create one through renew_insightkit, while the drawing
 * callbacks of the live ones read whatever the panel holds when they run.
 */
#include "insightboard.hpp"

namespace vexo::insightboard {

void register_insightboard(py::module_& m) {
    // dynamic_attr gives each instance a dictionary. Without it the attribute assignments in the
    // constructor and the builders would raise AttributeError, since the struct has no members.
    py::class_<Insightboard> cls(
        m, "Insightboard", py::dynamic_attr(),
        "Notebook panel exploring one registered interpretable model: a chooser card, then a "
        "global tab, a local tab and, for ReLU networks, a summary of their local linear "
        "models, each drawn through the panel's Insightkit.");
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object experiment, py::object model,
           py::object platform) {
            // Construction comes first because the handle it returns is the object that receives
            // all the attributes below.
            py::handle self = vexo::bind::construct<Insightboard>(v_h);
            self.attr("experiment") = experiment;
            self.attr("model") = model;
            self.attr("platform") = platform;
            // The type test guards the cast: None or another non-string platform counts as not
            // colab instead of throwing. The comparison is exact, so "Colab" gets the default
            // sizes.
            const bool colab = py::isinstance<py::str>(platform) &&
                               platform.cast<std::string>() == "colab";
            // The two columns and the closing spacer of an effect row must fit in 100% along with
            // the 30px gap: on colab 36 + 36 + 18 = 90, otherwise 45 + 45 + 1 = 91.
            self.attr("widget_size") = colab ? "36%" : "45%";
            self.attr("space_size") = colab ? "18%" : "1%";
            self.attr("vi_label") =
                colab ? "<h4>Multivariate:</h4>" : "<h4>Multivariate:        </h4>";
            self.attr("space_style") = "space-between";
            // Called for every platform with the object exactly as passed in. If it raises, the
            // constructor fails too.
            module_name("expand_colab_cell_height")(platform);
        },
        vexo::bind::constructor(), py::arg("experiment") = py::none(),
        py::arg("model") = py::str(""), py::arg("platform") = py::str("jupyter"),
        "Keeps the experiment (default None), the model name (default \"\") and the platform "
        "(\"jupyter\" by default; \"colab\" narrows the chart columns), and sets the layout "
        "sizes `widget_size`, `space_size`, `vi_label` and `space_style`.");
    // The builders are free functions whose first parameter receives the Python instance. The
    // names bound here matter beyond Python callers: global_panel reaches vi_panel, tree_panel and
    // the effect panels through self.attr, so renaming one here breaks it at run time.
    cls.def("vi_panel", &vi_panel, py::arg("space_layout"),
            "Importance view: feature importance beside the effect importance, or beside the "
            "coefficients of a linear model with a \"Feature:\" group chooser.");
    cls.def("tree_panel", &tree_panel,
            "Tree view: the fitted tree from a chosen node (\"Display Node ID:\") down a chosen "
            "depth (\"Display Depth:\", 1 to 5).");
    cls.def("main_effect_panel", &main_effect_panel,
            "Main effect view: the main effect of a chosen active feature (an empty Box when "
            "the model has none).");
    cls.def("interaction_effect_panel", &interaction_effect_panel,
            "Interaction effect view: two feature choosers (ReLU networks) or an interaction "
            "term chooser; an empty Box for GLM, tree and GAM models.");
    cls.def("global_panel", &global_panel,
            "Global tab laid out by the model's family: importance and effect views, the tree "
            "view, or the zero-coefficient notice.");
    // Neither argument has a default, so a caller without an interaction pair must pass None for
    // `bi_features` explicitly.
    cls.def("global_static_panel", &global_static_panel, py::arg("uni_feature"),
            py::arg("bi_features"),
            "The global tab drawn once for the main effect of `uni_feature` and the interaction "
            "of `bi_features` (two names, or None), with a new Insightkit; returned undisplayed.");
    cls.def("local_panel", &local_panel,
            "Local tab: a sample index (and \"Centered:\" for ReLU networks and GLMs) and the "
            "sample's local importance, decision path or local effects.");
    cls.def("local_static_panel", &local_static_panel, py::arg("idx"),
            "The local tab drawn once for sample `idx`, with a new Insightkit; returned "
            "undisplayed.");
    cls.def("llm_panel", &llm_panel,
            "LLM summary tab: the violin plot of the local linear coefficients beside their "
            "summary table, or \"Not supported\".");
    // Renews the kit and then calls the C++ llm_panel directly, so a Python override of llm_panel
    // is not used here.
    cls.def("llm_static_panel", &llm_static_panel,
            "The LLM summary tab built with a new Insightkit.");
    cls.def("interpret_all_panel", &interpret_all_panel,
            "Interprets the panel's model under a progress row, builds every tab once and "
            "returns the tab switch over them.");
    cls.def("insightboard", &insightboard,
            "Entry card: a chooser of the registered interpretable models; choosing one shows "
            "its tabs below.");
}

}  // namespace vexo::insightboard
