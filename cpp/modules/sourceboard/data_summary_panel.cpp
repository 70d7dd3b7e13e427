#include "sourceboard.hpp"

#include <memory>
#include <string>

namespace vexo::sourceboard {

namespace {

using namespace vexo::panels;

constexpr const char* kType = "Type";
// Edits here change the data set's attributes; the data the models see changes with the next
// preparation.
constexpr const char* kApply = " Press UPDATE in the preparation form to apply it.";

// One flag per row of `table`: whether the name in its first column is excluded in the data set
// now.
py::list excluded_flags(py::handle self, py::handle table) {
    py::object excluded = self.attr("sourcekit").attr("DataSet").attr("exclude_lis");
    py::list flags;
    if (py::len(table.attr("columns")) == 0) {
        for (size_t i = 0; i < py::len(table); ++i) flags.append(false);
        return flags;
    }
    py::object all_rows = vexo::bind::lib("builtins").attr("slice")(py::none());
    py::object names = table.attr("iloc")[py::make_tuple(all_rows, 0)];
    return py::list(names.attr("isin")(excluded).attr("tolist")());
}

// Draws one attribute table into `area`; a failure is shown there and passed on.
void draw_table(py::handle self, py::object area, py::handle table) {
    run_guarded(
        area,
        [&] {
            py::list flags = excluded_flags(self, table);
            show(module_name("VxWidget").attr("table")(table, "exclude_list"_a = flags));
        },
        true);
}

// Redraws both tables into the areas of the latest card (looked up on the panel each time).
void plot_summary(py::handle self, py::handle numer, py::handle cate) {
    draw_table(self, self.attr("numer"), numer);
    draw_table(self, self.attr("cate"), cate);
}

void refresh_summary(py::handle self) {
    py::object res = self.attr("sourcekit").attr("get_summary")();
    self.attr("numerical_df") = res["Numerical"];
    self.attr("categorical_df") = res["Categorical"];
}

// Runs one edit of the card: the change, the redraw, then the confirmation in the message area.
// Any failure replaces the message with an error, so an earlier "Done" never stays.
template <class Body>
void edit(py::object cap_out, Body&& body) {
    try {
        body();
    } catch (py::error_already_set& e) {
        say(cap_out, failure_text(e), "error");
    } catch (std::exception& e) {
        say(cap_out, failure_text(e), "error");
    }
}

py::object chooser(py::list options, const char* value) {
    return make("Dropdown",
                py::dict("options"_a = options, "value"_a = value, "disabled"_a = false,
                         "style"_a = py::dict("description_width"_a = "initial"),
                         "layout"_a = layout(py::dict("width"_a = "20%"))));
}

py::object width_box(const char* type, const char* width, py::list items = py::list()) {
    return make(type, py::dict("children"_a = items, "layout"_a = layout(py::dict("width"_a = width))));
}

py::object revert_button() {
    return button(py::dict("description"_a = "", "icon"_a = "history",
                           "layout"_a = layout(py::dict("width"_a = "25px"))));
}

}  // namespace

py::object data_summary_panel(py::object self) {
    show(icon_stylesheet_link());
    py::object res = self.attr("sourcekit").attr("get_summary")();

    // A new card takes over the table areas: the edits of every card draw into the latest
    // ones, so the areas of the card it replaces (and the tables in them) are closed.
    for (const char* kept : {"numer", "cate"}) {
        if (py::hasattr(self, kept)) close_widget(self.attr(kept));
    }
    self.attr("numer") = make("Output");
    self.attr("cate") = make("Output");
    py::object cap_out = make("Output");
    plot_summary(self, res["Numerical"], res["Categorical"]);

    py::object columns =
        module_name("copy").attr("deepcopy")(self.attr("sourcekit").attr("DataSet").attr("columns"));
    py::list attribute_options;
    attribute_options.append(kSelect);
    for (py::handle name : columns) attribute_options.append(name);

    py::object change_text = make("HTML", py::dict("value"_a = "Update Attribute:",
                                                   "layout"_a = layout(py::dict("width"_a = "20%"))));
    py::object change_feature = chooser(attribute_options, kSelect);
    py::list type_options;
    for (const char* t : {kType, "categorical", "numerical"}) type_options.append(t);
    py::object change_type = chooser(type_options, kType);
    py::object change_butt = button(py::dict("description"_a = "OK"));
    py::object revert_but_1 = revert_button();
    py::object exclude_feature = chooser(py::list(attribute_options), kSelect);

    self.attr("numerical_df") = res["Numerical"];
    self.attr("categorical_df") = res["Categorical"];

    auto redraw = [self] { plot_summary(self, self.attr("numerical_df"), self.attr("categorical_df")); };

    auto change_fea_type = [self, change_feature, change_type, cap_out, redraw](py::object) {
        edit(cap_out, [&] {
            py::object feature = change_feature.attr("value");
            py::object type = change_type.attr("value");
            if (is_text(feature, kSelect) || is_text(type, kType)) {
                say(cap_out, "Please choose an attribute and its new type first.", "warn");
                return;
            }
            py::object note = self.attr("sourcekit").attr("set_meta")(feature, type);
            refresh_summary(self);
            redraw();
            // A change that makes many levels is done, and says how many it made.
            if (py::isinstance<py::str>(note)) {
                say(cap_out, "Change type Done. " + note.cast<std::string>() + kApply, "warn");
            } else {
                say(cap_out, std::string("Change type Done.") + kApply);
            }
        });
    };
    auto revert_fea = [self, cap_out, redraw](py::object) {
        edit(cap_out, [&] {
            self.attr("sourcekit").attr("initialize_meta")();
            refresh_summary(self);
            redraw();
            say(cap_out, std::string("Revert Done.") + kApply);
        });
    };
    auto exclude_fea = [self, exclude_feature, cap_out, redraw](py::object) {
        edit(cap_out, [&] {
            py::object feature = exclude_feature.attr("value");
            if (is_text(feature, kSelect)) {
                say(cap_out, "Please choose an attribute to exclude first.", "warn");
                return;
            }
            // Start from what the data set excludes now, so earlier exclusions (made here,
            // elsewhere or before this panel existed) are kept; a name is listed once.
            py::list working(self.attr("sourcekit").attr("DataSet").attr("exclude_lis"));
            if (!working.contains(feature)) working.append(feature);
            self.attr("sourcekit").attr("set_exclude")(working);
            self.attr("exclude_lis") = working;
            redraw();
            say_paragraph_markup(cap_out, "Excluded attribute \"" + escape(feature) +
                                              "\". Press UPDATE in the preparation form to "
                                              "prepare the data without it.");
        });
    };
    auto revert_fea_2 = [self, cap_out, redraw](py::object) {
        edit(cap_out, [&] {
            py::list working;
            self.attr("sourcekit").attr("set_exclude")(working);
            self.attr("exclude_lis") = working;
            redraw();
            say_paragraph(cap_out, std::string("Revert Done.") + kApply);
        });
    };

    py::object exclude_text = make("HTML", py::dict("value"_a = "Exclude Attribute:",
                                                    "layout"_a = layout(py::dict("width"_a = "20%"))));
    py::object exclude_butt = button(py::dict("description"_a = "OK"));
    py::object revert_but_2 = revert_button();
    on_click(change_butt, change_fea_type);
    on_click(revert_but_1, revert_fea);
    on_click(exclude_butt, exclude_fea);
    on_click(revert_but_2, revert_fea_2);

    py::object but_space = width_box("HBox", "2px");
    py::object cr_butt = width_box("HBox", "20%", children({change_butt, but_space, revert_but_1}));
    py::object er_butt = width_box("HBox", "20%", children({exclude_butt, but_space, revert_but_2}));
    py::dict spread("justify_content"_a = "space-between");
    py::object change_box = hbox({change_text, change_feature, change_type, cr_butt,
                                  width_box("Box", "14%")},
                                 py::dict("layout"_a = layout(spread)));
    py::object exclude_box = hbox({exclude_text, exclude_feature, er_butt, width_box("Box", "20%"),
                                   width_box("Box", "14%")},
                                  py::dict("layout"_a = layout(spread)));

    py::object summary_tab = make("Tab", py::dict("children"_a = children({self.attr("numer"),
                                                                           self.attr("cate")})));
    summary_tab.attr("add_class")("data-summary-tab");
    summary_tab.attr("set_title")(0, "Numerical Attributes");
    summary_tab.attr("set_title")(1, "Categorical Attributes");
    py::object shape = html("Data Shape:" + escape(py::object(res["Shape"])));

    py::object vx = module_name("VxWidget");
    return vbox({shape, summary_tab, vx.attr("margin_top")("5px"), change_box,
                 vx.attr("margin_top")("5px"), exclude_box, cap_out});
}

}  // namespace vexo::sourceboard
