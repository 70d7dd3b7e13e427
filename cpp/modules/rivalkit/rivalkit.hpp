// Rivalkit, the model comparison workflow interface: compute requests ask the experiment for one
// comparison object per diagnostic and keep it on the instance; figure requests ask a kept object
// for its diagnosis and hand it, as a result record, to a graph class of the module.
#pragma once
#include "vexo/bind/common.hpp"

namespace vexo::rivalkit {

// The instance state lives in the instance dictionary (py::dynamic_attr).
struct Rivalkit {};

void register_rivalkit(py::module_& m);

// Compute requests (compute.cpp).
void init(py::handle self, py::object experiment, py::object model);
void accuracy(py::handle self);
void robustness(py::handle self, py::object feature, py::object alpha_step);
void reliability(py::handle self, py::object alpha);
void overfit(py::handle self, py::object feature, py::object method, py::object threshold_ratio,
             py::object n_bins);
void resilience(py::handle self, py::object sample_feature);

// Figure requests (figures.cpp).
void accuracy_plot(py::handle self, py::object metric, py::object figsize);
void robustness_perf(py::handle self, py::object figsize);
void robustness_perf_worst(py::handle self, py::object std_, py::object figsize,
                           const char* argname = "std_");
void reliability_coverage(py::handle self, py::object figsize);
void reliability_bandwidth(py::handle self, py::object figsize);
void reliability_perf(py::handle self, py::object bins, py::object target, py::object figsize);
void overfit_perf(py::handle self, py::object figsize);
void resilience_perf(py::handle self, py::object figsize);
void resilience_psi(py::handle self, py::object alpha, py::object figsize);

// The dispatcher (model_compare.cpp); `args` holds its ten parameters by name.
void model_compare(py::handle self, const py::dict& args);

}  // namespace vexo::rivalkit
