// The pipeline steps of EnsembleTreeSlicing's fit, each a method of the slicer.
#pragma once
#include "frailscan.hpp"

namespace vexo::frailscan::ensemble {

// Leaf rules of the fitted booster's tree table, read column-wise (`all_rules`).
void extract_rules(py::object self);

// Main-effect and interaction records from `all_rules`.
void transform_rules_to_effects(py::object self);

// The grid cells of the slicing range along the effects' split points, as rules.
py::list combine_rules(py::object self);

// The table lookup of one effect, and a function bound to one effect record.
py::object predict_func_table(py::object inputs, py::object fidx, py::object split_unique_list,
                              py::object value_table, py::object right_inclusive);
py::object get_predict_func(py::object self, py::object item, py::object right_inclusive);

// Registers the callable returned by get_predict_func (nested in the slicer class).
void register_effect_lookup(py::handle cls);

}  // namespace vexo::frailscan::ensemble
