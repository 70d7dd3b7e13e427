// Building ipywidgets trees from C++: a widget or a Layout from its type name and a keyword
// list, CSS classes, the panels' button look, HTML text with escaped data and the shared
// helpers of vexo.dashboard.widgets.
//
//   auto chooser = make("Dropdown", py::dict("options"_a = options, "value"_a = "Select",
//                                            "layout"_a = layout(py::dict("width"_a = "20%"))));
//   auto ok = button(py::dict("description"_a = "OK"));       // style "danger", class "pbtn"
//   auto row = classed(hbox({label, chooser, ok}), {"form"});
#pragma once
#include "vexo/bind/common.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace vexo::panels {

inline py::module_ ipywidgets() { return vexo::bind::lib("ipywidgets"); }

namespace detail {

// The width of `text` in "ch" (the width of "0" in the widget's font), reckoned generously so
// that a text measured here fits: capitals and wide letters count more, narrow ones less.
inline double text_ch(const std::string& text) {
    double width = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // inside a UTF-8 character
        if (c == 'm' || c == 'w' || c == 'M' || c == 'W') {
            width += 1.6;
        } else if (c >= 'A' && c <= 'Z') {
            width += 1.3;
        } else if (c == 'i' || c == 'l' || c == 'j' || c == 'I' || c == '.' || c == ',' ||
                   c == ' ' || c == '\'' || c == '|') {
            width += 0.7;
        } else {
            width += 1.05;
        }
    }
    return width;
}

// A dropdown at least as wide as its longest option (and its description), with the chosen
// option's full text as its tooltip. Called again whenever the options or the choice change,
// so options set later fit too. Captures nothing: it holds no widget.
inline void fit_choices(py::handle dropdown) {
    double longest = 0;
    for (py::handle label : dropdown.attr("_options_labels")) {
        longest = std::max(longest, text_ch(py::str(label).cast<std::string>()));
    }
    const std::string description = py::str(dropdown.attr("description")).cast<std::string>();
    // The select's padding and arrow, and the gap after a description.
    const double extra_px = description.empty() ? 36 : 44;
    char width[96];
    // Rounded up, so the width given is never below the one reckoned.
    const double ch = std::ceil((longest + text_ch(description)) * 10.0) / 10.0;
    std::snprintf(width, sizeof width, "calc(%.1fch + %.0fpx)", ch, extra_px);
    dropdown.attr("layout").attr("min_width") = width;
    py::object chosen = dropdown.attr("label");
    dropdown.attr("tooltip") = chosen.is_none() ? py::str("") : py::str(chosen);
}

inline py::handle refit_choices() {
    static py::handle handler =
        py::cpp_function([](py::object change) { fit_choices(change["owner"]); },
                         py::arg("change"))
            .release();
    return handler;
}

// What `make` builds for a type name: the checked bounded fields (see with_note) in place of
// ipywidgets' bounded text fields, whose browser side brings a typed value into range without
// a word.
inline py::object widget_class(const char* type) {
    if (std::strcmp(type, "BoundedIntText") == 0) {
        return vexo::bind::module_name("vexo.dashboard.fields", "CheckedIntText");
    }
    if (std::strcmp(type, "BoundedFloatText") == 0) {
        return vexo::bind::module_name("vexo.dashboard.fields", "CheckedFloatText");
    }
    return ipywidgets().attr(type);
}

}  // namespace detail

// ipywidgets.<type>(**kwargs), e.g. make("HTML", py::dict("value"_a = "<p>x</p>")). Every
// panel makes its controls here, so each gets what the panels promise of its kind: a
// "Dropdown" fits its longest option and shows the chosen one whole in its tooltip (also
// after its options change); a "BoundedIntText"/"BoundedFloatText" keeps its range in the
// kernel and says when it brought a typed value into it (place it with `with_note`).
inline py::object make(const char* type, const py::dict& kwargs = py::dict()) {
    py::object widget = detail::widget_class(type)(**kwargs);
    if (std::strcmp(type, "Dropdown") == 0) {
        detail::fit_choices(widget);
        widget.attr("observe")(detail::refit_choices(),
                               "names"_a = py::make_tuple("_options_labels", "label",
                                                          "description"));
    }
    return widget;
}

// A bounded field made by `make` with its note below it, for placing where the field goes: the
// box takes over the field's width, and the note (hidden until a typed value was brought into
// range) takes the box's width without widening it. Any other widget is returned as it is.
inline py::object with_note(py::object field) {
    if (!py::hasattr(field, "note")) return field;
    py::object note = field.attr("note");
    py::object field_layout = field.attr("layout");
    py::object width = field_layout.attr("width");
    py::dict box_layout;
    if (!width.is_none()) {
        box_layout["width"] = width;
        field_layout.attr("width") = "100%";
    }
    note.attr("layout").attr("width") = "0";
    note.attr("layout").attr("min_width") = "100%";
    py::list items;
    items.append(field);
    items.append(note);
    return ipywidgets().attr("VBox")("children"_a = items,
                                     "layout"_a = ipywidgets().attr("Layout")(**box_layout));
}

// ipywidgets.Layout(**kwargs).
inline py::object layout(const py::dict& kwargs) { return make("Layout", kwargs); }

// Adds each CSS class to `widget` and returns it.
inline py::object classed(py::object widget, std::initializer_list<const char*> classes) {
    for (const char* c : classes) widget.attr("add_class")(c);
    return widget;
}

// A Python list of widgets, for `children`.
inline py::list children(std::initializer_list<py::object> items) {
    py::list out;
    for (const auto& w : items) out.append(w);
    return out;
}

// Containers of the given children with optional further keywords (layout, ...).
inline py::object box(const char* type, std::initializer_list<py::object> items,
                      py::dict kwargs = py::dict()) {
    kwargs["children"] = children(items);
    return make(type, kwargs);
}
inline py::object hbox(std::initializer_list<py::object> items, py::dict kwargs = py::dict()) {
    return box("HBox", items, std::move(kwargs));
}
inline py::object vbox(std::initializer_list<py::object> items, py::dict kwargs = py::dict()) {
    return box("VBox", items, std::move(kwargs));
}

// Every panel button: button style "danger" and the class "pbtn"; `kwargs` add the rest.
inline py::object button(py::dict kwargs) {
    kwargs["button_style"] = "danger";
    return classed(make("Button", kwargs), {"pbtn"});
}

// Text made safe for HTML: &, <, >, " and ' escaped. Anything not text is shown by its str().
inline std::string escape(py::handle value) {
    return vexo::bind::lib("html").attr("escape")(py::str(value), "quote"_a = true)
        .cast<std::string>();
}
inline std::string escape(const std::string& text) { return escape(py::str(text)); }

// An HTML widget with markup that the panel wrote itself (data must go through `escape`).
inline py::object html(const std::string& markup) { return make("HTML", py::dict("value"_a = markup)); }

// vexo.dashboard.widgets.VxWidget, the gaps, separators, messages and tables of every panel.
inline py::object vx_widget() { return vexo::bind::module_name("vexo.dashboard.widgets", "VxWidget"); }

// VxWidget.notification(text=..., signal_type=...): "info", "warn" or "error".
inline py::object notification(const std::string& text, const char* signal_type = "info") {
    return vx_widget().attr("notification")("text"_a = text, "signal_type"_a = signal_type);
}

// The markup of notification(text, signal_type), for rewriting a shown message in place.
inline std::string notification_markup(const std::string& text, const char* signal_type = "info") {
    return vx_widget().attr("notification_markup")("text"_a = text, "signal_type"_a = signal_type)
        .cast<std::string>();
}

// The <link> element of the icon stylesheet (vexo.dashboard.widgets.ICON_STYLESHEET, a setting
// read at each call), as an HTML widget; the location is escaped into the attribute. With no
// location set (the default: the notebook front end serves the icon font itself) the widget is
// empty, so nothing is fetched.
inline py::object icon_stylesheet_link() {
    py::object href = vexo::bind::module_name("vexo.dashboard.widgets", "ICON_STYLESHEET");
    if (href.is_none() || !py::bool_(href)) return html("");
    return html("<link rel=\"stylesheet\" href=\"" + escape(href) + "\"/>");
}

// A Box holding one widget at the given layout width: a chart or table column.
inline py::object column(py::handle child, py::handle width) {
    return box("Box", {py::reinterpret_borrow<py::object>(child)},
               py::dict("layout"_a = layout(py::dict("width"_a = width))));
}

// The choices 0.1 .. 0.9 as the panels' ratio controls list them (`np.round(i * 0.1, 2)`, with
// the panel module's own numpy).
inline py::list tenths(py::handle np) {
    py::list out;
    for (int i = 1; i <= 9; ++i) out.append(py::float_(np.attr("round")(i * 0.1, 2)));
    return out;
}

// Whether a workflow object holds a result: a property that fails while reading counts as none.
inline bool holds(py::handle obj, const char* attr) {
    try {
        return py::hasattr(obj, attr);
    } catch (py::error_already_set&) {
        return false;
    }
}

}  // namespace vexo::panels
