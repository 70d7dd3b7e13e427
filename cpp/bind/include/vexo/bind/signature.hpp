// Callables made in C++ that carry a real Python signature. Libraries that introspect a callable
// (scikit-learn's get_params reads inspect.signature(cls.__init__); ipywidgets' `interactive`
// builds its controls from a function's parameters) cannot read a pybind11 function, so these
// helpers wrap the C++ body in a small callable object that exposes `__signature__`, binds its
// arguments exactly as a Python function would (same TypeError texts, defaults applied) and,
// set on a class, binds to instances like a Python method.
//
//   vexo::bind::add_signed_method(cls, "fit", {param("x"), param("y")},
//       [](py::object self, const py::dict& a) { ...a["x"]...; return self; });
//
// The body receives the bound arguments by name, in signature order, with every default filled in.
// Functions bound with pybind11's own `def` get their signatures from sign_module
// (readable_signatures.hpp) instead, at the end of each module's init.
#pragma once
#include "vexo/bind/common.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexo::bind {

// One parameter: a name and, unless `required`, a default value (kept as the same object).
struct Param {
    std::string name;
    py::object default_value;
    bool required = false;
    bool keyword_only = false;
};

inline Param param(std::string name) { return Param{std::move(name), py::none(), true, false}; }
inline Param param(std::string name, py::object default_value) {
    return Param{std::move(name), std::move(default_value), false, false};
}
inline Param keyword_only(std::string name, py::object default_value) {
    return Param{std::move(name), std::move(default_value), false, true};
}

// inspect.Signature of the parameters, with a leading positional `self` when `method`.
inline py::object make_signature(const std::vector<Param>& params, bool method) {
    py::module_ inspect = lib("inspect");
    py::object Parameter = inspect.attr("Parameter");
    py::object positional = Parameter.attr("POSITIONAL_OR_KEYWORD");
    py::object kw_only = Parameter.attr("KEYWORD_ONLY");
    py::list items;
    if (method) items.append(Parameter("self", positional));
    for (const Param& p : params) {
        py::object kind = p.keyword_only ? kw_only : positional;
        if (p.required) {
            items.append(Parameter(p.name, kind));
        } else {
            items.append(Parameter(p.name, kind, "default"_a = p.default_value));
        }
    }
    return inspect.attr("Signature")(items);
}

using BoundBody = std::function<py::object(const py::dict&)>;
using MethodBody = std::function<py::object(py::object, const py::dict&)>;

namespace detail {

// The one callable type (per extension module): instances hold `__signature__`, `__name__`,
// `__qualname__`, `__module__`, `__doc__` and the C++ body in their own dictionary.
inline py::object signed_callable_type() {
    static py::handle type = [] {
        py::module_ builtins = lib("builtins");
        py::dict ns;
        ns["__module__"] = "vexo.bind";
        ns["__doc__"] = "A callable with an explicit signature; binds like a method on a class.";
        py::object t = builtins.attr("type")("SignedCallable",
                                             py::make_tuple(builtins.attr("object")), ns);
        add_method(t, "__call__", [](py::object self, py::args args, py::kwargs kwargs) {
            py::object bound = self.attr("__signature__").attr("bind")(*args, **kwargs);
            bound.attr("apply_defaults")();
            py::dict arguments(bound.attr("arguments"));
            return self.attr("__dict__")["_vexo_body"](arguments);
        });
        // Functions are descriptors: read on an instance they bind it as the first argument.
        add_method(
            t, "__get__",
            [](py::object self, py::object obj, py::object) -> py::object {
                if (obj.is_none()) return self;
                return lib("types").attr("MethodType")(self, obj);
            },
            py::arg("obj"), py::arg("objtype") = py::none());
        add_method(t, "__repr__", [](py::object self) {
            return "<function " + self.attr("__qualname__").cast<std::string>() + ">";
        });
        return t.release();
    }();
    return py::reinterpret_borrow<py::object>(type);
}

}  // namespace detail

// A free callable `qualname` of module `module` whose body gets the bound arguments.
inline py::object signed_function(const std::string& qualname, const std::string& module,
                                  const std::vector<Param>& params, BoundBody body,
                                  const char* doc = nullptr, bool method = false) {
    py::object f = detail::signed_callable_type()();
    py::dict d = f.attr("__dict__");
    const auto dot = qualname.rfind('.');
    d["__name__"] = dot == std::string::npos ? qualname : qualname.substr(dot + 1);
    d["__qualname__"] = qualname;
    d["__module__"] = module;
    d["__doc__"] = doc ? py::object(py::str(doc)) : py::object(py::none());
    d["__signature__"] = make_signature(params, method);
    d["_vexo_body"] = py::cpp_function(std::move(body));
    return f;
}

// Sets `name` on `cls` as a method with the given parameters (after `self`).
inline void add_signed_method(py::object cls, const char* name, const std::vector<Param>& params,
                              MethodBody body, const char* doc = nullptr) {
    const std::string qualname = cls.attr("__qualname__").cast<std::string>() + "." + name;
    const std::string module = cls.attr("__module__").cast<std::string>();
    py::object f = signed_function(
        qualname, module, params,
        [body = std::move(body)](const py::dict& a) { return body(a["self"], a); }, doc, true);
    py::setattr(cls, name, f);
}

}  // namespace vexo::bind
