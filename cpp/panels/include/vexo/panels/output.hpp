// Output areas: showing things in them and running steps inside them.
//
//   {
//       CurrentOutput in(cap_out);   // `with cap_out:` for this block
//       clear();
//       show(notification("Done"));
//   }
//   // A step whose failure the user must see: shown in the area as an error notification,
//   // and the caller learns of it (false here, or the exception again with run_guarded).
//   if (!guarded(cap_out, [&] { kit.attr("prepare_data")(...); })) return;
//
// Clearing an area closes the widgets its earlier content was made of (see areas.hpp), so a
// replaced view does not stay alive.
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/panels/areas.hpp"
#include "vexo/panels/widgets.hpp"

#include <exception>
#include <string>
#include <utility>

namespace vexo::panels {

inline py::module_ ipython_display() { return vexo::bind::lib("IPython.display"); }

// IPython's display(obj) and clear_output() on the current output area. Clearing first closes
// the widgets the area made since its last clear; with `wait` the notebook keeps the old output
// in view until something new is shown.
inline void show(py::handle obj) { ipython_display().attr("display")(obj); }
inline void clear(bool wait = false) {
    close_content(current_area());
    ipython_display().attr("clear_output")("wait"_a = wait);
}

// An output area that is never displayed: what is printed or raised in it stays hidden.
inline py::object muted_output() { return make("Output"); }

// Enters the Python context manager `manager` for the life of the object, as `with manager:`
// does, and leaves it passing no exception: a failure already in flight is kept, not replaced.
class Entered {
public:
    explicit Entered(py::object manager) : manager_(std::move(manager)) {
        manager_.attr("__enter__")();
    }
    ~Entered() {
        try {
            py::error_scope keep;
            manager_.attr("__exit__")(py::none(), py::none(), py::none());
        } catch (...) {
        }
    }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

private:
    py::object manager_;
};

// Makes `area` the current output for the life of the object, as `with area:` does. Leaving
// passes no exception to the area, so a C++ or Python failure in the block is not absorbed
// there: it travels on to the caller (see `guarded` for showing it first).
class CurrentOutput {
public:
    explicit CurrentOutput(py::object area) : scope_(area), entered_(std::move(area)) {}

private:
    AreaScope scope_;
    Entered entered_;
};

// Silences Python warnings for the life of the object, as `with warnings.catch_warnings():
// warnings.simplefilter("ignore")` does: for a step whose warnings a panel shows itself.
class PythonWarningsSilenced {
public:
    PythonWarningsSilenced() : entered_(vexo::bind::lib("warnings").attr("catch_warnings")()) {
        vexo::bind::lib("warnings").attr("simplefilter")("ignore");
    }

private:
    Entered entered_;
};

// Runs `body` as `with area:` does: a failure is handed to the area's exit, which in a notebook
// shows it there and absorbs it; where the exit does not absorb it, it goes on to the caller.
template <class Body>
void within(py::object area, Body&& body) {
    AreaScope scope(area);
    area.attr("__enter__")();
    try {
        body();
    } catch (py::error_already_set& e) {
        if (!py::bool_(area.attr("__exit__")(e.type(), e.value(), e.trace()))) throw;
        return;
    } catch (std::exception& e) {
        py::object error = py::module_::import("builtins").attr("RuntimeError");
        if (!py::bool_(area.attr("__exit__")(error, error(e.what()), py::none()))) throw;
        return;
    }
    area.attr("__exit__")(py::none(), py::none(), py::none());
}

// "TypeName: message" of the failure being handled, for the error notification.
inline std::string failure_text(const std::exception& e) {
    if (auto* err = dynamic_cast<const py::error_already_set*>(&e)) {
        std::string type = py::str(err->type().attr("__name__"));
        std::string message = py::str(err->value());
        return message.empty() ? type : type + ": " + message;
    }
    return e.what();
}

// Shows the failure as an error notification in `area` (made current for it).
inline void show_failure(py::object area, const std::exception& e) {
    CurrentOutput in(std::move(area));
    show(notification(failure_text(e), "error"));
}

// Runs `body` with `area` current (cleared first when `clear_first`). A failure is shown in the
// area as an error notification and `false` is returned; `true` when the body finished.
template <class Body>
bool guarded(py::object area, Body&& body, bool clear_first = false) {
    try {
        CurrentOutput in(area);
        if (clear_first) clear();
        body();
        return true;
    } catch (py::error_already_set& e) {
        show_failure(area, e);
    } catch (std::exception& e) {
        show_failure(area, e);
    }
    return false;
}

// As `guarded`, but the failure goes on to the caller after it was shown.
template <class Body>
void run_guarded(py::object area, Body&& body, bool clear_first = false) {
    try {
        CurrentOutput in(area);
        if (clear_first) clear();
        body();
    } catch (py::error_already_set& e) {
        show_failure(area, e);
        throw;
    } catch (std::exception& e) {
        show_failure(area, e);
        throw;
    }
}

// Clears `area` and shows one message in it: the confirmations and refusals of the panels.
inline void say(py::object area, const std::string& text, const char* signal_type = "info") {
    CurrentOutput in(std::move(area));
    clear();
    show(notification(text, signal_type));
}

}  // namespace vexo::panels
