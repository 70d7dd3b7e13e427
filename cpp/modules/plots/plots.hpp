// Classes of vexo.workflow.plots: the drawing primitives of the interpretation figures. Each
// drawing makes a new figure of its `figsize`, draws into it through pyplot's current figure,
// tightens the layout, shows it and returns it.
#pragma once
#include "vexo/bind/common.hpp"

#include <optional>

namespace vexo::plots {

// Tags; the settings of PlotHeatmap and PlotEffect live in the instance dictionary.
struct PlotHBar {};
struct PlotHeatmap {};
struct PlotEffect {};

// One registration function per class, called by the module body in class order.
void register_plot_hbar(py::module_& m);
void register_plot_heatmap(py::module_& m);
void register_plot_effect(py::module_& m);

// Libraries as the module body binds them.
inline py::module_ np() { return vexo::bind::lib("numpy"); }
inline py::module_ plt() { return vexo::bind::lib("matplotlib.pyplot"); }

// feature + " (" + str(np.round(100 * importance, 1)) + "%)": the title of the effect figures.
py::object effect_title(py::handle feature, py::handle importance);

// The largest absolute finite entry of `values` (any shape, read as float64), or nothing when
// there is no finite entry or the largest is zero: a symmetric range about zero would be empty.
std::optional<double> finite_abs_max(py::handle values, const char* argname);

// Sets the x range of the current axes to 1.1 times `bound` on either side of zero; leaves the
// automatic range when there is no bound.
void centre_on_zero(std::optional<double> bound);

}  // namespace vexo::plots
