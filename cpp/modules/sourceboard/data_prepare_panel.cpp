#include "sourceboard.hpp"

#include <string>

namespace vexo::sourceboard {

namespace {

using namespace vexo::panels;

constexpr const char* kTaskType = "Task Type";
constexpr const char* kMulticlass = "Not support multiclass task for now";
// The splitter takes 32-bit seeds.
constexpr long long kMaxSeed = 2147483647LL;

// Distinct values of the data set's column named `target`, missing values left out (a gap is no
// class); 0 when no column bears the name.
py::ssize_t target_levels(py::handle self, py::handle target) {
    py::object np = module_name("np");
    py::object pd = module_name("pd");
    py::object dataset = self.attr("sourcekit").attr("DataSet");
    py::object names = np.attr("array")(dataset.attr("columns"), "dtype"_a = "object");
    py::object positions = np.attr("where")(names.attr("__eq__")(target))[py::int_(0)];
    py::object all_rows = vexo::bind::lib("builtins").attr("slice")(py::none());
    py::object values = dataset.attr("data")[py::make_tuple(all_rows, positions)].attr("ravel")();
    py::object present = pd.attr("isna")(values).attr("__invert__")();
    return py::len(pd.attr("unique")(values[present]));
}

// Why a classification target is refused, or empty when it has exactly two classes.
std::string classification_refusal(py::handle self, py::handle target) {
    const py::ssize_t levels = target_levels(self, target);
    if (levels == 2) return "";
    if (levels > 2) return kMulticlass;
    return "The target has fewer than two distinct values; choose another target or Regression.";
}

void prepare(py::handle self, py::handle target, py::handle holdout, py::handle ranseed,
             py::handle prepare_type) {
    self.attr("sourcekit").attr("prepare_data")(
        "target"_a = target.attr("value"), "test_ratio"_a = holdout.attr("value"),
        "random_state"_a = ranseed.attr("value"), "task_type"_a = prepare_type.attr("value"));
}

// The sentence saying that the data set's usable preparation stays as it was, or empty when it
// has none.
std::string earlier_kept(py::handle self) {
    py::object dataset = self.attr("sourcekit").attr("DataSet");
    py::object supported = dataset.attr("supported");
    if (supported.is_none() || !supported.cast<bool>()) return "";
    return "The earlier preparation (target \"" +
           py::str(dataset.attr("target_feature")).cast<std::string>() + "\") is kept.";
}

// A refused classification target. With no usable preparation yet the data set records the
// refusal (prepare_data marks it unsupported and says why, which the experiment repeats);
// an earlier preparation is left whole, and the message says it is kept.
std::string refuse_target(py::handle self, py::handle target, py::handle holdout,
                          py::handle ranseed, py::handle prepare_type,
                          const std::string& refusal) {
    const std::string kept = earlier_kept(self);
    if (!kept.empty()) return refusal + ". " + kept;
    prepare(self, target, holdout, ranseed, prepare_type);
    return refusal;
}

// The settings table, redrawn after a preparation; a failure to draw it is shown in its area.
void redraw_config(py::object self, py::object config_out) {
    guarded(config_out, [&] { config_panel(self); }, true);
}

// A finished preparation: `done`, then what the models trained on it are to be read with
// (levels the split left only in the test rows, ...).
void say_prepared(py::handle self, py::object cap_out, const std::string& done) {
    say_paragraph(cap_out, done);
    py::object notes = self.attr("sourcekit").attr("DataSet").attr("notes");
    CurrentOutput in(cap_out);
    for (py::handle note : notes) show(paragraph(py::str(note).cast<std::string>(), "warn"));
}

// The preparation with default settings made when the form is built. A target that cannot be
// prepared (every attribute excluded, a multiclass target, a refused setting) leaves the data set
// as it was and says why; the form is built all the same.
void default_preparation(py::object self, py::object cap_out, py::object config_out,
                         py::object prepare_target, py::object prepare_type, py::object holdout,
                         py::object ranseed) {
    try {
        py::object target = prepare_target.attr("value");
        if (is_text(target, kSelect)) {
            say_paragraph(cap_out,
                          "Every attribute is excluded: restore one on the summary card, then "
                          "build the preparation form again.",
                          "error");
        } else {
            py::object meta = self.attr("sourcekit").attr("DataSet").attr("meta_info");
            py::object type = meta[target]["type"];
            std::string refusal;
            if (is_text(type, "numerical")) {
                prepare_type.attr("value") = "Regression";
            } else {
                prepare_type.attr("value") = "Classification";
                refusal = classification_refusal(self, target);
            }
            if (!refusal.empty()) {
                say_paragraph(cap_out,
                              refuse_target(self, prepare_target, holdout, ranseed, prepare_type,
                                            refusal),
                              "error");
            } else if (guarded(cap_out, [&] { prepare(self, prepare_target, holdout, ranseed,
                                                      prepare_type); }, true)) {
                say_prepared(self, cap_out, "Default Data Preparation Done");
            }
        }
    } catch (py::error_already_set& e) {
        say_paragraph(cap_out, failure_text(e), "error");
    }
    redraw_config(self, config_out);
}

py::object labels_column(const char* width, const char* first, const char* second) {
    return vbox({html(first), html(second)},
                py::dict("layout"_a = layout(py::dict("width"_a = width))));
}

}  // namespace

py::object data_prepare_panel(py::object self) {
    py::object dataset = self.attr("sourcekit").attr("DataSet");
    py::list target_options;
    target_options.append(kSelect);
    py::object excluded = dataset.attr("exclude_lis");
    for (py::handle name : dataset.attr("columns")) {
        if (!excluded.contains(name)) target_options.append(name);
    }

    py::dict style("description_width"_a = "initial");
    py::object cap_out = make("Output");
    py::list type_options;
    for (const char* t : {kTaskType, "Classification", "Regression"}) type_options.append(t);
    py::object prepare_type = make(
        "Dropdown", py::dict("options"_a = type_options, "value"_a = kTaskType,
                             "disabled"_a = false, "style"_a = style));
    py::object prepare_target = make(
        "Dropdown", py::dict("options"_a = target_options,
                             "value"_a = target_options[py::len(target_options) - 1],
                             "disabled"_a = false, "style"_a = style));
    py::object config_out = make("Output");
    // Seeds the splitter accepts; a ratio that leaves rows on both sides of the split.
    py::object ranseed = make(
        "BoundedIntText",
        py::dict("value"_a = 0, "min"_a = 0, "max"_a = kMaxSeed, "step"_a = 1, "disabled"_a = false,
                 "style"_a = style,
                 "layout"_a = layout(py::dict("width"_a = "auto", "justify_content"_a = "flex-end"))));
    py::object holdout = make(
        "BoundedFloatText",
        py::dict("value"_a = 0.2, "min"_a = 0.01, "max"_a = 0.99, "step"_a = 0.01,
                 "disabled"_a = false, "style"_a = style,
                 "layout"_a = layout(py::dict("width"_a = "auto"))));

    default_preparation(self, cap_out, config_out, prepare_target, prepare_type, holdout, ranseed);

    py::object update = button(py::dict("description"_a = "UPDATE",
                                        "layout"_a = layout(py::dict("width"_a = "100%"))));
    on_click(update, [self, cap_out, config_out, prepare_target, prepare_type, holdout,
                      ranseed](py::object) {
        try {
            py::object target = prepare_target.attr("value");
            py::object task = prepare_type.attr("value");
            if (is_text(target, kSelect) || is_text(task, kTaskType)) {
                say_paragraph(cap_out, "Please choose a target and a task type first.", "warn");
                return;
            }
            // The form lists the attributes not excluded when it was built; one excluded on the
            // summary card since would be the target and an excluded feature at once.
            if (self.attr("sourcekit").attr("DataSet").attr("exclude_lis").contains(target)) {
                std::string text = "The target \"" + py::str(target).cast<std::string>() +
                                   "\" is excluded: restore it on the summary card, or choose "
                                   "another target.";
                const std::string kept = earlier_kept(self);
                if (!kept.empty()) text += " " + kept;
                say_paragraph(cap_out, text, "error");
                return;
            }
            if (is_text(task, "Classification")) {
                const std::string refusal = classification_refusal(self, target);
                if (!refusal.empty()) {
                    say_paragraph(cap_out,
                                  refuse_target(self, prepare_target, holdout, ranseed,
                                                prepare_type, refusal),
                                  "error");
                    redraw_config(self, config_out);
                    return;
                }
            }
            if (!guarded(cap_out, [&] { prepare(self, prepare_target, holdout, ranseed,
                                                prepare_type); }, true)) {
                return;
            }
            say_prepared(self, cap_out, "Update Data Preparation Done");
        } catch (py::error_already_set& e) {
            say_paragraph(cap_out, failure_text(e), "error");
            return;
        }
        redraw_config(self, config_out);
    });

    py::object vx = module_name("VxWidget");
    py::object form_row = classed(
        hbox({labels_column("100px", "<p>Target Variable:</p>", "<p>Random Seed:</p>"),
              vbox({prepare_target, with_note(ranseed)},
                   py::dict("layout"_a = layout(py::dict("width"_a = "15%")))),
              vx.attr("margin_right")("10px"),
              labels_column("70px", "<p>Task Type:</p>", "<p>Test Ratio:</p>"),
              vbox({prepare_type, with_note(holdout)},
                   py::dict("layout"_a = layout(py::dict("width"_a = "15%")))),
              vx.attr("margin_right")("10px"),
              classed(vbox({update}, py::dict("layout"_a = layout(py::dict(
                                                  "align_items"_a = "center",
                                                  "justify_content"_a = "flex-end")))),
                      {"split-btn"})},
             py::dict("layout"_a = layout(py::dict("width"_a = "100%")))),
        {"form"});
    return classed(vbox({form_row, vx.attr("divider")(), config_out, cap_out}),
                   {"input-width-with-parent"});
}

}  // namespace vexo::sourceboard
