// The front estimators: plain classes that build one wrapper from two penalty strengths and
// answer every attribute they lack with the wrapper's.
#include "glm.hpp"
#include "docs.hpp"

#include "vexo/bind/inputs.hpp"

using namespace vexo::bind;

namespace vexo::glm {

py::object make_front(const char* name, FrontBuilder build) {
    py::object cls = make_class(name, py::make_tuple(lib("builtins").attr("object")),
                                py::str(docs::class_doc(name)));
    add_signed_method(
        cls, "__init__",
        {param("l1_regularzation", py::int_(0)), param("l2_regularzation", py::int_(0))},
        [build](py::object self, const py::dict& a) {
            // A strength beyond the float range fails in the penalty's division without a name.
            for (const char* k : {"l1_regularzation", "l2_regularzation"}) {
                if (PyLong_Check(py::object(a[k]).ptr())) checked_real(a[k], k);
            }
            py::object model = build(a["l1_regularzation"], a["l2_regularzation"]);
            if (!model.is_none()) self.attr("__model__") = model;
            return py::object(py::none());
        });
    add_method(
        cls, "__getattr__",
        [](py::object self, py::str attr) -> py::object {
            // The front's own __model__ by the ordinary look-up only: never through __getattr__
            // again, so a front without a model (or one being unpickled) cannot recurse.
            py::str key("__model__");
            PyObject* model = PyObject_GenericGetAttr(self.ptr(), key.ptr());
            if (model == nullptr) {
                PyErr_Clear();
                const auto owner = py::type::of(self).attr("__name__").cast<std::string>();
                raise_attribute_error("'" + owner + "' object has no attribute '" +
                                      attr.cast<std::string>() + "'");
            }
            return py::reinterpret_steal<py::object>(model).attr(attr);
        },
        py::arg("attr"));
    return cls;
}

namespace {

// Each strength counts as zero when it compares equal to 0 and as non-zero when it compares
// unequal; a value doing neither matches no case.
struct Strength {
    bool zero;
    bool nonzero;
};

Strength classify(py::handle value) {
    py::int_ zero(0);
    return Strength{value.equal(zero), value.not_equal(zero)};
}

}  // namespace


int penalty_case(py::handle l1, py::handle l2) {
    const Strength a = classify(l1), b = classify(l2);
    if (a.zero && b.zero) return 1;
    if (a.nonzero && b.zero) return 2;
    if (a.zero && b.nonzero) return 3;
    if (a.nonzero && b.nonzero) return 4;
    return 0;
}

// weight = l1 / (l1 + l2), alpha = l1 / weight, in true
// division and computed as written, so alpha * weight gives back l1.
std::pair<py::object, py::object> elastic_split(py::handle l1, py::handle l2) {
    py::object a = py::reinterpret_borrow<py::object>(l1);
    py::object b = py::reinterpret_borrow<py::object>(l2);
    py::object weight = a / (a + b);
    py::object alpha = a / weight;
    return {alpha, weight};
}

}  // namespace vexo::glm
