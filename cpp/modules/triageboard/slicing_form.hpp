// What the weak-spot and overfit tabs share: the chart shape of a search, their controls and
// the form and result rows.
#pragma once
#include "triageboard.hpp"

#include <string>
#include <vector>

namespace vexo::triageboard {

// The tab's chart shape: one slicing feature when the second is the no-feature choice or equals
// the first, (8, 8) and 20 bins; otherwise (8, 9) and 10 bins.
struct ChartShape {
    py::object figsize;
    int n_bins;
};
ChartShape tab_chart_shape(py::handle self, py::handle feature1, py::handle feature2);

// The static twin's figure size: (8, 8) only when the second feature is None.
py::object twin_figsize(py::handle feature2);

// The method text of a "Method:" label; a KeyError names an unknown label.
py::object method_text(py::handle approach, bool with_ensemble);

// The result row: chart column, 30px gap, and the table output under a 40px gap.
py::object result_row(py::handle self, py::object chart_out, py::object table_out);

// The form: two lines of three cells, each cell a label on the row of its field (so the two
// never drift apart when the fields are taller than the labels), cells of one column equally
// wide so the lines align. An empty cell keeps its place.
struct FormCell {
    py::object label, input;  // both None for an empty cell
};
py::object form_row(const std::vector<FormCell>& first_line,
                    const std::vector<FormCell>& second_line);

// A control of the form: enabled, width "auto"; number boxes with the initial label width.
py::object slicing_control(const char* type, py::dict settings);

// The controls both slicing tabs show, under the callback parameter names they are bound to.
struct SlicingControls {
    py::object feature1, feature2, approach, threshold, support;
};

// Feature 1 (the first feature), Feature 2 (a "None" lead, then the features), the method
// labels `methods`, threshold 1.2 and the panel's default minimum sample.
SlicingControls slicing_controls(py::handle self, py::tuple methods);

// The form of the controls; `extra_labels`/`extra_inputs` head the right column, above
// "Min Sample:".
py::object slicing_form(const SlicingControls& c, py::list extra_labels, py::list extra_inputs);

// The bindings of the controls, the `extra` ones after them.
std::vector<pn::Binding> slicing_bindings(const SlicingControls& c,
                                          const std::vector<pn::Binding>& extra);

// What a slicing tab does with its workflow object: `search` runs the search with the tab's
// control values; the kit keeps it as `result`, drawn by `plot` and tabulated by `table`.
struct SlicingSteps {
    void (*search)(py::handle self, const py::dict& a);
    const char* result;
    const char* plot;
    const char* table;
};

// The tab under its form: the chart output (callback `chart_callback`) runs a search and draws
// it, the table output (`table_callback`) shows its table, side by side in the result row.
py::object slicing_tab(py::object self, py::object form, const std::vector<pn::Binding>& bindings,
                       const char* chart_callback, const char* table_callback,
                       const SlicingSteps& steps);

// The static twin's tab for the search `made` just ran: chart and table drawn once.
py::object slicing_static_tab(py::object self, py::object made, const SlicingSteps& steps,
                              py::handle feature2);

}  // namespace vexo::triageboard
