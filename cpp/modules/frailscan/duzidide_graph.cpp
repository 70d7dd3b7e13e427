#include "frailscan.hpp"

namespace vexo::frailscan {

void register_duzidide_graph(py::module_& m) {
    py::class_<DuzidideGraph>(m, "DuzidideGraph", py::dynamic_attr());
}

}  // namespace vexo::frailscan
