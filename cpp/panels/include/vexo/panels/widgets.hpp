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

#include <initializer_list>
#include <string>

namespace vexo::panels {

inline py::module_ ipywidgets() { return vexo::bind::lib("ipywidgets"); }

// ipywidgets.<type>(**kwargs), e.g. make("HTML", py::dict("value"_a = "<p>x</p>")).
inline py::object make(const char* type, const py::dict& kwargs = py::dict()) {
    return ipywidgets().attr(type)(**kwargs);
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
