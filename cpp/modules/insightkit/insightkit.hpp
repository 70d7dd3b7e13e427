// Classes of vexo.workflow.insightkit: InterpretGraph, the static drawings of interpretation
// records, and Insightkit, the interpretation requests of one registered model. Both reach the
// libraries and the plot primitives through the module-level names the module body binds, so
// every call sees what the module holds at that moment.
#pragma once
#include "vexo/bind/common.hpp"

#include <cstdint>
#include <string>

namespace vexo::insightkit {

// Tags; Insightkit keeps `experiment` and `model` in its instance dictionary.
struct Insightkit {};
struct InterpretGraph {};

// One registration function per class, called by the module body in class order.
void register_insightkit(py::module_& m);
void register_interpret_graph(py::module_& m);

// A module-level name of vexo.workflow.insightkit ("np", "plt", "PlotHBar", "InterpretGraph"...).
py::object name(const char* attr);

// The one-line refusals, printed through the interpreter's print.
void refuse(const char* text);
inline void not_supported() { refuse("Not supported"); }

// seq[-n:] for the bar count n (0 keeps everything, as the slice from -0 does).
py::object last_entries(py::handle seq, py::handle n);

// min(max_show, length) as the charts count their bars; a negative max_show is refused.
py::object bar_count(py::handle max_show, py::ssize_t length);

// Printed under a bar chart that keeps `n` (a bar_count) of its `total` entries, so that the
// reader learns how many are left out.
void note_left_out(py::handle n, py::ssize_t total);

// A figure that draws only the first `drawn` of a network's `total` local linear models (their
// order: most rows first, equal counts by the first row they hold) says so above its panels: how
// many of how many and how they were chosen. `more` is a further line of its own (empty: none).
// Nothing is added when every model is drawn and there is nothing more to say. The figure's
// tight layout, applied afterwards, keeps the panels below the note.
std::string drawn_models_text(std::int64_t drawn, std::int64_t total);
void note_drawn_models(py::handle fig, std::int64_t drawn, std::int64_t total,
                       const std::string& more = "");

// Runs `body`; an error of the Exception family (not an interrupt or an exit) is swallowed and
// reported as false. Errors raised by C++ code count as exceptions too.
template <class F>
bool swallow_exceptions(F&& body) {
    try {
        body();
        return true;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return false;
    } catch (py::builtin_exception&) {
        return false;
    } catch (std::exception&) {
        return false;
    }
}

// Whether `obj` is the text `text` (exact equality, as the family and kind tests compare).
using vexo::bind::is_text;

// A `figsize` or `feature_idx` argument must be of one type or None.
void require_type_or_none(py::handle obj, py::handle type, const char* argname,
                          const char* type_name);

// Drawings, one group per file; InterpretGraph registers them as its static functions.
void plot_fi(py::object interpret_result, py::object max_show, py::object figsize);
void plot_coef(py::object interpret_result, py::object show_feature, py::object max_show,
               py::object figsize);
void plot_ei(py::object interpret_result, py::object max_show, py::object figsize);
void plot_ei_local(py::object interpret_result, py::object max_show, py::object figsize);
void plot_fi_local(py::object interpret_result, py::object max_show, py::object figsize);
void plot_tree_diag(py::object interpret_result, py::object figsize);
void plot_local_tree(py::object interpret_result, py::object figsize);
void plot_main_effect(py::object interpret_result, py::object figsize);
void plot_interaction_effect(py::object interpret_result, py::object figsize);
void plot_llm_violin(py::object interpret_result, py::object figsize);

// The inner drawings of the local linear models, reachable only through the functions above.
void pc_plot(py::object ystd_llms, py::object all_bias_weight, py::object n_features,
             py::object feature_names, py::object figsize, py::object include_b0,
             py::object xlabel_rotation);
void profile_plot(py::object feature_id, py::object n_features, py::object nllms_top,
                  py::object sample_idx_by_llms, py::object x, py::object all_weights,
                  py::object feature_names, py::object feature_importance, py::object nllms,
                  py::object figsize, py::object custom_title);
py::object pair_plot(py::object feature_idx, py::object nllms_top, py::object count_llms,
                     py::object all_bias_weight, py::object all_weights, py::object center_llms,
                     py::object all_biases, py::object feature_names, py::object nllms,
                     py::object frac, py::object figsize, py::object offdiagsmooth);
// The pair view of two attributes of a ReLU network's local linear models when one of them is
// categorical: one column per attribute (a categorical one places each model at the level most
// of its rows hold, under the level texts) and one row per model input (one per level), from a
// "dnn" pair payload whose "attributes" name each attribute's inputs and levels.
void level_pair_plot(py::handle value, py::handle figsize);
// The grid of a local linear profile figure: the profiles above, twice as high as the densities
// below.
py::object profile_grid();
// The local linear profile of a categorical attribute, one marker per level and model, from a
// "dnn" main effect payload that carries the attribute's "levels" and "level_ids".
void level_profile_plot(py::handle value, py::handle figsize);
py::object pc_violin_plot(py::object feature_names, py::object all_bias_weight,
                          py::object count_llms, py::object feature_importance,
                          py::object figsize);

// The family of a registered model, from its estimator's class name.
std::string estimator_class_name(py::handle experiment, py::handle model);

}  // namespace vexo::insightkit
