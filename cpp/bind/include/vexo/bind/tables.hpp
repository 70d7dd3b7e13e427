// pandas tables built from ordered columns, so column order is exactly the order given.
#pragma once
#include "vexo/bind/common.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vexo::bind {

using Column = std::pair<std::string, py::object>;

// pd.DataFrame({name: column, ...}) with the columns in the given order.
inline py::object make_frame(const std::vector<Column>& columns, py::object index = py::none()) {
    py::dict data;
    for (const auto& [name, values] : columns) data[py::str(name)] = values;
    if (index.is_none()) return lib("pandas").attr("DataFrame")(data);
    return lib("pandas").attr("DataFrame")(data, "index"_a = index);
}

// pd.DataFrame(records) from a list of dictionaries (columns in first-seen key order).
inline py::object frame_from_records(const py::list& records) {
    return lib("pandas").attr("DataFrame")(records);
}

}  // namespace vexo::bind
