// What every binding file includes: pybind11 with numpy and STL support, keyword literals
// ("name"_a = value) for concise keyword calls, and small helpers for Python objects.
#pragma once
#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>

namespace py = pybind11;
using namespace pybind11::literals;

namespace vexo::bind {

// A library module; the interpreter caches imports, so this is a dictionary look-up after the
// first call. A failing import propagates as the library's own ImportError.
inline py::module_ lib(const char* dotted) { return py::module_::import(dotted); }

// The module-level name `name` bound by a module body (e.g. "np", "pd", "plt").
inline py::object module_name(const char* module, const char* name) {
    return lib(module).attr(name);
}

// `from <module> import <name>`: a module without the name fails with the ImportError that
// statement raises.
inline py::object from_import(const char* module, const char* name) {
    py::module_ mod = lib(module);
    if (!py::hasattr(mod, name)) {
        throw py::import_error(std::string("cannot import name '") + name + "' from '" + module +
                               "'");
    }
    return mod.attr(name);
}

inline bool is_none(py::handle h) { return h.is_none(); }

// Whether `value` is the str `text` (a chooser at its placeholder, a method named by text). Any
// other object, a str with unencodable characters included, is not.
inline bool is_text(py::handle value, const char* text) {
    return py::isinstance<py::str>(value) && py::str(text).equal(value);
}

// obj.name, or `fallback` when the attribute is absent (the attribute probe of results of a run).
inline py::object attr_or(py::handle obj, const char* name, py::object fallback) {
    if (py::hasattr(obj, name)) return obj.attr(name);
    return fallback;
}

// Python's len().
inline py::ssize_t length(py::handle obj) { return py::len(obj); }

// repr() as std::string, for messages.
inline std::string repr(py::handle obj) { return py::repr(obj).cast<std::string>(); }

}  // namespace vexo::bind

namespace vexo::bind {

// Attaches a method to a class created elsewhere (another registration file), exactly as
// py::class_::def would: bound as a method, overloads chained as siblings.
template <class F, class... Extra>
void add_method(py::object cls, const char* name, F&& f, const Extra&... extra) {
    py::cpp_function cf(std::forward<F>(f), py::name(name), py::is_method(cls),
                        py::sibling(py::getattr(cls, name, py::none())), extra...);
    py::setattr(cls, name, cf);
}

// Attaches a static method to a class.
template <class F, class... Extra>
void add_static_method(py::object cls, const char* name, F&& f, const Extra&... extra) {
    py::cpp_function cf(std::forward<F>(f), py::name(name), py::scope(cls),
                        py::sibling(py::getattr(cls, name, py::none())), extra...);
    py::setattr(cls, name, py::staticmethod(cf));
}

}  // namespace vexo::bind

namespace vexo::bind {

// `__init__` of a class whose state lives in the instance dictionary. Define it as
//     cls.def("__init__", [](py::detail::value_and_holder& v_h, <arguments>) {
//         py::handle self = vexo::bind::construct<T>(v_h);
//         ... store the settings: self.attr("name") = value; ...
//     }, vexo::bind::constructor(), py::arg(...)...);
// The C++ value is a default-constructed tag; pybind11 builds the holder after the call. A
// subclass's `__init__` runs its base's settings through a plain C++ function, not through the
// base's `__init__`.
using constructor = py::detail::is_new_style_constructor;

template <class T>
py::handle construct(py::detail::value_and_holder& v_h) {
    v_h.value_ptr() = new T();
    return py::handle(reinterpret_cast<PyObject*>(v_h.inst));
}

}  // namespace vexo::bind
