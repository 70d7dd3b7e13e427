// Binding C++ handlers to widgets.
//
//   on_click(ok, [=](py::object button) { ... });
//   observe(upload, "value", [=](py::object change) { ... });
//   // data_load(data_name) runs now and after every change of the chooser's value, in the
//   // returned Output, which ipywidgets clears first:
//   py::object area = interactive_output("FetcheryPanel.data_load", "vexo.dashboard.sourceboard",
//       {{"data_name", chooser}}, [=](const py::dict& a) { ... a["data_name"] ...; });
//   // The same, with a failure of the body shown in the Output as an error notification:
//   py::object out = guarded_interactive_output(qualname, module, bindings, body);
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/bind/signature.hpp"
#include "vexo/panels/output.hpp"
#include "vexo/panels/widgets.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexo::panels {

// button.on_click(handler): the handler receives the pressed button.
// Every helper here makes the widget drop its callbacks when it is closed (areas.hpp).
inline void on_click(py::handle button, std::function<void(py::object)> handler) {
    drop_callbacks_when_closed(button);
    button.attr("on_click")(py::cpp_function(std::move(handler), py::arg("b")));
}

// widget.observe(handler, names=name): the handler receives the change record.
inline void observe(py::handle widget, const char* name,
                    std::function<void(py::object)> handler) {
    drop_callbacks_when_closed(widget);
    widget.attr("observe")(py::cpp_function(std::move(handler), py::arg("change")),
                           "names"_a = name);
}

// A control bound to a callback parameter of the same name.
using Binding = std::pair<std::string, py::object>;

// A Python callable named `qualname` (in `module`) whose parameters are the binding names, in
// order, so that ipywidgets can call it with them as keywords and introspection shows them.
// The body receives the arguments by name.
inline py::object named_callback(const std::string& qualname, const std::string& module,
                                 const std::vector<Binding>& bindings,
                                 std::function<void(const py::dict&)> body) {
    std::vector<vexo::bind::Param> params;
    for (const auto& b : bindings) params.push_back(vexo::bind::param(b.first));
    return vexo::bind::signed_function(qualname, module, params,
                                       [body = std::move(body)](const py::dict& a) {
                                           body(a);
                                           return py::object(py::none());
                                       });
}

// ipywidgets.interactive_output(callback, {name: control, ...}): returns the Output in which
// the callback runs at once and after every change of a bound control. It runs as ipywidgets
// runs it (inline figures shown, the area cleared with `wait`, a failure handed to the area's
// exit), through the helpers' areas, so a run closes the widgets the run before it made.
inline py::object interactive_output(const std::string& qualname, const std::string& module,
                                     const std::vector<Binding>& bindings,
                                     std::function<void(const py::dict&)> body) {
    py::dict controls;
    for (const auto& b : bindings) controls[py::str(b.first)] = b.second;
    py::object callback = named_callback(qualname, module, bindings, std::move(body));
    py::object out = make("Output");
    py::object show_plots = vexo::bind::module_name("ipywidgets.widgets.interaction",
                                                    "show_inline_matplotlib_plots");
    // The observer holds the area weakly: the controls hold the observer, and a strong hold
    // from a C++ closure would keep the area alive after it is closed.
    py::object area_ref = vexo::bind::module_name("weakref", "ref")(out);
    py::cpp_function observer(
        [controls, callback, show_plots, area_ref](py::object /*change*/) {
            py::object area = area_ref();
            if (area.is_none()) return;
            py::dict kwargs;
            for (auto item : controls) kwargs[item.first] = item.second.attr("value");
            show_plots();
            within(area, [&] {
                clear(true);
                callback(**kwargs);
                show_plots();
            });
        },
        py::arg("change"));
    for (const auto& b : bindings) {
        drop_callbacks_when_closed(b.second);
        b.second.attr("observe")(observer, "value");
    }
    show_plots();
    observer(py::none());
    return out;
}

// interactive_output for a body that may fail: the output is cleared before every run (ipywidgets
// only clears it once something new is shown, so a run that shows nothing would leave an earlier
// failure standing as if current), and a failure of the body is shown there as an error
// notification, so the bound controls stay usable.
inline py::object guarded_interactive_output(const std::string& qualname,
                                             const std::string& module,
                                             const std::vector<Binding>& bindings,
                                             std::function<void(const py::dict&)> body) {
    return interactive_output(qualname, module, bindings,
                              [body = std::move(body)](const py::dict& a) {
                                  // The interactive output is the current area while it runs.
                                  clear();
                                  try {
                                      body(a);
                                  } catch (py::error_already_set& e) {
                                      show(notification(failure_text(e), "error"));
                                  } catch (std::exception& e) {
                                      show(notification(failure_text(e), "error"));
                                  }
                              });
}

}  // namespace vexo::panels
