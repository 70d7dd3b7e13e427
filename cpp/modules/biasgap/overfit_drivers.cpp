/*
 * Defines the OverFit and UnderFit driver classes from one template, which differ in their tag,
 * name, mode text and docstring. fit checks and stores the data, then builds a detector from the
 * current settings without fitting it. The methods that report results go through `run`, which
 * resolves the slicing features, fits that detector on the stored data and keeps its result as
 * `output`. fit therefore has to come first, and each later call replaces the previous output.
 */
#include "biasgap.hpp"
#include "docs.hpp"
#include "detector_ops.hpp"

#include "vexo/bind/inputs.hpp"
#include "vexo/diag/inputs.hpp"
#include "vexo/diag/shared.hpp"

#include <string>

namespace vexo::biasgap {

using vexo::bind::lib;

namespace {

// The detector methods and what fit checks. NaN features are refused while the module's
// neighbour search is scikit-learn's own, which takes none; a replacement decides for itself.
vexo::diag::DriverKind driver_kind(py::handle self) {
    // The two method names listed here are the ones fit has branches for. A name added only here
    // would pass through fit without a detector being built, so both places change together.
    return {py::isinstance<OverFit>(self) ? "OverFit" : "UnderFit", {"tree", "histogram"},
            neighbours_take_missing()};
}

// The first steps of every run method: resolve the slicing features, fit the detector again on
// the stored data and keep its region table as `output`.
py::object run(py::object self, py::object feature_name0, py::object feature_name1,
               py::object feature_id0, py::object feature_id1) {
    // Called through the Python object, so a subclass that overrides parse_params also changes how
    // every run method resolves its features.
    py::object fnames =
        self.attr("parse_params")(feature_name0, feature_name1, feature_id0, feature_id1);
    // Comes before the detector is touched, so a refused run leaves the earlier output in place.
    vexo::diag::check_driver_run(self, driver_kind(self), fnames);
    py::object diag = self.attr("diag");
    // The assignment happens only after the detector's fit returns; if that raises, the previous
    // output stays. The result can be a plain text instead of a table, which `show` tests for.
    self.attr("output") =
        diag.attr("fit")(self.attr("train_x"), self.attr("train_y"), self.attr("test_x"),
                         self.attr("test_y"), "fnames"_a = fnames);
    // The freshly fitted detector is returned so that callers can draw it or read its score name
    // and threshold.
    return diag;
}

// What the ")" headers of a region table do not say: a region ending at the largest value
// holds that value's rows.
constexpr const char* kRegionTableDoc =
    "    Notes\n"
    "    -----\n"
    "    The region table (``output``) gives each slicing feature the columns \"[\" + name and\n"
    "    name + \")\". A region holds the training and test rows with lb <= value < ub, and the\n"
    "    rows at ub as well when ub is the largest value of the feature among the test rows (for\n"
    "    a second feature, among the test rows within the region's first-feature bounds): a\n"
    "    region that ends at that value holds its rows although its column reads \")\". The\n"
    "    diagnose panel marks such a bound \"]\".\n";

// `indent` is the number of spaces that open the second line of the example's constructor call. It
// is cast to an unsigned size, so it must not be negative.
std::string driver_doc(const char* summary, const char* var, const char* cls, int indent) {
    return std::string("\n    ") + summary + "\n\n    Example\n    ----------\n    " + var + " = " +
           cls + "(estimator=clf, threshold_ratio=1.2, method='tree', n_neighbors=1,\n" +
           std::string(static_cast<std::size_t>(indent), ' ') + "min_support=20)\n    " + var +
           ".fit(train_x, train_y, test_x, test_y)\n    " + var +
           ".show(feature_name0=\"X0\", feature_id1=4)\n\n" + kRegionTableDoc + "    ";
}

// Each tag gets its own instance of this function and so its own static docstring, which keeps the
// two classes' texts apart. The static is set on the first call for a tag; a second call with the
// same tag would keep the first text.
template <class Tag>
void register_driver(py::module_& m, const char* name, const char* mode, const std::string& doc) {
    // The text must outlive the class: pybind11 keeps the pointer it is given.
    static const std::string kept_doc = doc;
    // Copied into a string because the lambdas below capture it and run long after this call has
    // returned.
    const std::string mode_text = mode;
    // dynamic_attr gives instances a Python attribute dictionary; without it the constructor could
    // not store settings such as min_support on them.
    py::class_<Tag>(m, name, py::dynamic_attr(), kept_doc.c_str())
        .def(
            "__init__",
            [](py::detail::value_and_holder& v_h, py::object estimator, py::object feature_names,
               py::object threshold_ratio, py::object n_neighbors, py::object method,
               py::object n_bins, py::object max_depth, py::object min_support) {
                // Settings are stored as given, with no check here; fit validates before it uses
                // them.
                py::handle self = vexo::bind::construct<Tag>(v_h);
                self.attr("estimator") = estimator;
                self.attr("feature_names") = feature_names;
                self.attr("threshold_ratio") = threshold_ratio;
                self.attr("n_neighbors") = n_neighbors;
                self.attr("method") = method;
                self.attr("n_bins") = n_bins;
                self.attr("max_depth") = max_depth;
                self.attr("min_support") = min_support;
            },
            vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
            py::arg("threshold_ratio") = 1.2, py::arg("n_neighbors") = 1,
            py::arg("method") = "tree", py::arg("n_bins") = 10, py::arg("max_depth") = 3,
            py::arg("min_support") = 20)
        .def(
            "fit",
            [mode_text](py::object self, py::object train_x, py::object train_y,
                        py::object test_x, py::object test_y) {
                // Checked before anything is stored: a refused fit leaves the driver as it was.
                vexo::diag::check_driver_fit(self, driver_kind(self), train_x, train_y, test_x, test_y);
                // The driver keeps references to the caller's objects, because every run fits the
                // detector on them again. Changing an array in place after fit therefore affects
                // later runs.
                self.attr("train_x") = train_x;
                self.attr("train_y") = train_y;
                self.attr("test_x") = test_x;
                self.attr("test_y") = test_y;
                // Names this driver made for earlier data are made again for these.
                self.attr("feature_names") = vexo::diag::fit_feature_names(
                    self, self.attr("feature_names"), train_x, "_default_feature_names");
                // A detector of an earlier fit belongs to other data (its names, threshold and
                // settings): it is dropped before anything else is built, so it can never run
                // on these data.
                if (py::hasattr(self, "diag")) py::delattr(self, "diag");
                // The detector receives the settings as they are now. Later runs hand it only the
                // data and the slicing features, so a changed threshold_ratio, for example, takes
                // effect at the next fit.
                py::object method = self.attr("method");
                if (method.equal(py::str("tree"))) {
                    self.attr("diag") = bg("TreeDetector")(
                        "estimator"_a = self.attr("estimator"),
                        "feature_names"_a = self.attr("feature_names"), "mode"_a = mode_text,
                        "threshold_ratio"_a = self.attr("threshold_ratio"),
                        "n_neighbors"_a = self.attr("n_neighbors"),
                        "n_bins"_a = self.attr("n_bins"), "max_depth"_a = self.attr("max_depth"),
                        "min_support"_a = self.attr("min_support"));
                } else if (method.equal(py::str("histogram"))) {
                    // Takes the same arguments as the tree detector except max_depth, which
                    // therefore has no effect on this method.
                    self.attr("diag") = bg("HistogramDetector")(
                        "estimator"_a = self.attr("estimator"),
                        "feature_names"_a = self.attr("feature_names"), "mode"_a = mode_text,
                        "threshold_ratio"_a = self.attr("threshold_ratio"),
                        "n_neighbors"_a = self.attr("n_neighbors"),
                        "n_bins"_a = self.attr("n_bins"),
                        "min_support"_a = self.attr("min_support"));
                }
            },
            py::arg("train_x"), py::arg("train_y"), py::arg("test_x"), py::arg("test_y"),
            docs::overfit_drivers_fit)
        .def(
            "parse_params",
            [](py::object self, py::object feature_name0, py::object feature_name1,
               py::object feature_id0, py::object feature_id1) {
                return vexo::diag::parse_params(self.attr("feature_names"), feature_name0,
                                                feature_name1, feature_id0, feature_id1);
            },
            py::arg("feature_name0"), py::arg("feature_name1"), py::arg("feature_id0"),
            py::arg("feature_id1"), docs::overfit_drivers_parse_params)
        .def("diagnose", &run, py::arg("feature_name0") = py::none(),
             py::arg("feature_name1") = py::none(), py::arg("feature_id0") = py::none(),
             py::arg("feature_id1") = py::none(), docs::overfit_drivers_diagnose)
        .def(
            "show",
            [](py::object self, py::object feature_name0, py::object feature_name1,
               py::object feature_id0, py::object feature_id1, py::object figsize,
               py::object plot_response) {
                // Checked before the run, so a bad size costs no fitting and leaves `output`
                // unchanged.
                vexo::bind::check_figsize(figsize);
                py::object diag = run(self, feature_name0, feature_name1, feature_id0, feature_id1);
                // The return value is ignored: with no region to draw it is a text, and the notice
                // below is made from `output` instead. grid is not passed and stays at its default
                // of 1000.
                diag.attr("global_visualize")("figsize"_a = figsize,
                                              "plot_response"_a = plot_response);
                py::object output = self.attr("output");
                // Only an exact str is shown as a notice. A region table stays in `output` and is
                // not displayed by this method.
                if (PyUnicode_CheckExact(output.ptr())) {
                    py::object notice = bg("widgets").attr("HTML")(
                        py::str("<p class='notification info'>") + output + py::str("</p>"));
                    bg("display")(notice);
                }
            },
            py::arg("feature_name0") = py::none(), py::arg("feature_name1") = py::none(),
            py::arg("feature_id0") = py::none(), py::arg("feature_id1") = py::none(),
            py::arg("figsize") = py::make_tuple(6, 5), py::arg("plot_response") = false,
            docs::overfit_drivers_show)
        .def(
            "diagnose_plot",
            [](py::object self, py::object feature_name0, py::object feature_name1,
               py::object feature_id0, py::object feature_id1) {
                // The state comes from the detector that was fitted a moment ago for these
                // features. The comparator's diagnose builds its curves from this state's x, fidx
                // and rule_list.
                return run(self, feature_name0, feature_name1, feature_id0, feature_id1)
                    .attr("diagnose_overfit")();
            },
            py::arg("feature_name0") = py::none(), py::arg("feature_name1") = py::none(),
            py::arg("feature_id0") = py::none(), py::arg("feature_id1") = py::none(),
            docs::overfit_drivers_diagnose_plot)
        .def(
            "diagnose_result",
            [mode_text](py::object self, py::object feature_name0, py::object feature_name1,
                        py::object feature_id0, py::object feature_id1) {
                // Runs first because the score name, threshold and output below are read from its
                // result.
                py::object diag =
                    run(self, feature_name0, feature_name1, feature_id0, feature_id1);
                py::dict params;
                // The names are recorded as the caller gave them, not as resolved: a call with
                // only feature_id0=4 leaves feature0 as None.
                params["feature0"] = feature_name0;
                params["feature1"] = feature_name1;
                py::dict summary;
                summary["params"] = params;
                // This text begins the line that plot_result prints, which also reads score_name,
                // threshold and data, so these keys have to stay in step with it.
                summary["type"] = py::str(mode_text);
                summary["score_name"] = diag.attr("score_name");
                summary["threshold"] = diag.attr("threshold");
                summary["data"] = self.attr("output");
                return summary;
            },
            py::arg("feature_name0") = py::none(), py::arg("feature_name1") = py::none(),
            py::arg("feature_id0") = py::none(), py::arg("feature_id1") = py::none(),
            docs::overfit_drivers_diagnose_result);
}

}  // namespace

// Has to run before register_overfit_comp, which copies OverFit's docstring. The mode texts given
// here reach both the detectors and the "type" entry of results.
void register_overfit_drivers(py::module_& m) {
    register_driver<OverFit>(
        m, "OverFit", "Overfit",
        driver_doc("Detect overfit regions based on 1D or 2D features.", "overfit", "OverFit", 19));
    register_driver<UnderFit>(
        m, "UnderFit", "Underfit",
        driver_doc("Detect underfit regions based on 1D or 2D features.", "underfit", "UnderFit",
                   18));
}

}  // namespace vexo::biasgap
