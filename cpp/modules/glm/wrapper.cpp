// The wrapper classes: BaseVxLinear joined to one scikit-learn linear model, with the wrappers'
// constructor keywords as the estimator's parameters.
#include "glm.hpp"
#include "docs.hpp"

#include <set>

using namespace vexo::bind;

namespace vexo::glm {

py::object make_wrapper(py::module_& m, const char* name, const char* sk_name,
                        void (*define_fitting)(py::object cls, py::object sk_model),
                        const std::vector<Param>& params) {
    py::object sk_model = m.attr(sk_name);
    py::object cls =
        make_class(name, py::make_tuple(m.attr("BaseVxLinear"), sk_model),
                   py::str(docs::class_doc(name)));
    std::vector<std::string> names;
    for (const Param& p : params) names.push_back(p.name);
    // Every keyword is stored unchanged (scikit-learn's clone checks identity); nothing else is
    // set, so the parameter methods report exactly these keywords.
    add_signed_method(cls, "__init__", params, [names](py::object self, const py::dict& a) {
        for (const std::string& key : names) py::setattr(self, key.c_str(), a[key.c_str()]);
        return py::object(py::none());
    });
    // Settings that the installed model sets and reads but that the wrapper's keyword list lacks
    // (the newer `tol` of LinearRegression, the fixed `l1_ratio` of Lasso) keep the model's own
    // value at class level, where its code finds them and parameter listings do not.
    std::set<std::string> own(names.begin(), names.end());
    py::dict defaults = py::module_::import("builtins").attr("vars")(sk_model());
    for (auto item : defaults) {
        const std::string key = item.first.cast<std::string>();
        if (!own.count(key)) py::setattr(cls, key.c_str(), item.second);
    }
    define_fitting(cls, sk_model);
    m.attr(name) = cls;
    return cls;
}

}  // namespace vexo::glm
