/*
 * Finds weak regions by fitting a scikit-learn decision tree to per-sample scores and exposes this
 * to Python as TreeSlicing. The constructor stores the parameters and, for an estimator it
 * recognises, a first unfitted tree. `_fit` picks the kind of tree, fits it on the slicing
 * columns, has `_dfs` turn the nodes into rules, recounts those rules on the data and derives the
 * weak regions. The results stay as attributes on the Python object, so `visualize_tree` needs an
 * earlier `_fit` for `fidx` and the fitted tree.
 */
#include "frailscan.hpp"
#include "vexo/bind/inputs.hpp"
#include "docs.hpp"
#include "tree_common.hpp"

#include "vexo/bind/errors.hpp"
#include "vexo/bind/literal_texts.hpp"
#include "vexo/bind/tables.hpp"
#include "vexo/bind/estimators.hpp"
#include "vexo/diag/tree_walk.hpp"

namespace vexo::frailscan {

namespace {

using vexo::bind::lib;

constexpr const char* kTreeSlicingDoc = R"(Tree based slicing for analyzing 1D or 2D features.

A decision tree is fitted to the model's per-sample scores over the slicing features; each leaf
is a slice, and a leaf whose mean score is at the threshold or on its worse side is a weak
region.

The tree is fitted on each slicing feature multiplied by a power of two that brings it to a
common size, so that its regions do not depend on the feature's units (the tree takes values
closer than 1e-7 for one value); its thresholds are then divided by the same power, exactly, so
`tree_estimator` splits, predicts and draws on the slicing columns as they are, in `fidx` order
(it reads them as 32-bit floats: values below about 1e-38 only coarsely).

Example
-------
>>> slicer = TreeSlicing(estimator)
>>> slicer.fit(train_x, train_y, test_x, test_y, fnames=["X0", "X1"])
>>> slicer.global_visualize()
>>> slicer.local_visualize(region_id=0)
)";

// A new surrogate tree with the slicer's depth and leaf size.
py::object make_surrogate(py::handle self, bool classifier) {
    // Both limits are read from the slicer at the moment the tree is made, so they must be set on
    // `self` before this call.
    return tree::module_name(classifier ? "DecisionTreeClassifier" : "DecisionTreeRegressor")(
        "max_depth"_a = self.attr("max_depth"), "min_samples_leaf"_a = self.attr("min_support"));
}

// The surrogate of the wanted kind: the stored one when it is of that kind.
void ensure_surrogate(py::handle self, bool classifier) {
    py::object kind =
        tree::module_name(classifier ? "DecisionTreeClassifier" : "DecisionTreeRegressor");
    // The attribute is missing when the constructor recognised the estimator as neither regressor
    // nor classifier. The presence test has to come first, because reading a missing attribute
    // would raise.
    if (!py::hasattr(self, "tree_estimator") ||
        !py::isinstance(self.attr("tree_estimator"), kind)) {
        self.attr("tree_estimator") = make_surrogate(self, classifier);
    }
}

// Node table of a fitted classifier tree on the labels 0 and 1: every node's share of rows
// scored 1, which for the correctness score is the node's mean score.
py::object share_node_table(py::handle tree_) {
    py::object np = lib("numpy");
    py::array value = np.attr("asarray")(tree_.attr("value"));
    const py::ssize_t n = value.shape(0);
    // For a single output this gives one row per node and one column per class, in ascending label
    // order, so column 1 belongs to label 1. The tree must have seen both labels, or there is no
    // column 1.
    py::array table = value.attr("reshape")(n, -1);
    py::object cols = py::slice(py::none(), py::none(), py::none());
    py::object positive = table[py::make_tuple(cols, 1)];
    // Dividing by the row sum gives the same share whether the tree stores counts or fractions: a
    // node holding 30 and 10 gives 10 / 40 = 0.25, and so does one holding 0.75 and 0.25.
    py::object share = positive / table.attr("sum")("axis"_a = 1);
    // The keys repeat the attribute names of scikit-learn's `tree_`, so `_dfs` can walk this table
    // and a regressor's tree in the same way.
    return vexo::bind::make_frame({{"value", share},
                                   {"n_node_samples", tree_.attr("n_node_samples")},
                                   {"feature", tree_.attr("feature")},
                                   {"threshold", tree_.attr("threshold")},
                                   {"children_left", tree_.attr("children_left")},
                                   {"children_right", tree_.attr("children_right")}});
}

// Leaves `fidx`, `tree_estimator`, `rule_list` and `weak_region` on the slicer. The count and
// range checks run before any fitting, so input they refuse does not reach the tree.
void tree_fit(py::object self, py::object x, py::object y, py::object scores, py::object fnames) {
    tree::store_scored_set(self, x, y, scores);
    py::list fidx = slicing_positions(self.attr("feature_names"), fnames);
    self.attr("fidx") = fidx;
    vexo::diag::check_slicing_count(self.attr("feature_names"), fidx);
    const py::ssize_t k = py::len(fidx);

    // The columns stand in `fidx` order, so feature index j in the tree's nodes means feature
    // `fidx[j]` of the data.
    py::array matrix = tree::slicing_matrix(x, fidx, static_cast<int>(k));
    vexo::diag::check_float32_range(self.attr("feature_names"), fidx, matrix, "the scored data");
    // The kind is decided anew from the scores at each fit, so the tree made by the constructor
    // may be replaced here.
    const bool classifier = tree::classifier_surrogate(self, scores);
    ensure_surrogate(self, classifier);
    py::object surrogate = self.attr("tree_estimator");
    if (classifier) {
        vexo::diag::fit_tree_on_unit_columns(surrogate, matrix, scores);
    } else {
        vexo::diag::fit_tree_on_unit_scores(surrogate, matrix, scores);
    }

    py::object tree_ = surrogate.attr("tree_");
    // A regressor's node value is already the mean score of its rows, so its tree is walked
    // directly; a classifier's per-class values must become shares first.
    py::object walked = classifier ? share_node_table(tree_) : tree_;
    py::list rule_list(self.attr("_dfs")(walked, 0, py::dict()));
    // A leaf's count and value include the rows sent to it for a missing value; the rules (and
    // the score curve drawn from them) hold the rows inside their bounds only.
    const std::vector<tree::Range> ranges = tree::column_ranges(matrix);
    // The recount has to come before the rules are stored and judged, so that `rule_list` and
    // `weak_region` describe the same rows.
    const std::vector<double> leaf_counts = tree::recount_rules(rule_list, matrix, scores, ranges);
    self.attr("rule_list") = rule_list;
    // Set in both cases, to an empty list when the slices are not judged, so a refit does not keep
    // the regions of an earlier fit.
    self.attr("weak_region") =
        vexo::diag::judges_slices(self, {scores})
            ? py::object(tree::weak_regions(self, rule_list, ranges, leaf_counts))
            : py::object(py::list());
}

}  // namespace

void register_tree_slicing(py::module_& m) {
    // The slicer's state is set as Python attributes, which needs the instance dictionary that
    // `dynamic_attr` provides.
    py::class_<TreeSlicing, BaseSlicing> cls(m, "TreeSlicing", kTreeSlicingDoc, py::dynamic_attr());
    cls.def(
            "__init__",
            [](py::detail::value_and_holder& v_h, py::object estimator, py::object feature_names,
               py::object threshold_ratio, py::object threshold, py::object max_depth,
               py::object min_support, py::object n_bins, py::object score_config) {
                py::handle self = vexo::bind::construct<TreeSlicing>(v_h);
                init_base_slicing(self, estimator, feature_names, threshold_ratio, threshold,
                                  min_support, n_bins, score_config);
                // `make_surrogate` reads `max_depth` and `min_support` from `self`, so this line
                // and the base initialisation must precede it.
                self.attr("max_depth") = max_depth;
                py::object sk = lib("sklearn.base");
                if (vexo::bind::is_regressor(sk.attr("is_regressor"), estimator)) {
                    self.attr("tree_estimator") = make_surrogate(self, false);
                } else if (vexo::bind::is_classifier(sk.attr("is_classifier"), estimator)) {
                    self.attr("tree_estimator") = make_surrogate(self, true);
                }
            },
            vexo::bind::constructor(), py::arg("estimator"), py::arg("feature_names") = py::none(),
            py::arg("threshold_ratio") = 1.3, py::arg("threshold") = py::none(),
            py::arg("max_depth") = 3, py::arg("min_support") = 30, py::arg("n_bins") = 10,
            py::arg("score_config") = py::none());
    // `tree_fit` calls `_dfs` through `self`, so it must be registered under exactly this name.
    vexo::diag::def_tree_leaf_walk(cls, "_dfs", true)
        .def("_fit", &tree_fit, py::arg("x"), py::arg("y"), py::arg("scores"), py::arg("fnames"))
        .def(
            "visualize_tree",
            [](py::object self, py::object figsize) {
                py::object plt = tree::module_name("plt");
                vexo::bind::LiteralTexts literal;
                vexo::bind::checked_figure(plt, figsize);
                py::list names;
                py::object feature_names = self.attr("feature_names");
                // `plot_tree` labels node feature j with `names[j]`, so the names follow `fidx`:
                // for [4, 1] they are those of features 4 and 1, in that order.
                for (py::handle i : self.attr("fidx")) names.append(feature_names[i]);
                tree::module_name("plot_tree")(self.attr("tree_estimator"), "filled"_a = true,
                                            "feature_names"_a = names);
                plt.attr("show")();
            },
            py::arg("figsize") = py::make_tuple(14, 6), docs::tree_slicing_visualize_tree);
}

}  // namespace vexo::frailscan
