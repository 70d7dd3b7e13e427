#include "frailscan.hpp"

namespace vexo::frailscan {

void register_tree_slicing(py::module_& m) {
    py::class_<TreeSlicing, BaseSlicing>(m, "TreeSlicing", py::dynamic_attr())
        .def("__init__", [](py::detail::value_and_holder& v_h, py::object estimator, int max_depth) {
            py::handle self = vexo::bind::construct<TreeSlicing>(v_h);
            self.attr("estimator") = estimator;
            self.attr("max_depth") = max_depth;
        }, vexo::bind::constructor(), py::arg("estimator"), py::arg("max_depth") = 3);
}

}  // namespace vexo::frailscan
