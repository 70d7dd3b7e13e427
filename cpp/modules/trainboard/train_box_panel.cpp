#include "trainboard.hpp"

namespace vexo::trainboard {

namespace {

// Why a model kind cannot be trained in this package, or None: its row says so before RUN
// instead of offering a box that can only lead to a failure.
py::object unavailable_reason(py::handle key) {
    if (py::reinterpret_borrow<py::object>(key).equal(py::str("gaminet"))) {
        return vexo::bind::module_name("vexo.models.gaminet", "UNAVAILABLE_MESSAGE");
    }
    return py::none();
}

// The tree kind's table with the criterion chooser offering the criteria of the experiment's
// task (the shared table lists the classification ones): a regression tree offered "gini" could
// only fail. The chosen criterion is kept when the task takes it. Other tables pass unchanged.
py::object task_table(py::handle key, py::object table, py::handle experiment) {
    if (!py::reinterpret_borrow<py::object>(key).equal(py::str("tree")) || experiment.is_none() ||
        !py::hasattr(experiment, "task_type") || !table.contains("criterion")) {
        return table;
    }
    py::list entry;  // copies: the panel's own table stays as given
    for (auto part : table["criterion"]) entry.append(part);
    if (py::len(entry) < 2 || !py::reinterpret_borrow<py::object>(entry[0]).equal(py::str("Dropdown"))) {
        return table;
    }
    const bool regression = py::object(experiment.attr("task_type")).equal(py::str("Regression"));
    py::tuple allowed(vexo::bind::module_name(
        "vexo.models.tree", regression ? "REGRESSION_CRITERIA" : "CLASSIFICATION_CRITERIA"));
    py::object initial = py::list(entry[1])[py::int_(0)];
    py::object first = allowed[0];
    if (!allowed.contains(initial)) initial = first;
    py::list options;
    options.append(initial);
    options.append(py::list(allowed));
    entry[1] = options;
    if (py::len(entry) > 3) entry[3] = initial;
    py::dict adapted;
    for (auto item : table.attr("items")()) {
        adapted[item.cast<py::tuple>()[0]] = item.cast<py::tuple>()[1];
    }
    adapted["criterion"] = entry;
    return adapted;
}

}  // namespace

py::tuple train_box_panel(py::object self) {
    self.attr("last_but") = 0;
    py::object config_output = w("Output")();
    py::dict model_tuning_name_dict, tunesheet_dict, model_content_dict;
    py::object model_item = self.attr("model_item");
    py::object display_names = self.attr("model_name_list");

    py::dict config_compare;
    for (auto item : model_item.attr("items")()) {
        py::dict shown;
        for (auto p : item.cast<py::tuple>()[1].attr("items")()) {
            py::object label = p.cast<py::tuple>()[1][py::int_(2)];
            if (!label.equal(py::str(""))) shown[p.cast<py::tuple>()[0]] = label;
        }
        config_compare[item.cast<py::tuple>()[0]] = shown;
    }
    self.attr("config_compare") = config_compare;

    py::object panel_cls = name("ModelParameterPanel");
    for (auto item : model_item.attr("items")()) {
        py::object key = item.cast<py::tuple>()[0];
        py::object table = task_table(key, item.cast<py::tuple>()[1], self.attr("experiment"));
        py::object parameter_panel = panel_cls(display_names[key], table);
        py::tuple form = parameter_panel.attr("train_panel")();
        model_content_dict[key] = form[0];
        model_tuning_name_dict[key] = form[1];
        tunesheet_dict[key] = form[2];
    }

    // Each settings button shows its kind's form, or hides it when it is the one shown. The
    // handlers are kept on the panel, so they hold it weakly: a C++ closure holding its owner
    // would keep it alive for good.
    py::dict click_dict;
    py::object self_ref = vexo::bind::module_name("weakref", "ref")(self);
    for (auto kv : model_content_dict) {
        py::object k = py::reinterpret_borrow<py::object>(kv.first);
        py::object form = model_content_dict[k];
        click_dict[k] = py::cpp_function(
            [self_ref, k, form, config_output](py::object /*b*/) {
                py::object self = self_ref();
                if (self.is_none()) return;
                if (py::object(self.attr("last_but")).equal(k)) {
                    pn::CurrentOutput in(config_output);
                    self.attr("last_but") = 0;
                    pn::clear();
                    return;
                }
                self.attr("last_but") = k;
                pn::CurrentOutput in(config_output);
                pn::clear();
                pn::show(form);
            },
            py::arg("b"));
    }
    self.attr("click_dict") = click_dict;

    py::dict model_to_train;
    py::list rows;
    for (auto kv : model_content_dict) {
        py::object k = py::reinterpret_borrow<py::object>(kv.first);
        py::dict entry;
        py::object check = w("Checkbox")("value"_a = false, "description"_a = display_names[k],
                                         "indent"_a = false,
                                         "layout"_a = w("Layout")("width"_a = "100%"));
        py::object reason = unavailable_reason(k);
        if (!reason.is_none()) {
            check.attr("description") = py::str(display_names[k]) + py::str(" (unavailable)");
            check.attr("disabled") = true;
            check.attr("tooltip") = reason;
            // Set from code, the tick is taken back: there is nothing it could train.
            pn::observe(check, "value", [](py::object change) {
                if (change["new"].cast<bool>()) change["owner"].attr("value") = false;
            });
        }
        entry["check"] = check;
        py::object settings =
            w("Button")("description"_a = "",
                        "layout"_a = w("Layout")("width"_a = "35px", "height"_a = "25px"),
                        "button_style"_a = "danger", "icon"_a = "cog");
        entry["button"] = settings;
        if (!reason.is_none()) {
            // No form to fill for a kind that cannot train.
            settings.attr("disabled") = true;
            settings.attr("tooltip") = reason;
        }
        settings.attr("add_class")("pbtn");
        pn::drop_callbacks_when_closed(settings);
        settings.attr("on_click")(click_dict[k]);
        py::object row = w("HBox")(
            pn::children({entry["check"], entry["button"]}),
            "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "row",
                                     "align_items"_a = "center", "width"_a = "100%"));
        entry["box"] = row;
        row.attr("add_class")("list-item");
        model_to_train[k] = entry;
        rows.append(row);
    }
    py::object model_box_0 =
        w("Box")(rows, "layout"_a = w("Layout")("display"_a = "flex", "flex_flow"_a = "column",
                                                "align_items"_a = "center", "width"_a = "99%"));
    model_box_0.attr("add_class")("list");
    return py::make_tuple(model_box_0, config_output, model_to_train, tunesheet_dict,
                          model_tuning_name_dict);
}

}  // namespace vexo::trainboard
