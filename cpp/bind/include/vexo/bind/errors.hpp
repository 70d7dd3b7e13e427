// Python exceptions with exact texts. pybind11 translates these C++ exceptions into the Python
// exception of the same kind, with the text unchanged.
#pragma once
#include "vexo/bind/common.hpp"

namespace vexo::bind {

[[noreturn]] inline void raise_value_error(const std::string& text) { throw py::value_error(text); }
[[noreturn]] inline void raise_type_error(const std::string& text) { throw py::type_error(text); }
[[noreturn]] inline void raise_key_error(const std::string& text) { throw py::key_error(text); }
[[noreturn]] inline void raise_index_error(const std::string& text) { throw py::index_error(text); }
[[noreturn]] inline void raise_attribute_error(const std::string& text) {
    throw py::attribute_error(text);
}

// The fixed texts that the diagnosers share.
inline constexpr const char* kSpecifyFeature0 = "Please specify feature_name0 or feature_id0.";
inline constexpr const char* kAtMostTwoFeatures = "Only Support at most two slicing features.";

// "feature_id must within the range of [1, %s]." with the number of features.
inline std::string feature_id_range_text(py::ssize_t n_features) {
    return "feature_id must within the range of [1, " + std::to_string(n_features) + "].";
}

}  // namespace vexo::bind
