// The table the training panel lays its per-model forms out from. Insertion order is the form's
// field order, and numbers keep their stored kind (0 is a whole number, 0.0 a float): the panel
// builds its fields from these values as they are.
#include "tunesheet.hpp"

#include <initializer_list>
#include <utility>

namespace vexo::tunesheet {
namespace {

using Entries = std::initializer_list<std::pair<const char*, py::list>>;

// Append takes its own reference to each item, so an object passed here is shared with the caller
// and not copied.
py::list list_of(std::initializer_list<py::object> items) {
    py::list out;
    for (const auto& item : items) out.append(item);
    return out;
}

// These three makers fix the Python type at the call site: i(3) gives the int 3 and f(0.0) the
// float 0.0, with no conversion later in the table.
py::object i(long v) { return py::int_(v); }
py::object f(double v) { return py::float_(v); }
py::object s(const char* v) { return py::str(v); }

// The position of each element is the contract with readers of the table. For example, `max_depth`
// of the tree becomes ["BoundedIntText", [5, 1, 100], "Max_depth", 5].
py::list entry(const char* widget, py::list options, const char* label, py::object value) {
    return list_of({s(widget), std::move(options), s(label), std::move(value)});
}

// [initial, lower, upper] of a bounded field; the initial value is also the default.
py::list bounded(const char* widget, py::object initial, long lower, long upper, const char* label) {
    // `initial` is copied into both places rather than moved: C++ leaves the evaluation order of
    // arguments open, so a move in one could leave the other with a null object. Nothing checks
    // that it lies between the bounds.
    return entry(widget, list_of({initial, i(lower), i(upper)}), label, initial);
}
py::list int_field(long initial, long lower, long upper, const char* label) {
    return bounded("BoundedIntText", i(initial), lower, upper, label);
}
// Takes a Python object instead of a double so that the caller picks the stored kind. The bounds
// are whole numbers even here: `lam` gets the options [0.6, 0, 10].
py::list float_field(py::object initial, long lower, long upper, const char* label) {
    return bounded("BoundedFloatText", std::move(initial), lower, upper, label);
}
// The choices form a nested list behind the initial one, as in ["gini", ["gini", "entropy",
// "log_loss"]]. `initial` must be among the choices, since an ipywidgets Dropdown refuses a value
// outside its options; this is not checked here.
py::list dropdown(const char* initial, std::initializer_list<const char*> choices, const char* label) {
    py::list all;
    for (const char* c : choices) all.append(s(c));
    return entry("Dropdown", list_of({s(initial), all}), label, s(initial));
}
// The text shown and the default value are given separately and nothing compares them, so a change
// to one needs the matching change to the other.
py::list text_field(const char* initial, const char* placeholder, const char* label, py::object value) {
    return entry("Text", list_of({s(initial), s(placeholder)}), label, std::move(value));
}
// A parameter with no field: it only carries its default.
py::list hidden(py::object value) { return entry("", py::list(), "", std::move(value)); }

// Makes a new list at each call, so no two parameters share a mutable default.
py::list ints(std::initializer_list<long> values) {
    py::list out;
    for (long v : values) out.append(i(v));
    return out;
}
py::list floats(std::initializer_list<double> values) {
    py::list out;
    for (double v : values) out.append(f(v));
    return out;
}

// A Python dict keeps insertion order, which carries the order of the braces over to the form. A
// repeated key would keep its first place but take the last value. The entries live only for the
// duration of the call and must not be stored.
py::dict kind(Entries entries) {
    py::dict out;
    for (const auto& [key, value] : entries) out[py::str(key)] = value;
    return out;
}

constexpr const char* kFeatureListHint = "1,2... or \"f1\",\"f2\"...";

py::dict build_table() {
    py::dict table;
    table["glm"] = kind({
        {"l1_regularzation", float_field(f(0.0), 0, 100, "L1_regularzation")},
        {"l2_regularzation", float_field(f(0.0), 0, 100, "L2_regularzation")},
    });
    // Captions are independent of the keys: `n_splines` is shown as "n_knots" and `lam` as
    // "Smoothness", so a caption can't serve to look up a parameter.
    table["gam"] = kind({
        {"spline_order", int_field(3, 0, 100, "Spline_order")},
        {"n_splines", int_field(20, 1, 1000, "n_knots")},
        {"lam", float_field(f(0.6), 0, 10, "Smoothness")},
        {"max_iter", int_field(100, 1, 10000, "Max_iterations")},
    });
    table["tree"] = kind({
        {"criterion", dropdown("gini", {"gini", "entropy", "log_loss"}, "Criterion")},
        {"max_depth", int_field(5, 1, 100, "Max_depth")},
        {"min_samples_leaf", int_field(5, 1, 100, "Min_samples_leaf")},
        {"ccp_alpha", float_field(f(0.0), 0, 10, "Prune_parameter")},
    });
    // Ten parameters but nine fields, as `feature_names` is hidden in the middle; code that counts
    // fields by position has to skip entries with an empty label.
    table["ebm"] = kind({
        {"interactions", int_field(10, 0, 100, "n_interactions")},
        {"outer_bags", int_field(8, 0, 100, "Outer_bags")},
        {"inner_bags", int_field(0, 0, 100, "Inner_bags")},
        {"max_bins", int_field(256, 0, 10000, "Max_bins")},
        {"feature_names", hidden(py::none())},
        {"max_interaction_bins", int_field(32, 0, 1000, "Max_interaction_bins")},
        {"max_rounds", int_field(5000, 0, 100000, "Max_rounds")},
        {"early_stopping_rounds", int_field(50, 0, 1000, "Early_stop_rounds")},
        // The caption's leading blank is part of it.
        {"early_stopping_tolerance", float_field(f(0.0001), 0, 1, " Early_stop_tol")},
        {"random_state", int_field(0, 0, 10000, "Random_state")},
    });
    // Text and default must say the same thing: "[20,]" goes with [20], and "1e-3, 1e-3, 1e-4"
    // with [0.001, 0.001, 0.0001]. `max_epochs`, `learning_rates` and `early_stop_thres` hold
    // three values each.
    table["gaminet"] = kind({
        {"interact_num", int_field(10, 0, 100, "n_interactions")},
        {"batch_size", int_field(1000, 1, 10000, "Batch_size")},
        {"mono_increasing_list", text_field("", kFeatureListHint, "Feature_increasing", py::list())},
        {"mono_decreasing_list", text_field("", kFeatureListHint, "Feature_decreasing", py::list())},
        {"subnet_size_main_effect", text_field("[20,]", "[40,40]...", "Subnet1_size", ints({20}))},
        {"subnet_size_interaction",
         text_field("[20,20]", "[40,40]...", "Subnet2_size", ints({20, 20}))},
        {"max_epochs",
         text_field("1000, 1000, 1000", "1000, 1000, 1000", "Max_epochs", ints({1000, 1000, 1000}))},
        {"learning_rates", text_field("1e-3, 1e-3, 1e-4", "1e-3, 1e-3, 1e-4", "Learning_rates",
                                      floats({0.001, 0.001, 0.0001}))},
        {"n_jobs", hidden(i(8))},
        {"early_stop_thres", hidden(list_of({s("auto"), s("auto"), s("auto")}))},
        {"random_state", int_field(0, 0, 10000, "Random_state")},
    });
    // Six hidden entries stand between `dropout_prob` and `n_epoch_no_change`, so these two are
    // neighbours on the form though not in the dict.
    table["reludnn"] = kind({
        {"hidden_layer_sizes", text_field("[40,40]", "", "Layer_sizes", ints({40, 40}))},
        {"max_epochs", int_field(1000, 1, 100000, "Max_epochs")},
        {"learning_rate", float_field(f(0.001), 0, 1, "Learning_rate")},
        {"batch_size", int_field(500, 1, 100000, "Batch_size")},
        {"l1_reg", float_field(f(0.00001), 0, 1, "L1_regularization")},
        // Stored as whole numbers, unlike the other float fields.
        {"dropout_prob", float_field(i(0), 0, 1, "Dropout_rate")},
        {"val_ratio", hidden(f(0.2))},
        {"iht", hidden(py::bool_(false))},
        {"phase_epochs", hidden(i(1))},
        {"threshold", hidden(f(0.1))},
        {"device", hidden(s("cpu"))},
        {"verbose", hidden(s("False"))},
        {"n_epoch_no_change", int_field(20, 1, 10000, "Early_stop_epochs")},
        {"random_state", int_field(0, 0, 10000, "Random_state")},
    });
    return table;
}

}  // namespace

// Importers share this one mutable dict, so a change made by one of them is seen by the others.
void register_model_param_items(py::module_& m) { m.attr("model_param_items") = build_table(); }

}  // namespace vexo::tunesheet
