// Reading an experiment's data the way the workflow objects and panels that compare or diagnose
// its models all do.
#pragma once
#include "vexo/bind/common.hpp"

#include <string>

namespace vexo::experiment {

// The active numeric features of an experiment's `data`: nfeature_names in order, less the
// inactive ones (inactive_feature) and any categorical column (positions in
// cfeature_index_list over the columns of x, `feature_names`, absent or None for none): as
// codes they have no noise scale and cannot be perturbed.
py::list active_numeric_features(py::handle data);

// What a chooser of `listed` (active numeric features) says about the categorical attributes
// of `features` it leaves out: how many of how many features it lists and which it leaves
// out, unescaped; "" when it leaves none out.
std::string numeric_chooser_note(py::handle data, py::handle features, py::handle listed);

}  // namespace vexo::experiment
