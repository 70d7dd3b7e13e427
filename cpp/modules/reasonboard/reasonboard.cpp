/*
 * Holds the panel's state set-up, its Python binding and the helpers shared by the panel builders.
 * Construction fills the instance dictionary with the experiment, model name, platform and layout
 * widths, and the builders read these back as attributes. A builder first asks
 * zero_coefficient_box whether there is anything to explain; the static views then store a new
 * kit, while the interactive tabs use the one already stored. Because the state is plain Python
 * attributes, a misspelled name shows up as an AttributeError at run time and not when compiling.
 */
#include "reasonboard.hpp"

#include <string>

namespace vexo::reasonboard {

using namespace vexo::panels;

std::optional<py::object> zero_coefficient_box(py::handle self) {
    py::object estimator =
        self.attr("experiment").attr("registered_pipeline")[self.attr("model")].attr("estimator");
    const auto cls = py::type::of(estimator).attr("__name__").cast<std::string>();
    // Matches the exact class name, so a subclass under another name isn't recognised. Leaving
    // here also means that other estimators need no `coef_` attribute.
    if (cls != "GLMRegressor" && cls != "GLMClassifier") return std::nullopt;
    py::module_ np = vexo::bind::lib("numpy");
    py::object coef = np.attr("asarray")(estimator.attr("coef_"));
    // Calls __eq__ directly to get an element-wise array; pybind11's equal() wants a single truth
    // value, which NumPy refuses for several elements. Coefficients 0, 0 give the box and 0, 0.1
    // give nothing. An empty array counts as all zero, and the intercept plays no part.
    if (!np.attr("all")(coef.attr("__eq__")(0)).cast<bool>()) return std::nullopt;
    return box("Box", {html("All coefficients equal to zero")});
}

py::object new_reasonkit(py::handle self) {
    py::object kit = name("Reasonkit")("experiment"_a = self.attr("experiment"),
                                       "model"_a = self.attr("model"));
    // Assigned after the constructor has returned, so a kit that fails to build leaves the
    // previous one in place.
    self.attr("reasonkit") = kit;
    return kit;
}

py::object local_columns(py::handle self, std::initializer_list<py::object> lime_items,
                         std::initializer_list<py::object> shap_items) {
    py::object width = self.attr("widget_size");
    auto column = [](const char* heading, std::initializer_list<py::object> items,
                     py::handle column_width) {
        // A Python list, because the heading and gap come before a varying number of items: the
        // interactive tab passes a control row and a chart, the static view a chart alone.
        py::list kids;
        kids.append(html(std::string("<h4 style=\"margin-bottom: 0px\">") + heading + ":</h4>"));
        kids.append(vx("margin_top")("10px"));
        for (const auto& item : items) kids.append(item);
        return make("VBox", py::dict("children"_a = kids,
                                     "layout"_a = layout(py::dict("width"_a = column_width))));
    };
    // Both columns end up `widget_size` wide by different routes: SHAP takes the width directly,
    // while LIME fills 100% of an outer box that has it. Giving LIME `widget_size` here as well
    // would apply the percentage twice, 45% of 45%.
    py::object shap_explain_all = column("SHAP", shap_items, width);
    py::object lime_explain_all = column("LIME", lime_items, py::str("100%"));
    py::object space_layout =
        make("Box", py::dict("layout"_a = layout(py::dict("width"_a = self.attr("space_size")))));
    py::object lime_column =
        box("Box", {lime_explain_all}, py::dict("layout"_a = layout(py::dict("width"_a = width))));
    return hbox({lime_column, vx("margin_right")("30px"), shap_explain_all, space_layout},
                py::dict("layout"_a = layout(py::dict("justify_content"_a = "space-between"))));
}

bool pair_fits(py::handle reasonkit, py::handle feature0, py::handle feature1) {
    try {
        reasonkit.attr("_pair")(feature0, feature1);
        return true;
    } catch (py::error_already_set& e) {
        // Ordinary Python errors mean the pair is refused. KeyboardInterrupt and SystemExit don't
        // derive from Exception and are passed on, so an interrupt isn't mistaken for a bad pair.
        if (!e.matches(PyExc_Exception)) throw;
        return false;
    }
}

namespace {

// Stores the arguments without looking the model up, so an unknown name fails later, when a
// builder reads `registered_pipeline`. No `reasonkit` is set here either; one must be stored
// before local_panel or global_panel can draw.
void init(py::handle self, py::object experiment, py::object model, py::object platform) {
    self.attr("experiment") = experiment;
    self.attr("model") = model;
    self.attr("platform") = platform;
    self.attr("space_style") = "space-between";
    // Exactly "colab" narrows the chart columns and widens the spacer; anything else, None
    // included, takes the notebook widths.
    const bool colab = py::isinstance<py::str>(platform) && platform.cast<std::string>() == "colab";
    // Two columns and the spacer have to fit one row next to a 30px gap: 38 + 38 + 18 makes 94% on
    // colab, 45 + 45 + 1 makes 91% elsewhere.
    self.attr("widget_size") = colab ? "38%" : "45%";
    self.attr("space_size") = colab ? "18%" : "1%";
    self.attr("vi_label") =
        colab ? "<h4>Variable Importance:</h4>" : "<h4>Variable Importance:        </h4>";
    self.attr("mute_out") = muted_output();
    name("expand_colab_cell_height")(platform);
}

}  // namespace

void register_reasonboard(py::module_& m) {
    // The C++ struct is empty, so dynamic_attr is essential: it gives instances the dictionary in
    // which `init` and the builders keep their state.
    py::class_<Reasonboard> cls(
        m, "Reasonboard", py::dynamic_attr(),
        "Notebook panel that explains one registered model of an experiment post hoc: "
        "permutation importance, partial dependence and accumulated local effects in a global "
        "tab, Shapley values and a local surrogate of one sample in a local tab.\n\n"
        "Parameters: experiment (None), model (a registered model name, \"\"), platform "
        "(\"jupyter\"; \"colab\" narrows the chart columns).");
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object experiment, py::object model,
           py::object platform) {
            // The C++ object has to be constructed first, since `init` sets attributes on the
            // resulting Python instance.
            py::handle self = vexo::bind::construct<Reasonboard>(v_h);
            init(self, experiment, model, platform);
        },
        vexo::bind::constructor(), py::arg("experiment") = py::none(), py::arg("model") = "",
        py::arg("platform") = "jupyter");
    cls.def("local_panel", &local_panel,
            "Builds the local tab: a sample index box above the local surrogate (centred on "
            "request) and the Shapley values of that sample, redrawn on every change. Returns "
            "the tab's widget.");
    cls.def("local_static_panel", &local_static_panel, py::arg("idx"),
            "Draws the local surrogate and the Shapley values of sample `idx` once, through a "
            "new Reasonkit stored as `reasonkit`. Returns the view's widget.");
    cls.def("global_panel", &global_panel,
            "Builds the global tab: the importance chart, then one- and two-feature partial "
            "dependence and accumulated local effects charts driven by feature choosers. "
            "Returns the tab's widget.");
    cls.def("global_static_panel", &global_static_panel, py::arg("uni_feature"),
            py::arg("bi_features"),
            "Draws the importance chart, the one-feature charts of `uni_feature` and the "
            "two-feature charts of the first two entries of `bi_features` once, through a new "
            "Reasonkit stored as `reasonkit`. Returns the view's widget.");
    cls.def("explain_all_panel", &explain_all_panel,
            "Builds a new Reasonkit (stored as `reasonkit`) and both tabs under a progress row; "
            "returns the view with the Global/Local switch.");
    cls.def("reasonboard", &reasonboard,
            "Returns the entry card: a model chooser above the area where the chosen model's "
            "explanations are shown.");
}

}  // namespace vexo::reasonboard
