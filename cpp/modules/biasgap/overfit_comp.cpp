/*
 * Compares several models by fitting one OverFit driver for each and laying their gap curves side
 * by side. The constructor only stores settings; fit reads them, builds the drivers and keeps them
 * by model name in overfit_dict. diagnose needs that dictionary: it runs each driver on one
 * feature, turns the resulting rules into a step curve, and stacks the curves into one array. A
 * setting changed after fit therefore reaches the drivers only at the next fit.
 */
#include "biasgap.hpp"
#include "docs.hpp"
#include "detector_ops.hpp"

#include "vexo/bind/estimators.hpp"
#include "vexo/bind/inputs.hpp"

#include <limits>
#include <string>

namespace vexo::biasgap {

using vexo::bind::lib;

namespace {

// One model's entry of per-model data; the error names the argument and the model.
py::object model_entry(py::handle data, const char* argname, py::handle model_name) {
    // Any Mapping is accepted here, although only a real dict as train_x switches comp_fit to
    // per-model data.
    if (!PyDict_Check(data.ptr()) &&
        !py::isinstance(data, lib("collections.abc").attr("Mapping"))) {
        vexo::bind::raise_type_error(
            std::string("train_x is a dictionary of per-model data, so ") + argname +
            " must be a dictionary keyed by model name too, got " +
            py::str(py::type::of(data).attr("__name__")).cast<std::string>());
    }
    // Membership is asked before the lookup, so the error can name the argument, and a defaultdict
    // does not quietly create an entry for a model it lacks.
    if (!py::bool_(data.attr("__contains__")(model_name))) {
        vexo::bind::raise_key_error(std::string(argname) + " has no entry for the model " +
                                    vexo::bind::repr(model_name));
    }
    return data[model_name];
}

void comp_fit(py::object self, py::object train_x, py::object train_y, py::object test_x,
              py::object test_y) {
    // Built aside and stored once every model took its data, so a refused model leaves the
    // previous comparison whole.
    py::dict drivers;
    // train_x alone decides the mode. If it is a dictionary, the other three must be mappings with
    // an entry for each model; if not, all models share the same four objects.
    const bool per_model = PyDict_Check(train_x.ptr());
    if (!per_model) {
        vexo::bind::refuse_stray_per_model(
            "train_x", {{"train_y", train_y}, {"test_x", test_x}, {"test_y", test_y}});
    }
    py::list items = vexo::bind::model_items(self.attr("estimator"));
    for (py::handle pair : items) {
        py::object name = pair[py::int_(0)], estimator = pair[py::int_(1)];
        py::object tx = train_x, ty = train_y, vx = test_x, vy = test_y;
        if (per_model) {
            tx = model_entry(train_x, "train_x", name);
            ty = model_entry(train_y, "train_y", name);
            vx = model_entry(test_x, "test_x", name);
            vy = model_entry(test_y, "test_y", name);
        }
        // Checked under the model's key first, so a refusal says whose data it is.
        const bool regressor = vexo::bind::is_regressor(lib("sklearn.base").attr("is_regressor"),
                                                        estimator);
        // The last argument is the model's name in square brackets for per-model data and empty
        // for shared data, where the fault would not belong to one model.
        vexo::bind::check_data(tx, ty, vx, vy, true, regressor,
                               per_model ? "[" + vexo::bind::repr(name) + "]" : "");
        // min_support is not passed on, so each driver runs with its own default of 20.
        py::object driver = bg("OverFit")(
            estimator, "feature_names"_a = self.attr("feature_names"),
            "n_bins"_a = self.attr("n_bins"), "threshold_ratio"_a = self.attr("threshold_ratio"),
            "method"_a = self.attr("method"), "max_depth"_a = self.attr("max_depth"),
            "n_neighbors"_a = self.attr("n_neighbors"));
        driver.attr("fit")(tx, ty, vx, vy);
        drivers[name] = driver;
    }
    self.attr("overfit_dict") = drivers;
}

// The gap curves of every model along one feature, sampled on 1000 points of the feature's
// test range and stacked as rows (model name, position, gap).
py::dict comp_diagnose(py::object self, py::object feature_name0) {
    auto np = lib("numpy");
    auto op = lib("operator");
    const double inf = std::numeric_limits<double>::infinity();
    py::list blocks;
    py::object state = py::none();
    // An empty dictionary has to stop here: the loop would never set `state`, which the labels at
    // the end read, and numpy cannot concatenate an empty list of blocks.
    if (py::len(vexo::bind::fitted_attr(self, "overfit_dict", "OverFitComp", "diagnose()")) == 0) {
        vexo::bind::raise_value_error(
            "OverFitComp has no model to compare: fit it with a non-empty estimator dictionary");
    }
    for (py::handle pair : self.attr("overfit_dict").attr("items")()) {
        py::object name = pair[py::int_(0)], driver = pair[py::int_(1)];
        // This runs the driver again, so it also replaces the driver's stored output. Passing None
        // as the second name asks for one slicing feature.
        state = driver.attr("diagnose_plot")(feature_name0, py::none());
        py::object x = np.attr("asarray")(state[py::str("x")]);
        py::object column = x[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                             state[py::str("fidx")][py::int_(0)])];
        py::object top = np.attr("max")(column);
        // linspace ends exactly on `top`, so the last grid point equals the feature's maximum; the
        // test for the upper bound below depends on that.
        py::object grid = np.attr("linspace")(np.attr("min")(column), top, 1000);
        // Grid points that no rule covers keep a gap of 0.
        py::object gap = np.attr("zeros")(1000);
        for (py::handle rule : state[py::str("rule_list")]) {
            py::object splits = rule[py::str("splits")];
            // A rule that does not bound the feature (the one leaf of a tree without a split)
            // covers the whole range.
            py::object lb = py::float_(-inf), ub = py::float_(inf);
            if (splits.contains(py::str("f0"))) {
                lb = splits[py::str("f0")][py::str("lb")];
                ub = splits[py::str("f0")][py::str("ub")];
            }
            // Regions are half-open except at the feature's maximum. On a range of 0 to 10 with
            // rules for 0 to 4 and 4 to 10, a point at 4 belongs to the second rule only, and the
            // point at 10 is included because that rule ends at the maximum. With a strict test
            // there, the curve would drop to 0 at its last point.
            py::object upper = ub.equal(top) ? op.attr("le")(grid, ub) : op.attr("lt")(grid, ub);
            py::object covered =
                np.attr("where")(op.attr("and_")(op.attr("ge")(grid, lb), upper))[py::int_(0)];
            // Rules are applied in list order, so where two cover the same point the later one's
            // value stands.
            gap[covered] = rule[py::str("values")];
        }
        // A key numpy would spread over columns (a tuple) is named by its text.
        py::object label = py::int_(np.attr("ndim")(name)).cast<int>() == 0 ? name : py::str(name);
        py::list names;
        for (int i = 0; i < 1000; ++i) names.append(label);
        py::list parts;
        // Each part is made a column of 1000 rows, so joining them along axis 1 gives 1000 rows by
        // 3.
        parts.append(np.attr("array")(names).attr("reshape")(-1, 1));
        parts.append(grid.attr("reshape")(-1, 1));
        parts.append(gap.attr("reshape")(-1, 1));
        // numpy gives the joined array one common type: with text names, positions and gaps become
        // text too, and whoever reads the data has to convert them back to numbers.
        blocks.append(np.attr("concatenate")(parts, "axis"_a = 1));
    }
    // Two models give 2000 rows, one model's block after the other in the order of overfit_dict.
    py::object data = np.attr("concatenate")(blocks, "axis"_a = 0);
    py::dict result;
    result["xlabel"] = feature_name0;
    // `state` is still that of the last model in the loop, and its score name and mode label the
    // whole comparison.
    result["ylabel"] = py::object(state[py::str("score_name")]) + py::str(" Gap");
    result["title"] = py::object(state[py::str("mode")]) + py::str(" Comparison");
    result["data"] = data;
    return result;
}

}  // namespace

// OverFit must already be registered in the module, because its docstring is read here.
void register_overfit_comp(py::module_& m) {
    // The same text as OverFit's, example included.
    static const std::string doc = m.attr("OverFit").attr("__doc__").cast<std::string>();
    py::class_<OverFitComp>(m, "OverFitComp", py::dynamic_attr(), doc.c_str())
        .def(
            "__init__",
            [](py::detail::value_and_holder& v_h, py::object estimator, py::object feature_names,
               py::object threshold_ratio, py::object n_neighbors, py::object method,
               py::object n_bins, py::object max_depth) {
                py::handle self = vexo::bind::construct<OverFitComp>(v_h);
                self.attr("estimator") = estimator;
                self.attr("feature_names") = feature_names;
                self.attr("threshold_ratio") = threshold_ratio;
                self.attr("n_neighbors") = n_neighbors;
                self.attr("method") = method;
                self.attr("n_bins") = n_bins;
                self.attr("max_depth") = max_depth;
            },
            vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
            py::arg("threshold_ratio") = 1.2, py::arg("n_neighbors") = 1,
            py::arg("method") = "tree", py::arg("n_bins") = 10, py::arg("max_depth") = 3)
        .def("fit", &comp_fit, py::arg("train_x"), py::arg("train_y"), py::arg("test_x"),
             py::arg("test_y"), docs::overfit_comp_fit)
        .def("diagnose", &comp_diagnose, py::arg("feature_name0") = py::none(),
            docs::overfit_comp_diagnose);
}

}  // namespace vexo::biasgap
