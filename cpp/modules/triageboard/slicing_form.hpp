// What the weak-spot and overfit tabs share: the chart shape of a search and the result row.
#pragma once
#include "triageboard.hpp"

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
py::object result_row(py::handle self, py::handle chart_out, py::handle table_out);

// The form row of label columns beside input columns.
py::object form_row(py::handle label0, py::handle label1, py::handle input0, py::handle input1,
                    py::handle label2, py::handle label3, py::handle input2, py::handle input3,
                    py::list right_labels, py::list right_inputs);

}  // namespace vexo::triageboard
