// What an output area's content is made of, so that replacing the content closes it.
//
// An ipywidgets widget stays registered (and in memory, with everything its callbacks hold)
// until it is closed; a view that an area replaces is no longer shown but would live on. So
// every widget made while an area is current (innermost, entered through these helpers) is
// recorded as that area's content, and clearing the area through `clear()` closes the content
// it made since its last clear: nested areas close theirs, and each closed widget drops its
// callbacks. Widgets made outside every area (entry cards, views
// returned to the caller) are the caller's and never closed here; a widget made elsewhere and
// only shown in an area (a cached tab shown again) is not that area's content either.
//
//   AreaScope scope(area);   // `area` is the innermost current area for the block
//   close_content(area);     // closes what `area` made since it was last cleared
#pragma once
#include "vexo/bind/common.hpp"

namespace vexo::panels {

namespace detail {

// The attribute of an area that lists the widgets made while it was current.
inline constexpr const char* kMade = "_vexo_made";

inline py::handle ipywidgets_widget() {
    // Kept for the life of the process.
    static py::handle cls = py::object(vexo::bind::lib("ipywidgets").attr("Widget")).release();
    return cls;
}

// The areas made current through these helpers, innermost last: one list per process, shared
// by every panel module (pybind11's shared data), so that an area entered in one module owns
// what another module makes inside it.
inline py::list area_stack() {
    constexpr const char* key = "vexo.panels.area_stack";
    if (auto* held = static_cast<PyObject*>(py::get_shared_data(key))) {
        return py::reinterpret_borrow<py::list>(held);
    }
    py::list stack;
    py::set_shared_data(key, stack.inc_ref().ptr());
    // Every widget made while an area is current is recorded in it; a construction callback
    // that was installed before keeps being called.
    py::object widget = py::reinterpret_borrow<py::object>(ipywidgets_widget());
    py::object before = widget.attr("_widget_construction_callback");
    widget.attr("on_widget_constructed")(py::cpp_function(
        [stack, before](py::object made) {
            if (py::len(stack) > 0) {
                py::object area = stack[py::len(stack) - 1];
                if (!py::hasattr(area, kMade)) py::setattr(area, kMade, py::list());
                area.attr(kMade).attr("append")(made);
            }
            if (!before.is_none()) before(made);
        },
        py::arg("widget")));
    return stack;
}

}  // namespace detail

// Makes `area` the innermost current area of the helpers for the life of the object (the
// notebook's own current area is entered separately, see CurrentOutput).
class AreaScope {
public:
    explicit AreaScope(py::handle area) : stack_(detail::area_stack()) { stack_.append(area); }
    ~AreaScope() {
        try {
            py::error_scope keep;
            stack_.attr("pop")();
        } catch (...) {
        }
    }
    AreaScope(const AreaScope&) = delete;
    AreaScope& operator=(const AreaScope&) = delete;

private:
    py::list stack_;
};

// The innermost current area of the helpers, or None.
inline py::object current_area() {
    py::list stack = detail::area_stack();
    return py::len(stack) ? py::object(stack[py::len(stack) - 1]) : py::object(py::none());
}

inline void close_widget(py::handle widget);

// Drops every callback of `widget`: its observers and its click handlers. They may hold objects
// (a panel, its workflow object) through C++ closures, which the collector cannot look into: a
// cycle through one of them would keep the panel alive for good.
inline void drop_callbacks(py::handle widget) {
    widget.attr("unobserve_all")();
    if (py::hasattr(widget, "_click_handlers")) {
        widget.attr("_click_handlers").attr("callbacks").attr("clear")();
    }
}

namespace detail {

inline constexpr const char* kDropsCallbacks = "_vexo_drops_callbacks";

// One observer of a widget's comm, shared by every widget: when the comm is closed (by
// `close()`, `Widget.close_all()` or a front end), the widget drops its callbacks. It captures
// nothing, so it holds no widget itself.
inline py::handle drop_on_close() {
    static py::handle handler = py::cpp_function(
        [](py::object change) {
            if (!change["new"].is_none()) return;
            drop_callbacks(change["owner"]);
        },
        py::arg("change")).release();
    return handler;
}

}  // namespace detail

// Makes `widget` drop its callbacks when it is closed, whoever closes it. Every helper that
// binds a callback calls it; a widget is hooked once.
inline void drop_callbacks_when_closed(py::handle widget) {
    if (py::hasattr(widget, detail::kDropsCallbacks)) return;
    py::setattr(widget, detail::kDropsCallbacks, py::bool_(true));
    widget.attr("observe")(detail::drop_on_close(), "names"_a = "comm");
}

// Closes what `area` made since its last clear (nested areas' content first).
inline void close_content(py::handle area) {
    if (area.is_none() || !py::hasattr(area, detail::kMade)) return;
    py::list made = area.attr(detail::kMade);
    py::setattr(area, detail::kMade, py::list());
    for (py::handle w : made) close_widget(w);
}

// Closes one widget: its own content when it is an area, its callbacks (they may hold objects
// the collector cannot see through C++ closures), then its model. Its layout and style were
// made with it and are closed as content of the same area.
inline void close_widget(py::handle widget) {
    if (!py::isinstance(widget, detail::ipywidgets_widget())) return;
    if (widget.attr("comm").is_none()) return;  // closed already
    close_content(widget);
    drop_callbacks(widget);
    widget.attr("close")();
}

}  // namespace vexo::panels
