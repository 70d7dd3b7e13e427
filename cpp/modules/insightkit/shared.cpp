/*
 * Holds the helpers that chart functions share: looking up Python names, checking argument types,
 * limiting bars and telling the reader what a chart leaves out. The bar helpers agree that a limit
 * of 0 means every bar. Notes on bars are printed, while notes on local models are written on the
 * figure.
 */
#include "insightkit.hpp"

#include "vexo/bind/errors.hpp"

#include <cstdint>
#include <string>

namespace vexo::insightkit {

py::object name(const char* attr) {
    return vexo::bind::module_name("vexo.workflow.insightkit", attr);
}

void refuse(const char* text) { py::print(text); }

// A slice from -n keeps the last n entries. For n = 0 it starts at 0 and keeps the whole sequence,
// as it does when n exceeds the length.
py::object last_entries(py::handle seq, py::handle n) {
    py::object start = py::int_(0) - py::reinterpret_borrow<py::object>(n);
    return py::reinterpret_borrow<py::object>(seq)[py::slice(start, py::none(), py::none())];
}

// A limit of 10 for 4 bars gives 4, and a limit of 0 is returned as 0, not as the total. Negative
// limits raise a ValueError.
py::object bar_count(py::handle max_show, py::ssize_t length) {
    py::object limit = py::reinterpret_borrow<py::object>(max_show);
    py::int_ total(length);
    if (limit < py::int_(0)) {
        vexo::bind::raise_value_error("max_show must be 0 or more, got " +
                                      vexo::bind::repr(max_show));
    }
    return limit < total ? limit : py::object(total);
}

void note_left_out(py::handle n, py::ssize_t total) {
    // A limit that is not a Python int gets no note instead of a failing cast.
    if (!PyLong_Check(n.ptr())) return;
    const long long shown = n.cast<long long>();
    if (shown <= 0 || shown >= total) return;
    py::print("Showing " + std::to_string(shown) + " of " + std::to_string(total) + " bars; " +
              std::to_string(total - shown) + " more are left out (max_show=0 shows all).");
}

std::string drawn_models_text(std::int64_t drawn, std::int64_t total) {
    if (drawn >= total) return "";
    std::string text = drawn == 1 ? "Showing the local model with the most rows, of "
                                  : "Showing the " + std::to_string(drawn) +
                                        " local models with the most rows, of ";
    return text + std::to_string(total) +
           "\n(of equal rows, the model whose first row comes first in the data)";
}

// The text on drawn models and `more` are joined by a line break only when both exist; with
// neither, the figure gets no title.
void note_drawn_models(py::handle fig, std::int64_t drawn, std::int64_t total,
                       const std::string& more) {
    std::string text = drawn_models_text(drawn, total);
    if (!more.empty()) text += (text.empty() ? "" : "\n") + more;
    if (text.empty()) return;
    fig.attr("suptitle")(text, "fontsize"_a = 10, "color"_a = "dimgrey");
}

void require_type_or_none(py::handle obj, py::handle type, const char* argname,
                          const char* type_name) {
    if (obj.is_none() || py::isinstance(obj, type)) return;
    vexo::bind::raise_type_error(std::string(argname) + " must be a " + type_name +
                                 " or None, got " +
                                 py::str(py::type::of(obj).attr("__name__")).cast<std::string>());
}

std::string estimator_class_name(py::handle experiment, py::handle model) {
    py::object estimator = experiment.attr("registered_pipeline")[model].attr("estimator");
    return py::type::of(estimator).attr("__name__").cast<std::string>();
}

}  // namespace vexo::insightkit
