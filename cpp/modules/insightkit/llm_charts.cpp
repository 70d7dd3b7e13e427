// The violin plot of the coefficients of a ReLU network's local linear models.
#include "insightkit.hpp"

#include "vexo/bind/errors.hpp"

#include <algorithm>

namespace vexo::insightkit {

void plot_llm_violin(py::object interpret_result, py::object /*figsize*/) {
    py::object value = interpret_result[py::str("value")];
    const auto p = static_cast<double>(py::len(value[py::str("feature_names")]));
    // Six inches wide and half an inch per feature, at most eight high, whatever is asked.
    const double height = std::min(0.5 * p + 1.5, 8.0);
    pc_violin_plot(value[py::str("feature_names")], value[py::str("all_bias_weight")],
                   value[py::str("count_llms")], value[py::str("feature_importance")],
                   py::make_tuple(6, height));
}

py::object pc_violin_plot(py::object feature_names, py::object all_bias_weight,
                          py::object count_llms, py::object feature_importance,
                          py::object figsize) {
    py::object np = name("np"), plt = name("plt");
    py::object fig = plt.attr("figure")("figsize"_a = figsize);
    plt.attr("axvline")(0, "linestyle"_a = "--", "color"_a = "black");

    py::object bias_weight = np.attr("asarray")(all_bias_weight);
    const std::size_t m = py::len(bias_weight);
    py::object counts = np.attr("asarray")(count_llms);
    if (py::len(counts) < m) {
        vexo::bind::raise_value_error("count_llms has " + std::to_string(py::len(counts)) +
                                      " entries for " + std::to_string(m) +
                                      " local linear models");
    }
    counts = counts[py::slice(py::none(), py::int_(m), py::none())];
    const py::slice all;
    py::object coefficients = np.attr("repeat")(
        bias_weight[py::make_tuple(all, py::slice(py::int_(1), py::none(), py::none()))], counts,
        "axis"_a = 0);
    py::object names = np.attr("asarray")(feature_names);
    py::object name_block = np.attr("tile")(
        names, py::make_tuple(coefficients.attr("shape")[py::int_(0)], 1));
    py::dict columns;
    columns["Coefficient"] = coefficients.attr("ravel")().attr("astype")("float64");
    columns["features"] = name_block.attr("ravel")();
    py::object table = name("pd").attr("DataFrame")(columns);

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

}  // namespace vexo::insightkit
