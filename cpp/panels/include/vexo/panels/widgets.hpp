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

// The width of `text` in "ch" (the width of "0" in the widget's font): the advance widths of
// DejaVu Sans, one of the widest sans-serif fonts a notebook shows, with a margin of 4%, so a
// text measured here fits in the fonts browsers use. Beyond ASCII a character counts 1.2ch, 1.6ch
// from the three-byte forms on (CJK among them).
inline double text_ch(const std::string& text) {
    static constexpr double kAscii[95] = {  // ' ' (32) to '~' (126)
        0.50, 0.63, 0.72, 1.32, 1.00, 1.49, 1.23, 0.43, 0.61, 0.61, 0.79, 1.32,
        0.50, 0.57, 0.50, 0.53, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00, 1.00,
        1.00, 1.00, 0.53, 0.53, 1.32, 1.32, 1.32, 0.83, 1.57, 1.08, 1.08, 1.10,
        1.21, 0.99, 0.90, 1.22, 1.18, 0.46, 0.46, 1.03, 0.88, 1.36, 1.18, 1.24,
        0.95, 1.24, 1.09, 1.00, 0.96, 1.15, 1.08, 1.55, 1.08, 0.96, 1.08, 0.61,
        0.53, 0.61, 1.32, 0.79, 0.79, 0.96, 1.00, 0.86, 1.00, 0.97, 0.55, 1.00,
        1.00, 0.44, 0.44, 0.91, 0.44, 1.53, 1.00, 0.96, 1.00, 1.00, 0.65, 0.82,
        0.62, 1.00, 0.93, 1.29, 0.93, 0.93, 0.83, 1.00, 0.53, 1.00, 1.32,
    };
    double width = 0;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            width += kAscii[c - 32];
        } else if (c >= 0xE0) {
            width += 1.6;
        } else if (c >= 0xC0) {
            width += 1.2;
        }  // control and continuation bytes take no room of their own
    }
    return width * 1.04;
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
    // The select's padding, arrow and border (30px), and the gap after a description.
    const double extra_px = description.empty() ? 32 : 40;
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

// A grey line under a chooser that says what it leaves out (`text` is escaped here).
inline py::object chooser_note(const std::string& text) {
    return classed(html("<p>" + escape(text) + "</p>"), {"vx-chooser-note"});
}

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
