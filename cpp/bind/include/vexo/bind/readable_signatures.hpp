// Signatures that `inspect` can read for every function and method a module binds with pybind11.
//
// A pybind11 function is a builtin whose parameters live only in its C++ record, so
// inspect.signature, help() and editors cannot see the names and defaults. Each module's init
// ends with one call
//
//     vexo::bind::sign_module(m);
//
// which replaces every pybind11 function of the module, of its classes (`__init__` and the
// other dunder methods included, static methods kept static) and of their nested classes by a
// small forwarding function: it carries a `__signature__` built from pybind11's own argument
// records (names, kinds and the very default objects pybind11 fills in) and hands each call,
// arguments untouched, to the original function. Overload resolution, conversions and error
// texts therefore stay pybind11's (except that a call whose arguments do not bind at all fails
// as a Python function's would), and a call costs one extra C-level hop. The forwarding type
// is a method descriptor, so the interpreter's slot calls (`__call__`, `__getattr__`) pass
// `self` straight through as they do for a Python function.
//
// Left as they are: functions already carrying a signature (add_signed_method), pybind11's own
// hooks that are no pybind11 function records, and overload sets whose members differ in their
// parameters (no one signature tells the truth about them).
#pragma once
#include "vexo/bind/common.hpp"

#include <pybind11/attr.h>
#include <structmember.h>

#include <cstddef>
#include <string>

// The function records are pybind11's internals, read as pybind11 3 lays them out: the range
// pyproject.toml declares is the one the build is tested with.
#if PYBIND11_VERSION_MAJOR != 3
#error "vexo's readable signatures read pybind11 3.x function records; build with pybind11>=3.0,<4"
#endif

namespace vexo::bind {
namespace detail {

// pybind11's record of `f` when `f` is a function pybind11 made, else nullptr.
inline const py::detail::function_record* pybind_record(py::handle f) {
    if (!f || !PyCFunction_Check(f.ptr())) return nullptr;
    PyObject* self = PyCFunction_GET_SELF(f.ptr());
    if (self == nullptr) return nullptr;
    return py::detail::function_record_ptr_from_PyObject(self);
}

// inspect.Signature of one pybind11 overload, as pybind11's dispatcher binds its arguments:
// named arguments by position or keyword, those before a pos_only marker (and unnamed ones)
// by position only, those after kw_only or py::args by keyword only.
inline py::object overload_signature(const py::detail::function_record& rec) {
    py::module_ inspect = lib("inspect");
    py::object Parameter = inspect.attr("Parameter");
    const std::size_t named = rec.nargs - rec.has_args - rec.has_kwargs;
    py::list items;
    auto add_var_positional = [&] {
        items.append(Parameter("args", Parameter.attr("VAR_POSITIONAL")));
    };
    for (std::size_t i = 0; i < named; ++i) {
        if (rec.has_args && i == rec.nargs_pos) add_var_positional();
        const bool recorded = i < rec.args.size();
        const char* given = recorded ? rec.args[i].name : nullptr;
        const bool is_self = i == 0 && rec.is_method;
        std::string name;
        const char* kind = "POSITIONAL_OR_KEYWORD";
        if (given != nullptr && *given != '\0') {
            name = given;
            if (i < rec.nargs_pos_only && !is_self) {
                kind = "POSITIONAL_ONLY";
            } else if (i >= rec.nargs_pos) {
                kind = "KEYWORD_ONLY";
            }
        } else if (is_self) {
            name = "self";
        } else {
            // pybind11 matches an argument without a name by position only.
            name = "arg" + std::to_string(i - (rec.is_method ? 1 : 0));
            kind = "POSITIONAL_ONLY";
        }
        if (recorded && rec.args[i].value) {
            items.append(Parameter(name, Parameter.attr(kind),
                                   "default"_a = py::reinterpret_borrow<py::object>(
                                       rec.args[i].value)));
        } else {
            items.append(Parameter(name, Parameter.attr(kind)));
        }
    }
    if (rec.has_args && rec.nargs_pos >= named) add_var_positional();
    if (rec.has_kwargs) items.append(Parameter("kwargs", Parameter.attr("VAR_KEYWORD")));
    return inspect.attr("Signature")(items);
}

// The one signature of the overload chain starting at `rec`, or None when its members differ
// in their parameters (or pybind11 accepts an order Python cannot state).
inline py::object function_signature(const py::detail::function_record* rec) {
    py::object first;
    try {
        for (; rec != nullptr; rec = rec->next) {
            py::object sig = overload_signature(*rec);
            if (!first) {
                first = sig;
            } else if (!first.equal(sig)) {
                return py::none();
            }
        }
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return py::none();
    }
    return first ? first : py::object(py::none());
}

// The forwarding function: a C-level callable holding the original function and an instance
// dictionary with `__signature__`, `__name__`, `__qualname__`, `__module__`, `__doc__` and
// `__wrapped__`. It binds to instances like a Python function and pickles by reference.
struct ForwardingFunction {
    PyObject_HEAD
    PyObject* target;
    PyObject* dict;
    vectorcallfunc vectorcall;
};

// An entry of the instance dictionary (borrowed), or nullptr.
inline PyObject* forwarding_entry(PyObject* self, const char* key) {
    PyObject* dict = reinterpret_cast<ForwardingFunction*>(self)->dict;
    return dict == nullptr ? nullptr : PyDict_GetItemString(dict, key);
}

// pybind11 answers arguments that fit none of its overloads with "incompatible function
// arguments" and its C++ signatures. When the call does not even bind to the signature (a
// missing, surplus or unknown argument), the pending TypeError is replaced by the one a Python
// function raises, naming the argument: "DuziDide.diagnose() got an unexpected keyword argument
// 'feature_name9'". Anything else (a value pybind11 cannot convert, an error of the body) stays.
// Runs only after a failed call, so a successful one pays nothing.
inline void explain_binding_failure(PyObject* self, PyObject* const* args, std::size_t nargsf,
                                    PyObject* kwnames) {
    py::error_already_set original;
    try {
        const std::string text = py::str(original.value());
        PyObject* signature = forwarding_entry(self, "__signature__");
        PyObject* qualname = forwarding_entry(self, "__qualname__");
        if ((text.find("incompatible function arguments") == std::string::npos &&
             text.find("incompatible constructor arguments") == std::string::npos) ||
            signature == nullptr || qualname == nullptr) {
            original.restore();
            return;
        }
        const Py_ssize_t count = PyVectorcall_NARGS(nargsf);
        py::tuple positional(count);
        for (Py_ssize_t i = 0; i < count; ++i) {
            positional[static_cast<std::size_t>(i)] = py::reinterpret_borrow<py::object>(args[i]);
        }
        py::dict keywords;
        const Py_ssize_t named = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < named; ++i) {
            keywords[PyTuple_GET_ITEM(kwnames, i)] =
                py::reinterpret_borrow<py::object>(args[count + i]);
        }
        try {
            py::handle(signature).attr("bind")(*positional, **keywords);
        } catch (py::error_already_set& refusal) {
            if (!refusal.matches(PyExc_TypeError)) throw;
            const std::string message = py::str(qualname).cast<std::string>() + "() " +
                                        py::str(refusal.value()).cast<std::string>();
            PyErr_SetString(PyExc_TypeError, message.c_str());
            return;
        }
        original.restore();
    } catch (...) {
        // The explanation failed: the caller gets pybind11's own error.
        PyErr_Clear();
        original.restore();
    }
}

inline PyObject* forwarding_vectorcall(PyObject* self, PyObject* const* args, std::size_t nargsf,
                                       PyObject* kwnames) {
    PyObject* result = PyObject_Vectorcall(reinterpret_cast<ForwardingFunction*>(self)->target,
                                           args, nargsf, kwnames);
    if (result == nullptr && PyErr_ExceptionMatches(PyExc_TypeError)) {
        explain_binding_failure(self, args, nargsf, kwnames);
    }
    return result;
}

inline PyObject* forwarding_get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) {
        Py_INCREF(self);
        return self;
    }
    return PyMethod_New(self, obj);
}

inline int forwarding_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* f = reinterpret_cast<ForwardingFunction*>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->target);
    Py_VISIT(f->dict);
    return 0;
}

inline int forwarding_clear(PyObject* self) {
    auto* f = reinterpret_cast<ForwardingFunction*>(self);
    Py_CLEAR(f->target);
    Py_CLEAR(f->dict);
    return 0;
}

inline void forwarding_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    forwarding_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

inline PyObject* forwarding_repr(PyObject* self) {
    PyObject* qualname = forwarding_entry(self, "__qualname__");
    if (qualname == nullptr) return PyUnicode_FromString("<function>");
    return PyUnicode_FromFormat("<function %S>", qualname);
}

// Pickled as a reference: `module.qualname` finds this very object again.
inline PyObject* forwarding_reduce(PyObject* self, PyObject*) {
    PyObject* qualname = forwarding_entry(self, "__qualname__");
    if (qualname == nullptr) {
        PyErr_SetString(PyExc_TypeError, "cannot pickle a function without a qualified name");
        return nullptr;
    }
    Py_INCREF(qualname);
    return qualname;
}

inline PyTypeObject* forwarding_type() {
    static PyTypeObject* type = [] {
        static PyMemberDef members[] = {
            {"__dictoffset__", T_PYSSIZET, offsetof(ForwardingFunction, dict), READONLY, nullptr},
            {"__vectorcalloffset__", T_PYSSIZET, offsetof(ForwardingFunction, vectorcall),
             READONLY, nullptr},
            {nullptr, 0, 0, 0, nullptr}};
        static PyGetSetDef getset[] = {
            {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
            {nullptr, nullptr, nullptr, nullptr, nullptr}};
        static PyMethodDef methods[] = {
            {"__reduce__", forwarding_reduce, METH_NOARGS, nullptr},
            {nullptr, nullptr, 0, nullptr}};
        static PyType_Slot slots[] = {
            {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
            {Py_tp_descr_get, reinterpret_cast<void*>(forwarding_get)},
            {Py_tp_repr, reinterpret_cast<void*>(forwarding_repr)},
            {Py_tp_traverse, reinterpret_cast<void*>(forwarding_traverse)},
            {Py_tp_clear, reinterpret_cast<void*>(forwarding_clear)},
            {Py_tp_dealloc, reinterpret_cast<void*>(forwarding_dealloc)},
            {Py_tp_members, members},
            {Py_tp_getset, getset},
            {Py_tp_methods, methods},
            {Py_tp_doc, const_cast<char*>("A function with a readable signature that hands its "
                                          "arguments to a pybind11 function.")},
            {0, nullptr}};
        static PyType_Spec spec = {
            "vexo.bind.SignedFunction", sizeof(ForwardingFunction), 0,
            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                Py_TPFLAGS_METHOD_DESCRIPTOR,
            slots};
        PyObject* t = PyType_FromSpec(&spec);
        if (t == nullptr) throw py::error_already_set();
        return reinterpret_cast<PyTypeObject*>(t);
    }();
    return type;
}

// A forwarding function for `target` with the given signature and names.
inline py::object forwarding_function(py::handle target, py::object signature,
                                      const std::string& name, const std::string& qualname,
                                      const std::string& module) {
    PyTypeObject* type = forwarding_type();
    PyObject* raw = type->tp_alloc(type, 0);
    if (raw == nullptr) throw py::error_already_set();
    py::object f = py::reinterpret_steal<py::object>(raw);
    auto* ff = reinterpret_cast<ForwardingFunction*>(raw);
    ff->target = py::reinterpret_borrow<py::object>(target).release().ptr();
    ff->vectorcall = forwarding_vectorcall;
    py::dict d;
    d["__name__"] = name;
    d["__qualname__"] = qualname;
    d["__module__"] = module;
    d["__doc__"] = target.attr("__doc__");
    d["__signature__"] = std::move(signature);
    d["__wrapped__"] = target;
    ff->dict = d.release().ptr();
    return f;
}

// `f` wrapped with its signature, or an empty object when `f` is no pybind11 function or has
// no faithful signature.
inline py::object signed_forward(py::handle f, const std::string& name,
                                 const std::string& qualname, const std::string& module) {
    const py::detail::function_record* rec = pybind_record(f);
    if (rec == nullptr) return py::object();
    py::object sig = function_signature(rec);
    if (sig.is_none()) return py::object();
    return forwarding_function(f, sig, name, qualname, module);
}

inline bool is_dunder(const std::string& name) {
    return name.size() > 4 && name.compare(0, 2, "__") == 0 &&
           name.compare(name.size() - 2, 2, "__") == 0;
}

// Whether `member` says it belongs to module `module` (an imported object keeps its own names).
inline bool defined_in(py::handle member, const std::string& module) {
    return py::hasattr(member, "__module__") &&
           py::str(member.attr("__module__")).cast<std::string>() == module;
}

inline void sign_class(py::handle cls, const std::string& module) {
    const std::string prefix = cls.attr("__qualname__").cast<std::string>() + ".";
    // A copy: the loop replaces entries of the class dictionary.
    py::dict members(py::reinterpret_borrow<py::object>(cls.attr("__dict__")));
    for (auto item : members) {
        const std::string name = py::str(item.first);
        py::handle member = item.second;
        if (PyType_Check(member.ptr())) {
            if (defined_in(member, module)) sign_class(member, module);
            continue;
        }
        if (PyInstanceMethod_Check(member.ptr())) {
            py::object f = signed_forward(PyInstanceMethod_GET_FUNCTION(member.ptr()), name,
                                          prefix + name, module);
            if (f) py::setattr(cls, name.c_str(), f);
        } else if (py::isinstance<py::staticmethod>(member)) {
            py::object f = signed_forward(member.attr("__func__"), name, prefix + name, module);
            if (f) py::setattr(cls, name.c_str(), py::staticmethod(f));
        }
    }
}

}  // namespace detail

// Gives every pybind11 function and method of module `m` a signature `inspect` reads (see the
// top of this file). Call it once, as the last step of the module's init.
inline void sign_module(py::module_ m) {
    const std::string module = m.attr("__name__").cast<std::string>();
    py::dict members(py::reinterpret_borrow<py::object>(m.attr("__dict__")));
    for (auto item : members) {
        const std::string name = py::str(item.first);
        py::handle member = item.second;
        if (!detail::defined_in(member, module)) continue;
        if (PyType_Check(member.ptr())) {
            detail::sign_class(member, module);
        } else if (!detail::is_dunder(name)) {
            py::object f = detail::signed_forward(member, name, name, module);
            if (f) m.attr(name.c_str()) = f;
        }
    }
}

}  // namespace vexo::bind
