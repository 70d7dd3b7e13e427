/*
 * Builds the two forms of a model kind from its parameter table: one value per parameter for
 * training, or a Max and a Min field per parameter for tuning. Both forms walk parameter_dict in
 * order and hand each description to widget_render, which returns a control, or None for a type it
 * does not know; the callers turn that None into an error. The forms come back together with their
 * live controls, so that the caller can read the values later. The small helpers at the top fetch
 * widget classes by name and are used by the other panels too.
 */
#include "trainboard.hpp"

#include "vexo/bind/errors.hpp"

namespace vexo::trainboard {

py::object name(const char* n) { return vexo::bind::module_name("vexo.dashboard.trainboard", n); }

// Goes through the widgets name bound on the Python module, so the widget library is imported in
// one place.
py::object w(const char* type) { return name("widgets").attr(type); }

std::string text_of(py::handle h) { return py::str(h).cast<std::string>(); }

namespace {

// Makes a new Layout on each call. tune_panel later changes the width on a control's layout, and a
// shared object would resize the other controls with it.
py::object auto_layout() { return w("Layout")("width"_a = "auto"); }

}  // namespace

// Reads only the first two items of the description, the type and its options, so it serves both
// the four-item training entries and the shorter Min and Max descriptions.
py::object widget_render(py::object /*self*/, py::object lis, py::object describe) {
    py::object type = lis[py::int_(0)];
    auto is = [&](const char* t) { return type.equal(py::str(t)); };
    if (is("BoundedIntText") || is("BoundedFloatText")) {
        // The options are ordered value, min, max: ["BoundedIntText", [5, 1, 10]] starts at 5 and
        // accepts 1 to 10.
        py::object options = lis[py::int_(1)];
        py::object value = options[py::int_(0)];
        py::object lo = options[py::int_(1)];
        py::object hi = options[py::int_(2)];
        return pn::make(is("BoundedIntText") ? "BoundedIntText" : "BoundedFloatText",
                        py::dict("value"_a = value, "min"_a = lo, "max"_a = hi,
                                 "disabled"_a = false, "description"_a = describe,
                                 "style"_a = initial_style(), "layout"_a = auto_layout()));
    }
    if (is("Text")) {
        // For a text field the options are the initial value, then the placeholder.
        py::object options = lis[py::int_(1)];
        py::object value = options[py::int_(0)];
        py::object placeholder = options[py::int_(1)];
        return w("Text")("value"_a = value, "placeholder"_a = placeholder, "disabled"_a = false,
                         "description"_a = describe, "style"_a = initial_style(),
                         "layout"_a = auto_layout());
    }
    if (is("Dropdown")) {
        // For a dropdown the options are the initial value, then the list of choices. The value
        // must be one of the choices, or ipywidgets raises an error.
        py::object options = lis[py::int_(1)];
        py::object value = options[py::int_(0)];
        py::object choices = options[py::int_(1)];
        return pn::make("Dropdown", py::dict("options"_a = choices, "value"_a = value,
                                             "disabled"_a = false, "description"_a = describe,
                                             "style"_a = initial_style(),
                                             "layout"_a = auto_layout()));
    }
    // Not an error at this point: train_panel and tune_panel check for None and raise with the
    // parameter's name, which is not known here.
    return py::none();
}

py::tuple train_panel(py::object self) {
    py::object model_name = self.attr("model_name");
    py::object parameter_dict = self.attr("parameter_dict");
    py::object name_label = w("HTML")("Model name:");
    py::object name_field =
        w("Text")("value"_a = model_name, "placeholder"_a = "Input name",
                  "style"_a = initial_style(), "disabled"_a = false,
                  "layout"_a = w("Layout")("width"_a = "65%"));
    py::object name_row =
        w("HBox")(pn::children({w("Box")(pn::children({name_label}),
                                         "layout"_a = w("Layout")("width"_a = "155px")),
                                name_field}),
                  "layout"_a = w("Layout")("width"_a = "99%"));
    // Both dicts are keyed by label and filled in the same pass, which keeps the two columns built
    // from them in step. Labels must be unique within a table, because a repeated one would
    // replace the earlier control.
    py::dict labels, controls;
    for (auto item : parameter_dict.attr("items")()) {
        py::object param = item.cast<py::tuple>()[0];
        py::object entry = item.cast<py::tuple>()[1];
        py::object label = entry[py::int_(2)];
        // An empty label marks a parameter that is kept out of the form; it gets no control and is
        // absent from the returned dict.
        if (label.equal(py::str(""))) continue;
        labels[label] = w("HTML")(label + py::str(":"));
        // The description stays empty because the label stands in its own column.
        py::object control = widget_render(self, entry, py::str(""));
        // A shown parameter without a control would leave a hole in the form that the training
        // run cannot read.
        if (control.is_none()) {
            vexo::bind::raise_value_error("The parameter " + py::repr(param).cast<std::string>() +
                                          " has no input control: unknown widget type " +
                                          py::repr(entry[py::int_(0)]).cast<std::string>() + ".");
        }
        controls[label] = control;
    }
    // The same 155px as the box around "Model name:", so that the name field and the controls
    // start at the same left edge.
    py::object label_column =
        w("VBox")(py::list(labels.attr("values")()), "layout"_a = w("Layout")("width"_a = "155px"));
    py::list placed;
    // Only the layout receives the result of with_note; the returned dict keeps the control
    // itself, from which the value is read.
    for (auto item : controls) placed.append(pn::with_note(py::reinterpret_borrow<py::object>(item.second)));
    py::object control_column = w("VBox")(placed, "layout"_a = w("Layout")("width"_a = "65%"));
    py::object params_row = w("HBox")(pn::children({label_column, control_column}),
                                      "layout"_a = w("Layout")("width"_a = "99%"));
    py::object title = w("HTML")("<h4 style='margin: 10px 0px;'>Customize Model</h4>");
    py::object separator = name("VxWidget").attr("divider")();
    py::object inner = w("Box")(
        pn::children({name_row, separator, params_row}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column", "width"_a = "auto"));
    inner.attr("add_class")("inner-card");
    py::object form = w("Box")(
        pn::children({title, inner}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column", "width"_a = "100%"));
    // train_box_panel picks these three apart by position, so their order must not change.
    return py::make_tuple(form, name_field, controls);
}

namespace {

// The value is a semicolon-separated list of sizes, the syntax candidates() parses: "[20, ]; [40,
// 40]" stands for the two candidates [20] and [40, 40].
py::object size_field(const char* value) {
    return w("Text")("value"_a = value, "placeholder"_a = "[20,]; [40,40]...", "disabled"_a = false,
                     "style"_a = initial_style(), "layout"_a = w("Layout")("width"_a = "90%"));
}

py::object size_row(const char* label, py::object field) {
    // The 32% label width matches the name cell of the parameter rows in tune_panel, so that the
    // size rows line up with them.
    return w("HBox")(pn::children({w("Box")(pn::children({w("HTML")(label)}),
                                            "layout"_a = w("Layout")("width"_a = "32%")),
                                   field}),
                     "layout"_a = w("Layout")("align_items"_a = "center"));
}

py::object cell(py::object child, const char* width) {
    return w("Box")(pn::children({child}), "layout"_a = w("Layout")("width"_a = width));
}

}  // namespace

// Here a table entry is a pair of descriptions, min first and max second, unlike the training
// entries. An entry such as [["BoundedIntText", [1, 1, 10]], ["BoundedIntText", [8, 1, 10]]] gives
// a Min field starting at 1 and a Max field starting at 8.
py::tuple tune_panel(py::object self, py::object model_sig) {
    py::object tuning_label = w("HTML")("<h4>Hyperparameter Configuration:</h4>");
    py::dict up, down;
    py::list rows;
    for (auto item : self.attr("parameter_dict").attr("items")()) {
        py::object param = item.cast<py::tuple>()[0];
        py::object entry = item.cast<py::tuple>()[1];
        // Max comes from index 1 but is built and placed first, to the left of Min.
        py::object max_w = widget_render(self, entry[py::int_(1)], py::str("Max:"));
        up[param] = max_w;
        py::object min_w = widget_render(self, entry[py::int_(0)], py::str("Min:"));
        down[param] = min_w;
        // Has to come before the layout changes below, which would fail on None.
        if (max_w.is_none() || min_w.is_none()) {
            vexo::bind::raise_value_error("The search range of " +
                                          py::repr(param).cast<std::string>() +
                                          " has an unknown widget type.");
        }
        // Each field fills its cell, less its margins, and its input shrinks to fit; sized by
        // its content, the Min field stuck out of the card.
        max_w.attr("layout").attr("width") = "94%";
        min_w.attr("layout").attr("width") = "94%";
        // The three cells share the row.
        rows.append(w("HBox")(
            pn::children({cell(w("HTML")(py::str("<p>") + py::str(param) + py::str(":</p>")), "32%"),
                          cell(pn::with_note(max_w), "34%"), cell(pn::with_note(min_w), "34%")}),
            "layout"_a = w("Layout")("align_items"_a = "center")));
    }
    // Values of model_sig other than 1 and 2 add no size fields and lead to the three-item result.
    const bool gaminet = model_sig.equal(py::int_(1));
    const bool reludnn = !gaminet && model_sig.equal(py::int_(2));
    // These stay null unless their branch fills them, so each return below may pass on only the
    // fields of its own kind.
    py::object main_cfg, inter_cfg, layer_cfg;
    if (gaminet) {
        main_cfg = size_field("[20, ]; [40, 40]; [100, 100]");
        inter_cfg = size_field("[20, ]; [40, 40]");
        rows.append(size_row("<p>Subnet1_size:</p>", main_cfg));
        rows.append(size_row("<p>Subnet2_size:</p>", inter_cfg));
    } else if (reludnn) {
        layer_cfg = size_field("[20, ]; [40, 40]; [100, 100]");
        rows.append(size_row("<p>Layer_sizes:</p>", layer_cfg));
    }
    py::object inner = w("VBox")(rows);
    inner.attr("add_class")("inner-card");
    py::object content = w("Box")(
        pn::children({tuning_label, inner}),
        "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column", "width"_a = "50%"));
    // The result has five items for model_sig 1, four for 2 and three otherwise; callers must
    // unpack it to match the value they passed.
    if (gaminet) return py::make_tuple(content, up, down, main_cfg, inter_cfg);
    if (reludnn) return py::make_tuple(content, up, down, layer_cfg);
    return py::make_tuple(content, up, down);
}

void register_model_parameter_panel(py::module_& m) {
    py::class_<ModelParameterPanel> cls(
        m, "ModelParameterPanel", py::dynamic_attr(),
        "Builds the forms of one model kind from its parameter table: the training form "
        "(`train_panel`) and the tuning search-space form (`tune_panel`).");
    // Each panel keeps its own copy of the table (given or default), so an edit made through
    // one panel never reaches another or the table it was built from.
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object model_name, py::object parameter_dict) {
            py::handle self = vexo::bind::construct<ModelParameterPanel>(v_h);
            self.attr("model_name") = model_name;
            // The entries are nested lists, so a shallow copy would still share them with the
            // source table. With None, each panel gets an empty dict of its own.
            self.attr("parameter_dict") =
                parameter_dict.is_none()
                    ? py::dict()
                    : vexo::bind::module_name("copy", "deepcopy")(parameter_dict);
        },
        vexo::bind::constructor(), py::arg("model_name") = "",
        py::arg("parameter_dict") = py::none(),
        "Stores the kind's display name and parameter table.\n\n"
        "Parameters\n----------\n"
        "model_name : str, default ''\n    Initial text of the training form's name field.\n"
        "parameter_dict : dict, default None (empty)\n    Parameter name -> [widget type, options, label, "
        "default] (training) or [min description, max description] (tuning).");
    cls.def("widget_render", &widget_render, py::arg("lis"), py::arg("describe"),
            "Returns a new input control for the description `lis` ([widget type, options, ...]; "
            "\"BoundedIntText\", \"BoundedFloatText\", \"Dropdown\" or \"Text\") with the "
            "description `describe`, or None for any other widget type.");
    cls.def("train_panel", &train_panel,
            "Builds the \"Customize Model\" form. Returns (form, name field, {label: control}) "
            "for every parameter whose label is not empty, in table order.");
    cls.def("tune_panel", &tune_panel, py::arg("model_sig") = 0,
            "Builds the search-space form: a Max and a Min field per parameter.\n\n"
            "Parameters\n----------\n"
            "model_sig : int, default 0\n    1 adds the two subnetwork size fields, 2 the layer "
            "size field.\n\n"
            "Returns (form, {name: Max widget}, {name: Min widget}) followed by the size fields.");
}

}  // namespace vexo::trainboard
