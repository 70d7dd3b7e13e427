// vexo.workflow.tunesheet: the hyper-parameter form table of the six model kinds.
#pragma once
#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace vexo::tunesheet {

// Builds `model_param_items` and stores it on the module once it is complete, so a failed build
// leaves no partial table behind.
void register_model_param_items(py::module_& m);

}  // namespace vexo::tunesheet
