/*
 * Publishes the interpretation drawings to Python as static functions of one class that holds no
 * state. It does no drawing itself: each entry passes a C++ function declared in the header
 * through literal_drawing, then attaches argument names, defaults and the help text. A call
 * therefore gets all its data from the record and options passed in, and what is drawn depends on
 * that record's payload or model type. Registration must run before Python code can look the class
 * up.
 */
#include "insightkit.hpp"

#include "vexo/bind/literal_texts.hpp"

namespace vexo::insightkit {

using vexo::bind::literal_drawing;

// Runs once per interpreter, since pybind11 raises an error when the same C++ type is registered a
// second time. InterpretGraph is an empty tag that only gives the binding a type to hang on.
void register_interpret_graph(py::module_& m) {
    py::class_<InterpretGraph> cls(
        m, "InterpretGraph",
        "Static drawings of interpretation records. Each takes a result record (a dictionary "
        "with \"key\", \"model\", \"input\", \"value\" and for effects \"model_type\"), draws one "
        "new figure and shows it, or prints \"Not supported\" for a record it cannot draw; all "
        "return None.");
    // Holds no state, but an instance is an ordinary thing to make; its methods stay static.
    cls.def(py::init<>());
    // pybind11 stores a default object at registration and hands that same object to every call
    // that omits the argument. A tuple is immutable, so sharing one between several functions
    // cannot leak a change from one call to another.
    const py::tuple size86 = py::make_tuple(8, 6), size2010 = py::make_tuple(20, 10);
    // py::arg names attach by position, so their order must follow the C++ parameter list. By the
    // header's bar_count and last_entries, 12 entries with max_show 10 give min(10, 12) = 10 and
    // the slice [-10:], leaving 2 out, while 0 gives [-0:], which is the whole sequence.
    cls.def_static("plot_fi", literal_drawing(&plot_fi), py::arg("interpret_result"),
                   py::arg("max_show") = 10,
                   py::arg("figsize") = size86,
                   "Feature importance bars of a \"fi\" record: the last `max_show` (default 10; "
                   "0 keeps all) of its \"feature_names\" and \"importance\", the last on top, "
                   "titled by its \"title\". `figsize` defaults to (8, 6). A bar chart that "
                   "leaves entries out prints how many under it.");
    // None is a value to compare here, not a switch that turns the filter off: the default picks
    // the coefficients whose "feature_hier" is None. The limit applies after the filter, so 4
    // matches out of 30 give 4 bars under the default of 10.
    cls.def_static("plot_coef", literal_drawing(&plot_coef), py::arg("interpret_result"),
                   py::arg("show_feature") = py::none(), py::arg("max_show") = 10,
                   py::arg("figsize") = size86,
                   "\"Model Coefficients\" bars of a \"coefficient\" payload, restricted to the "
                   "coefficients whose \"feature_hier\" equals `show_feature` (default None), the "
                   "last `max_show` (default 10) of them. Other payloads print \"Not "
                   "supported\".");
    // The payload picks the chart, so the same call can give bars or parallel coordinates.
    // max_show is described for the bars only.
    cls.def_static("plot_ei", literal_drawing(&plot_ei), py::arg("interpret_result"),
                   py::arg("max_show") = 10,
                   py::arg("figsize") = size86,
                   "\"Effect Importance\" bars of an \"effect\" payload (the last `max_show`, "
                   "default 10), or for a local linear model payload the parallel coordinate "
                   "plot of the coefficients of the models with spread. A \"coefficient\" or None "
                   "payload prints \"Not supported\".");
    // The default is None, not a tuple, because the function must tell "fit the width" from a size
    // the caller asked for. Even a given height is only a minimum.
    cls.def_static("plot_tree_diag", literal_drawing(&plot_tree_diag), py::arg("interpret_result"),
                   py::arg("figsize") = py::none(),
                   "Decision tree cut to the subtree under input \"root\" and \"depth\" levels "
                   "below it, each shown node at its slot of a complete binary tree (across) with "
                   "its id above it and \"...\" under last-level nodes that have children; a "
                   "categorical split names the levels its branch holds (payload \"split_rules\"). "
                   "The boxes' font (12 down to 8 points) is the largest with which every level "
                   "stands side by side in the width asked, a crowded level alternating its boxes "
                   "on two rows and long rules wrapping; only a tree that cannot fit even so is "
                   "drawn wider. `figsize` (width, least height) in inches; None (default) fits "
                   "a notebook card, 8.5 inches wide.");
    cls.def_static("plot_local_tree", literal_drawing(&plot_local_tree),
                   py::arg("interpret_result"),
                   py::arg("figsize") = size2010,
                   "One sample's path through a decision tree: only \"node_related\" boxes "
                   "shown (two of one level spread 0.125 apart, or as far as their boxes are "
                   "wide), \"...\" under \"node_other\" and \"node_index\" boxes filled "
                   "yellow; categorical splits name their levels. `figsize` defaults to (20, "
                   "10).");
    // "dnn" payloads of a categorical attribute carry "levels" and "level_ids", the form
    // level_profile_plot takes.
    cls.def_static("plot_main_effect", literal_drawing(&plot_main_effect),
                   py::arg("interpret_result"),
                   py::arg("figsize") = size86,
                   "Main effect of one feature by the record's \"model_type\": the effect "
                   "primitive for \"ebm\", \"gami\" and \"gam\", the local linear profile plot "
                   "for \"dnn\". A categorical effect whose payload names levels it has no "
                   "bar for (\"unmeasured\", level text to reason) prints how many it shows of "
                   "how many and which are left out. `figsize` defaults to (8, 6).");
    // The "None" tested in "feature0" is text, not Python's None.
    cls.def_static("plot_interaction_effect", literal_drawing(&plot_interaction_effect),
                   py::arg("interpret_result"), py::arg("figsize") = size86,
                   "Interaction effect by \"model_type\": a heat map for \"ebm\" and \"gami\", "
                   "the pair plot of local linear coefficients for \"dnn\". Prints \"No "
                   "interaction effect\" when input \"feature0\" is \"None\". A boosting "
                   "machine's map prints, for a categorical side without a band for some levels "
                   "(\"unmeasured\", feature to level text to reason), how many it shows of how "
                   "many and which are left out. `figsize` defaults to (8, 6).");
    cls.def_static("plot_ei_local", literal_drawing(&plot_ei_local), py::arg("interpret_result"),
                   py::arg("max_show") = 10, py::arg("figsize") = size86,
                   "Local effect bars of one sample, red for 0 or more and green below, the "
                   "\"value\" labels on the right, centred on 0; the last `max_show` (default "
                   "10) entries.");
    cls.def_static("plot_fi_local", literal_drawing(&plot_fi_local), py::arg("interpret_result"),
                   py::arg("max_show") = 10, py::arg("figsize") = size86,
                   "Local importance bars as plot_ei_local draws them, with the \"stem0\" and "
                   "\"stem1\" series as stems when the payload carries them.");
    // The height stops growing at p = 13, where 0.5 * 13 + 1.5 = 8; p = 5 gives 4 inches.
    // `figsize` stays in the signature, so callers can pass it as they do to the other drawings,
    // without effect.
    cls.def_static("plot_llm_violin", literal_drawing(&plot_llm_violin),
                   py::arg("interpret_result"),
                   py::arg("figsize") = size86,
                   "Violin per feature of its coefficient over the local linear models, each "
                   "counted by its sample count, most important feature on top. The figure is 6 "
                   "inches wide and min(0.5 p + 1.5, 8) high; `figsize` is not used.");
}

}  // namespace vexo::insightkit
