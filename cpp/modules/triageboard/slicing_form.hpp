// What the weak-spot and overfit tabs share: the chart shape of a search, their controls and
// the form and result rows.
#pragma once
#include "triageboard.hpp"

#include <string>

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

// The form row: three label columns, each beside its input column; the third pair sits at the
// foot of its column.
struct FormColumns {
    py::list left_labels, left_inputs, mid_labels, mid_inputs, right_labels, right_inputs;
};
py::object form_row(const FormColumns& columns);

// A control of the form: enabled, width "auto"; number boxes with the initial label width.
py::object slicing_control(const char* type, py::dict settings);

}  // namespace vexo::triageboard
