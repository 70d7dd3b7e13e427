/*
 * Binds a Python driver that keeps a model's training and test data, builds one slicer from a
 * method text and hands the weak-region work to it. Construction only stores settings; fit stores
 * the data and creates the slicer as `diag`; diagnose, show, diagnose_plot and diagnose_result
 * then all pass through `run`, which resolves the feature names, refits that slicer and keeps its
 * result as `output`. The state lives in Python attributes of the instance, so a setting changed
 * after construction counts from the next fit, and fit has to precede the run methods.
 */
#include "frailscan.hpp"
#include "docs.hpp"

#include "vexo/bind/inputs.hpp"
#include "vexo/diag/inputs.hpp"
#include "vexo/diag/shared.hpp"

#include <vector>

namespace vexo::frailscan {

using vexo::bind::lib;

namespace {

// Slicer classes, `display` and `widgets` are taken from this module by attribute when needed, so
// a name replaced on the Python module takes effect at the next call.
py::module_ frailscan_module() { return lib("vexo.diagnoser.frailscan"); }

// The slicer methods and what fit checks: NaN features are missing values the slicers leave out.
const vexo::diag::DriverKind& driver_kind() {
    // Built on the first call and then shared. The method texts repeat those in fit_driver's
    // `choices`, so a new method has to be entered in both places.
    static const vexo::diag::DriverKind s{"DuziDide", {"tree", "hdr", "xgb", "histogram"}, true};
    return s;
}

// Compares with Python's ==, so a `method` that is not a string, such as None, simply matches no
// text instead of failing a cast.
bool equals_text(py::handle value, const char* text) {
    const int r = PyObject_RichCompareBool(value.ptr(), py::str(text).ptr(), Py_EQ);
    // -1 means the comparison itself raised; the pending Python exception must be passed on, or it
    // would surface at some unrelated later call.
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

void fit_driver(py::object self, py::object train_x, py::object train_y, py::object test_x,
                py::object test_y, py::object use_test) {
    // Checked before anything is stored, so a refused fit leaves the driver as it was.
    vexo::diag::check_driver_fit(self, driver_kind(), train_x, train_y, test_x, test_y);
    self.attr("train_x") = train_x;
    self.attr("train_y") = train_y;
    self.attr("test_x") = test_x;
    self.attr("test_y") = test_y;
    self.attr("use_test") = use_test;
    // The result overwrites the attribute the call has just read, so a second fit starts from the
    // names stored here rather than from the constructor's argument.
    self.attr("feature_names") = vexo::diag::fit_feature_names(
        self, self.attr("feature_names"), train_x, "_default_feature_names");
    // The slicer of each method text, compared in this order, and the driver settings it gets
    // by keyword after estimator, threshold_ratio and feature_names.
    struct Choice {
        const char* method;
        const char* cls;
        // Each entry is both an attribute of the driver and a keyword of the slicer's constructor,
        // so the two must be spelled alike.
        std::vector<const char*> settings;
    };
    static const Choice choices[] = {
        {"tree", "TreeSlicing", {"max_depth", "min_support", "n_bins"}},
        {"hdr", "HDRSlicing", {"min_support", "n_bins"}},
        {"xgb", "EnsembleTreeSlicing", {"n_estimators", "min_support", "n_bins"}},
        {"histogram", "HistogramSlicing", {"min_support", "n_bins"}},
    };
    py::object method = self.attr("method");
    const Choice* chosen = nullptr;
    for (const auto& choice : choices) {
        if (equals_text(method, choice.method)) {
            chosen = &choice;
            break;
        }
    }
    if (chosen == nullptr) {
        // An unknown method leaves no slicer behind: an earlier one would run with a stale
        // threshold on the new data.
        if (py::hasattr(self, "diag")) py::delattr(self, "diag");
        return;
    }
    // With the constructor's defaults, "tree" gets threshold_ratio=1.2, max_depth=3,
    // min_support=20 and n_bins=10. "xgb" gets n_estimators=30 but no max_depth, a keyword
    // EnsembleTreeSlicing does not accept; the driver's 1.2 and 20 also replace that class's own
    // defaults of 1.3 and 30.
    py::dict kw;
    for (const char* key : {"estimator", "threshold_ratio", "feature_names"}) kw[key] = self.attr(key);
    for (const char* key : chosen->settings) kw[key] = self.attr(key);
    py::object diag = frailscan_module().attr(chosen->cls)(**kw);
    self.attr("diag") = diag;
}

py::list parse_params(py::object self, py::object feature_name0, py::object feature_name1,
                      py::object feature_id0, py::object feature_id1) {
    return vexo::diag::parse_params(self.attr("feature_names"), feature_name0, feature_name1,
                                    feature_id0, feature_id1);
}

// The three steps every run method starts with; returns the slicer.
py::object run(py::object self, py::object n0, py::object n1, py::object i0, py::object i1) {
    // Called through the instance, not as the C++ function, so an override in a Python subclass is
    // honoured.
    py::object fnames = self.attr("parse_params")(n0, n1, i0, i1);
    vexo::diag::check_driver_run(self, driver_kind(), fnames);
    py::object diag = self.attr("diag");
    // One slicer object is refitted on each run, so a slicer returned by an earlier diagnose call
    // changes with the next run.
    py::object output =
        diag.attr("fit")(self.attr("train_x"), self.attr("train_y"), self.attr("test_x"),
                         self.attr("test_y"), "fnames"_a = fnames, "use_test"_a = self.attr("use_test"));
    self.attr("output") = output;
    return diag;
}

void show(py::object self, py::object n0, py::object n1, py::object i0, py::object i1,
          py::object figsize, py::object plot_response) {
    // Comes before the run, so a refused figure size costs no slicer fit and leaves `output`
    // untouched.
    vexo::bind::check_figsize(figsize);
    py::object diag = run(self, n0, n1, i0, i1);
    diag.attr("global_visualize")("figsize"_a = figsize, "plot_response"_a = plot_response);
    py::object output = self.attr("output");
    // A result that is exactly a str is a message rather than region data, and is displayed as a
    // notice after the plot call.
    if (Py_TYPE(output.ptr()) == &PyUnicode_Type) {
        auto m = frailscan_module();
        py::str html = py::str("<p class='notification info'>") + py::str(output) + py::str("</p>");
        m.attr("display")(m.attr("widgets").attr("HTML")(html));
    }
}

py::dict diagnose_result(py::object self, py::object n0, py::object n1, py::object i0,
                         py::object i1) {
    // Has to come first: `score_name`, `threshold` and `output` are read below as this run left
    // them.
    py::object diag = run(self, n0, n1, i0, i1);
    py::dict params;
    // These are the name arguments as the caller gave them, not the resolved names; with only
    // feature_id0=2 passed, both entries are None.
    params["feature0"] = n0;
    params["feature1"] = n1;
    py::dict out;
    out["params"] = params;
    out["score_name"] = diag.attr("score_name");
    out["threshold"] = diag.attr("threshold");
    out["data"] = self.attr("output");
    // Which rows the threshold was computed on, for the summary's cut-off line.
    out["use_test"] = diag.attr("use_test");
    return out;
}

}  // namespace

void register_duzidide(py::module_& m) {
    // dynamic_attr gives instances a `__dict__`; without it, storing settings, data and results on
    // `self` would raise AttributeError.
    py::class_<DuziDide>(m, "DuziDide", py::dynamic_attr(), docs::duzidide_class)
        .def("__init__",
             [](py::detail::value_and_holder& v_h, py::object estimator,
                py::object feature_names, py::object threshold_ratio, py::object method,
                py::object n_bins, py::object max_depth, py::object n_estimators,
                py::object min_support) {
                 // The C++ object is constructed before any attribute is stored on its Python
                 // instance. The settings are kept as given, and no slicer exists until fit.
                 py::handle self = vexo::bind::construct<DuziDide>(v_h);
                 self.attr("estimator") = estimator;
                 self.attr("feature_names") = feature_names;
                 self.attr("threshold_ratio") = threshold_ratio;
                 self.attr("method") = method;
                 self.attr("n_bins") = n_bins;
                 self.attr("max_depth") = max_depth;
                 self.attr("n_estimators") = n_estimators;
                 self.attr("min_support") = min_support;
             },
             vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
             py::arg("threshold_ratio") = 1.2, py::arg("method") = "tree", py::arg("n_bins") = 10,
             py::arg("max_depth") = 3, py::arg("n_estimators") = 30, py::arg("min_support") = 20)
        .def("fit", &fit_driver, py::arg("train_x"), py::arg("train_y"), py::arg("test_x"),
             py::arg("test_y"), py::arg("use_test") = false, docs::duzidide_fit)
        .def("parse_params", &parse_params, py::arg("feature_name0"), py::arg("feature_name1"),
             py::arg("feature_id0"), py::arg("feature_id1"), docs::duzidide_parse_params)
        .def(
            "diagnose",
            [](py::object self, py::object n0, py::object n1, py::object i0, py::object i1) {
                return run(self, n0, n1, i0, i1);
            },
            py::arg("feature_name0") = py::none(), py::arg("feature_name1") = py::none(),
            py::arg("feature_id0") = py::none(), py::arg("feature_id1") = py::none(),
            docs::duzidide_diagnose)
        .def("show", &show, py::arg("feature_name0") = py::none(),
             py::arg("feature_name1") = py::none(), py::arg("feature_id0") = py::none(),
             py::arg("feature_id1") = py::none(), py::arg("figsize") = py::make_tuple(6, 5),
             py::arg("plot_response") = false, docs::duzidide_show)
        .def(
            "diagnose_plot",
            [](py::object self, py::object n0, py::object n1, py::object i0, py::object i1) {
                return run(self, n0, n1, i0, i1).attr("diagnose_duzidide")();
            },
            py::arg("feature_name0") = py::none(), py::arg("feature_name1") = py::none(),
            py::arg("feature_id0") = py::none(), py::arg("feature_id1") = py::none(),
            docs::duzidide_diagnose_plot)
        .def("diagnose_result", &diagnose_result, py::arg("feature_name0") = py::none(),
             py::arg("feature_name1") = py::none(), py::arg("feature_id0") = py::none(),
             py::arg("feature_id1") = py::none(), docs::duzidide_diagnose_result);
}

}  // namespace vexo::frailscan
