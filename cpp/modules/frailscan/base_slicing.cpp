#include "frailscan.hpp"

namespace vexo::frailscan {

void register_base_slicing(py::module_& m) {
    py::class_<BaseSlicing>(m, "BaseSlicing", py::dynamic_attr())
        .def("__init__", [](py::detail::value_and_holder& v_h, py::object estimator) {
            py::handle self = vexo::bind::construct<BaseSlicing>(v_h);
            self.attr("estimator") = estimator;
        }, vexo::bind::constructor(), py::arg("estimator"));
}

}  // namespace vexo::frailscan
