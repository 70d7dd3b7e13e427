#include "sourceboard.hpp"

namespace vexo::sourceboard {

void config_panel(py::object self) {
    // Process-wide on purpose: every table drawn afterwards shows cells of up to 200 characters.
    module_name("pd").attr("set_option")("display.max_colwidth", 200);
    static const char* const labels[][2] = {
        {"Excluded features", "exclude_lis"}, {"Target variable", "target_feature"},
        {"Task type", "task_type"},           {"Test ratio", "test_ratio"},
        {"Random seed", "random_state"},
    };
    // Built from a list of two-item rows, so a list value stays one cell.
    py::list cells;
    for (const auto& label : labels) {
        // A fresh look-up each time: the data set may have been replaced.
        py::list row;
        row.append(label[0]);
        row.append(self.attr("sourcekit").attr("DataSet").attr(label[1]));
        cells.append(row);
    }
    self.attr("config_info") = module_name("pd").attr("DataFrame")(cells);
    module_name("VxWidget").attr("table_without_row_number_direct")(self.attr("config_info"));
}

}  // namespace vexo::sourceboard
