#include "slicing_form.hpp"

#include <algorithm>

namespace vexo::triageboard {

ChartShape tab_chart_shape(py::handle self, py::handle feature1, py::handle feature2) {
    const bool one = feature2.equal(lead_value("None", self.attr("feature_lis"))) ||
                     feature2.equal(feature1);
    return one ? ChartShape{py::make_tuple(8, 8), 20} : ChartShape{py::make_tuple(8, 9), 10};
}

py::object twin_figsize(py::handle feature2) {
    return feature2.is_none() ? py::make_tuple(8, 8) : py::make_tuple(8, 9);
}

py::object method_text(py::handle approach, bool with_ensemble) {
    py::dict method_dict;
    method_dict["Histogram slicing"] = "histogram";
    method_dict["Tree slicing"] = "tree";
    if (with_ensemble) method_dict["Ensemble slicing"] = "xgb";
    return method_dict[approach];
}

py::object result_row(py::handle self, py::object chart_out, py::object table_out) {
    py::object vx = pn::vx_widget();
    // A table too wide to stand beside the chart goes under it, and one wider than the card
    // scrolls: the card's edge used to cut off its last columns (the gaps) without a sign.
    py::object right = pn::vbox(
        {vx.attr("margin_top")("40px"), std::move(table_out)},
        py::dict("layout"_a = pn::layout(py::dict("flex"_a = "1 1 auto", "min_width"_a = "0",
                                                   "max_width"_a = "100%", "overflow"_a = "auto"))));
    // Past the card's width, a header breaks inside its name rather than push the last
    // columns out of view.
    right.attr("add_class")("vx-region-table");
    return pn::hbox({pn::column(chart_out, self.attr("widget_size")),
                     vx.attr("margin_right")("30px"), right},
                    py::dict("layout"_a = pn::layout(py::dict("flex_flow"_a = "row wrap"))));
}

namespace {

// Label and field widths of the three columns; the third holds the longest label.
constexpr const char* kLabelWidths[] = {"80px", "80px", "95px"};

py::object form_cell(const FormCell& cell, int column, const std::string& width) {
    py::dict look("width"_a = width, "align_items"_a = "center");
    if (cell.label.is_none()) return pn::make("HBox", py::dict("layout"_a = pn::layout(look)));
    py::object label = pn::classed(cell.label, {"form-label"});
    label.attr("layout") = pn::layout(
        py::dict("width"_a = kLabelWidths[column], "min_width"_a = kLabelWidths[column]));
    py::object field = pn::make(
        "Box", py::dict("children"_a = pn::children({cell.input}),
                        "layout"_a = pn::layout(py::dict("flex"_a = "1 1 auto", "min_width"_a = "0"))));
    return pn::make("HBox", py::dict("children"_a = pn::children({label, field}),
                                     "layout"_a = pn::layout(look)));
}

// A line wraps where its cells do not fit the card: a field is never cut.
py::object form_line(const std::vector<FormCell>& cells, const std::vector<std::string>& widths) {
    py::object vx = pn::vx_widget();
    py::list children;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) children.append(vx.attr("margin_right")("10px"));
        children.append(form_cell(cells[i], static_cast<int>(i), widths[i]));
    }
    return pn::make("HBox", py::dict("children"_a = children,
                                     "layout"_a = pn::layout(py::dict("align_items"_a = "center",
                                                                      "flex_flow"_a = "row wrap"))));
}

// A column's width on both lines: its share of the card, or more where a field of the column
// needs more (a drop-down as wide as its longest option), so the columns line up.
std::string column_width(int column, const std::vector<const FormCell*>& cells) {
    const std::string label = kLabelWidths[column];
    std::string width = "calc(15% + " + label + ")";
    for (const FormCell* cell : cells) {
        if (cell == nullptr || cell->input.is_none() || !py::hasattr(cell->input, "layout")) continue;
        py::object least = cell->input.attr("layout").attr("min_width");
        if (least.is_none()) continue;
        width += ", calc(" + label + " + " + py::str(least).cast<std::string>() + ")";
    }
    return width.find(',') == std::string::npos ? width : "max(" + width + ")";
}

}  // namespace

py::object form_row(const std::vector<FormCell>& first_line,
                    const std::vector<FormCell>& second_line) {
    std::vector<std::string> widths;
    for (size_t i = 0; i < std::max(first_line.size(), second_line.size()); ++i) {
        widths.push_back(column_width(
            static_cast<int>(i), {i < first_line.size() ? &first_line[i] : nullptr,
                                  i < second_line.size() ? &second_line[i] : nullptr}));
    }
    return pn::classed(pn::vbox({form_line(first_line, widths), form_line(second_line, widths)}),
                       {"form"});
}

py::object slicing_control(const char* type, py::dict settings) {
    settings["disabled"] = false;
    settings["layout"] = pn::layout(py::dict("width"_a = "auto"));
    if (std::string(type) != "Dropdown") settings["style"] = py::dict("description_width"_a = "initial");
    return pn::make(type, settings);
}

SlicingControls slicing_controls(py::handle self, py::tuple methods) {
    py::object sup_value = min_sample_default(self);
    py::object features = self.attr("feature_lis");
    SlicingControls c;
    c.approach = slicing_control(
        "Dropdown", py::dict("options"_a = methods, "value"_a = "Histogram slicing"));
    c.feature1 = slicing_control(
        "Dropdown", py::dict("options"_a = features, "value"_a = features[py::int_(0)]));
    c.feature2 = slicing_control(
        "Dropdown", py::dict("options"_a = lead_options("None", features),
                             "value"_a = lead_value("None", features)));
    c.threshold = slicing_control(
        "BoundedFloatText", py::dict("value"_a = 1.2, "min"_a = 0, "max"_a = 100, "step"_a = 0.1));
    c.support = slicing_control(
        "BoundedIntText", py::dict("value"_a = sup_value, "min"_a = 0, "max"_a = 10000));
    return c;
}

py::object slicing_form(const SlicingControls& c, py::list extra_labels, py::list extra_inputs) {
    FormCell third{py::none(), py::none()};
    if (py::len(extra_labels)) third = {extra_labels[0], extra_inputs[0]};
    return form_row({{pn::html("Feature 1:"), c.feature1}, {pn::html("Feature 2:"), c.feature2}, third},
                    {{pn::html("Method:"), c.approach},
                     {pn::html("Threshold:"), pn::with_note(c.threshold)},
                     {pn::html("Min Sample:"), pn::with_note(c.support)}});
}

std::vector<pn::Binding> slicing_bindings(const SlicingControls& c,
                                          const std::vector<pn::Binding>& extra) {
    std::vector<pn::Binding> out = {{"feature1", c.feature1},
                                    {"feature2", c.feature2},
                                    {"approach", c.approach},
                                    {"threshold", c.threshold},
                                    {"support", c.support}};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

py::object slicing_tab(py::object self, py::object form, const std::vector<pn::Binding>& bindings,
                       const char* chart_callback, const char* table_callback,
                       const SlicingSteps& steps) {
    // The chart output is made first: its observers run first, so the table shown after a
    // change belongs to the search just made (and a failed search is not run again for it).
    auto search = pn::computation();
    py::object chart =
        tab_output(chart_callback, bindings, [self, steps, search](const py::dict& a) {
            search->run(kit(self), [&] { steps.search(self, a); });
            kit(self).attr(steps.plot)(
                "figsize"_a = tab_chart_shape(self, a["feature1"], a["feature2"]).figsize);
        });
    py::object table =
        tab_output(table_callback, bindings, [self, steps, search](const py::dict& a) {
            // A static twin may have left a workflow object without a search of its own.
            if (!search->ready(kit(self), steps.result, [&] { steps.search(self, a); })) return;
            kit(self).attr(steps.table)();
        });
    py::object row = result_row(self, chart, table);
    return pn::vbox({std::move(form), pn::vx_widget().attr("margin_top")("10px"), row},
                    py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

py::object slicing_static_tab(py::object self, py::object made, const SlicingSteps& steps,
                              py::handle feature2) {
    py::object chart = pn::make("Output");
    py::object table = pn::make("Output");
    draw_in(chart, [&] { made.attr(steps.plot)("figsize"_a = twin_figsize(feature2)); });
    draw_in(table, [&] { made.attr(steps.table)(); });
    py::object row = result_row(self, chart, table);
    return pn::vbox({row}, py::dict("layout"_a = pn::layout(py::dict("width"_a = "100%"))));
}

}  // namespace vexo::triageboard
