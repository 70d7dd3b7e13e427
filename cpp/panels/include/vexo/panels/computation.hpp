// One computation that several outputs of a tab draw from.
//
// The computing output runs it at every change of its controls; the drawing outputs, which run
// after it, draw from what the workflow object kept. A drawing output that finds no result
// (a static twin replaced the workflow object) computes it itself, but not after the
// computation has just failed on that object: a failing computation then runs once per change
// and its error is shown once, by the output that ran it.
//
//   auto robust = computation();
//   ... computing output:  robust->run(kit(self), [&] { kit(self).attr("robustness")(...); });
//   ... drawing output:    if (!robust->ready(kit(self), "robustness_obj", [&] { ... })) return;
#pragma once
#include "vexo/bind/common.hpp"
#include "vexo/panels/widgets.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace vexo::panels {

class Computation {
public:
    // Runs `compute` for the workflow object `kit` and records whether it failed; a failure
    // goes on to the caller (and is shown in its area).
    template <class Compute>
    void run(py::handle kit, Compute&& compute) {
        kit_ = reinterpret_cast<std::uintptr_t>(kit.ptr());
        failed_ = true;
        compute();
        failed_ = false;
    }

    // Whether there is a current `result` on `kit` to draw from: false after the computation
    // failed on `kit` (an older result it may still hold is not the one asked for); otherwise,
    // when `kit` holds no result (a static twin replaced it), computed first.
    template <class Compute>
    bool ready(py::handle kit, const char* result, Compute&& compute) {
        if (failed_ && kit_ == reinterpret_cast<std::uintptr_t>(kit.ptr())) return false;
        if (holds(kit, result)) return true;
        run(kit, std::forward<Compute>(compute));
        return true;
    }

private:
    std::uintptr_t kit_ = 0;  // identity only: the object is not kept alive by this
    bool failed_ = false;
};

// A computation shared by the callbacks of one tab.
inline std::shared_ptr<Computation> computation() { return std::make_shared<Computation>(); }

}  // namespace vexo::panels

namespace vexo::panels {

// The miscoverage level 1 - `coverage` of an expected coverage typed into a box. A coverage of
// 0 or 1, or outside them, cannot be calibrated: refused with a ValueError that names the
// coverage as it was typed, before anything is computed.
inline py::object miscoverage(py::handle coverage) {
    const double level = py::float_(py::reinterpret_borrow<py::object>(coverage));
    if (!(level > 0.0 && level < 1.0)) {
        const std::string text = "Expected Coverage must lie strictly between 0 and 1, got " +
                                 py::repr(coverage).cast<std::string>() +
                                 ": a coverage of 0 or 1 cannot be calibrated.";
        // Raised as the Python error itself, so an area shows it with its type.
        PyErr_SetString(PyExc_ValueError, text.c_str());
        throw py::error_already_set();
    }
    return py::int_(1) - py::reinterpret_borrow<py::object>(coverage);
}

}  // namespace vexo::panels
