/*
 * Exposes the training panel to Python as one class whose constructor fills the instance
 * dictionary and whose methods are free builder functions. The constructor has to run first,
 * because train_register_panel reads the experiment, the data set and the model tables back from
 * those attributes. The containers that train_box_panel returns have the shapes
 * train_register_panel takes as arguments. That builder in turn calls register_panel through the
 * instance, once when the controls are built and again at the end of a training run.
 */
#include "trainboard.hpp"

namespace vexo::trainboard {

void register_model_training_panel(py::module_& m) {
    // The C++ struct is empty, so dynamic_attr is what gives an instance somewhere to keep its
    // state; without it the attribute assignments in the constructor would raise AttributeError.
    py::class_<ModelTrainingPanel> cls(
        m, "ModelTrainingPanel", py::dynamic_attr(),
        "Notebook panel that trains ticked model kinds of an experiment with parameters edited "
        "in generated forms, ranks them on a leaderboard and registers a trained model.");
    // Each panel keeps its own copies of the containers (given or default), so editing one
    // panel's table never reaches another panel or the shared model_param_items.
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h, py::object platform, py::object experiment,
           py::object dataset, py::object model_lis, py::object model_name_list,
           py::object model_item) {
            py::handle self = vexo::bind::construct<ModelTrainingPanel>(v_h);
            // The experiment and the data set are shared with the caller, not copied: a training
            // run changes this very experiment's model_list, tunesheet and custom_model_dict.
            self.attr("experiment") = experiment;
            self.attr("DataSet") = dataset;
            py::object deepcopy = vexo::bind::module_name("copy", "deepcopy");
            // None becomes a new empty list for this panel. With no keys there is nothing to tick,
            // so RUN ends at "Please select a model".
            self.attr("model_lis") = model_lis.is_none() ? py::list() : deepcopy(model_lis);
            self.attr("model_name_list") =
                model_name_list.is_none() ? py::list() : deepcopy(model_name_list);
            self.attr("platform") = platform;
            self.attr("model_item") = model_item.is_none() ? py::dict() : deepcopy(model_item);
            // Python rewrites a name such as __progress inside the class ModelTrainingPanel to
            // _ModelTrainingPanel__progress. Attributes set from C++ do not get that treatment, so
            // the rewritten form is spelled out here.
            for (const char* area : {"_ModelTrainingPanel__training_msg",
                                     "_ModelTrainingPanel__leaderboard",
                                     "_ModelTrainingPanel__register_msg",
                                     "_ModelTrainingPanel__progress"}) {
                self.attr(area) = name("widgets").attr("Output")();
            }
            name("expand_colab_cell_height")(platform);
            name("display")(pn::icon_stylesheet_link());
        },
        vexo::bind::constructor(), py::arg("platform") = py::none(),
        py::arg("experiment") = py::none(), py::arg("DataSet") = py::none(),
        py::arg("model_lis") = py::none(), py::arg("model_name_list") = py::none(),
        py::arg("model_item") = py::none(),
        "Stores the panel's inputs and shows the icon stylesheet link.\n\n"
        "Parameters\n----------\n"
        "platform : str, default None\n    'colab' for Colab's narrower layout.\n"
        "experiment : Experiment, default None\n    The prepared experiment that trains.\n"
        "DataSet : DataSet, default None\n    The data set; its `scoring` names the metrics.\n"
        "model_lis : list, default None (empty)\n    Model keys, in the order their check boxes "
        "are read.\n"
        "model_name_list : dict, default None (empty)\n    Model key -> display name.\n"
        "model_item : dict, default None (empty)\n    Model key -> parameter table (as "
        "model_param_items); the panel works on its own copy.");
    // show_register_row looks this method up on the instance and passes its arguments by position
    // (message area, board area, metric), so the order must stay in step with that call.
    cls.def("register_panel", &train_register_row, py::arg("cap_out"), py::arg("d_out"),
            py::arg("metric"),
            "Builds the register row: a chooser of the trained models and a Register button "
            "that registers the chosen one and shows the registered models ranked by `metric` "
            "in `d_out`; messages go to `cap_out`. Returns the row.");
    // The returned order differs from the field order of RunAreas, and the area for muted output
    // is left out of the tuple, so callers must unpack by the order given in the docstring.
    cls.def("train_register_panel", &train_register_panel, py::arg("model_to_train"),
            py::arg("tunesheet_dict"), py::arg("model_tuning_name_dict"),
            "Builds the run controls (Rank Metric chooser, RUN) and the output areas of the "
            "training run; the leaderboard is followed by the experiment's notes and each listed "
            "model's fit warnings. Returns (run row area, register row area, register messages, "
            "training messages, leaderboard, registered board, progress).");
    cls.def("train_box_panel", &train_box_panel,
            "Builds the model list (check box and settings button per kind) and every kind's "
            "form. Returns (model list, form area, {key: row widgets}, {key: {label: control}}, "
            "{key: name field}).");
    cls.def("train_all_panel", &train_all_panel,
            "Builds and returns the entry card of the training panel.");
}

}  // namespace vexo::trainboard
