#include "sourceboard.hpp"

#include <string>

namespace vexo::sourceboard {

namespace {

using namespace vexo::panels;

constexpr const char* kSelectData = "Select Data";
constexpr const char* kUploadNew = "Upload new data";

// The data set's rows as a table with its column names.
py::object data_table(py::handle dataset) {
    return module_name("pd").attr("DataFrame")(dataset.attr("data"),
                                               "columns"_a = dataset.attr("columns"));
}

// A failure of one step of a load: its own words, then what went wrong.
std::string failed(const std::string& what, const std::exception& e) {
    return what + " (" + failure_text(e) + ")";
}

// What a failed load leaves: the data set loaded before, which get_dataset still returns, or
// none. Said with every failure, so an earlier set is never handed out unannounced.
std::string held_note(py::handle self) {
    if (!py::hasattr(self, "DataSet")) {
        return " No data set is loaded: get_dataset() has none yet.";
    }
    py::object shape = self.attr("DataSet").attr("data").attr("shape");
    return " The data set loaded before (" + py::str(shape[py::int_(0)]).cast<std::string>() +
           " rows x " + py::str(shape[py::int_(1)]).cast<std::string>() +
           " columns) is still the one get_dataset() returns.";
}

// The fetch: only a failure to reach a source is a network failure.
std::string fetch_failure(const py::error_already_set& e) {
    if (e.matches(PyExc_OSError)) return "Loading Fail: No network.";
    return failed("Loading Fail: the data set could not be fetched", e);
}

// An online data set by name: "Loading..." in the message area, the fetch in the muted output,
// then the data set and its table below the message area. Each step that fails says which it
// was, in an error notification below the emptied message area.
void load_named(py::object self, py::object cap_out, py::object mute_out, py::object data_name) {
    show(cap_out);
    {
        CurrentOutput in(cap_out);
        clear();
        show(html("Loading..."));
    }
    auto report = [&](const std::string& text) {
        show(notification(text + held_note(self), "error"));
        CurrentOutput in(cap_out);
        clear();
    };
    py::object data;
    try {
        CurrentOutput in(mute_out);
        data = module_name("load_online_data")(data_name);
    } catch (py::error_already_set& e) {
        return report(fetch_failure(e));
    }
    py::object dataset;
    try {
        dataset = self.attr("dataload_api").attr("data_load")("data"_a = data);
    } catch (py::error_already_set& e) {
        return report(failed("Loading Fail: the data could not be made into a data set", e));
    }
    self.attr("DataSet") = dataset;
    {
        CurrentOutput in(cap_out);
        clear();
    }
    try {
        show(data_table(dataset));
    } catch (py::error_already_set& e) {
        show(notification(failed("The data set was loaded but its table cannot be shown", e),
                          "error"));
    }
}

// The upload control's new value: its first file's record, or None when it holds no file.
// Takes the list of file records of current ipywidgets and the name-keyed mapping of older ones.
py::object first_file(py::handle value) {
    if (py::isinstance<py::dict>(value)) {
        py::list records(py::reinterpret_borrow<py::dict>(value).attr("values")());
        return records.empty() ? py::object(py::none()) : py::object(records[0]);
    }
    py::list records(py::reinterpret_borrow<py::object>(value));
    return records.empty() ? py::object(py::none()) : py::object(records[0]);
}

// One uploaded file: size checked before it is decoded, decoded as UTF-8, read as comma-separated
// rows without a header (vexo.data.upload refuses a header row and an over-wide file), made a
// data set and shown in the message area. A failure shows what went wrong there and which data
// set is still held, and enables the control again, for another file.
void read_upload(py::object self, py::object csv_upload, py::object cap_out, py::object change) {
    py::object record = first_file(change["new"]);
    if (record.is_none()) return;  // the control was emptied, no file arrived
    {
        CurrentOutput in(cap_out);
        clear();
        csv_upload.attr("disabled") = true;
        show(html("Loading..."));
    }
    auto refuse = [&](const std::string& text) {
        say(cap_out, text + held_note(self), "error");
        // Emptied so that choosing the same file again counts as a change.
        csv_upload.attr("value") = py::tuple();
        csv_upload.attr("disabled") = false;
    };
    py::object frame;
    try {
        py::object content = record["content"];
        const auto size = static_cast<long long>(py::len(content));
        if (size > kUploadLimitBytes) {
            return refuse("Upload Fail: the file is larger than the 10MB limit of the widget.");
        }
        py::bytes raw = py::module_::import("builtins").attr("bytes")(content);
        py::object reader = vexo::bind::lib("vexo.data.upload");
        // Read and checked in one linear pass each: encoding, width, parse, then a header row
        // refused.
        try {
            frame = reader.attr("read_csv_upload")(raw);
        } catch (py::error_already_set& e) {
            if (!e.matches(reader.attr("UploadError"))) throw;
            return refuse("Upload Fail: " + py::str(e.value()).cast<std::string>());
        }
        // The text the table was read from: a byte-order mark opening it is no part of it.
        self.attr("data_name") = module_name("io").attr("StringIO")(reader.attr("upload_text")(raw));
    } catch (py::error_already_set& e) {
        return refuse(failed("Upload Fail", e));
    }
    py::object dataset;
    try {
        dataset = self.attr("dataload_api").attr("data_load")("data"_a = frame);
    } catch (py::error_already_set& e) {
        return refuse(failed("Upload Fail: the data could not be made into a data set", e));
    }
    self.attr("DataSet") = dataset;
    guarded(cap_out, [&] { show(data_table(dataset)); }, true);
    // Ready for another file at once: emptied (its count back to none) and enabled again.
    csv_upload.attr("value") = py::tuple();
    csv_upload.attr("disabled") = false;
}

// `data_load` for "Upload new data": a new, enabled upload control above the message area,
// which keeps what it showed.
void offer_upload(py::object self, py::object cap_out) {
    py::object csv_upload = make(
        "FileUpload",
        py::dict("accept"_a = ".csv", "multiple"_a = false, "description"_a = "Upload Data",
                 "layout"_a = layout(py::dict("width"_a = "30%", "height"_a = "50px"))));
    observe(csv_upload, "value", [self, csv_upload, cap_out](py::object change) {
        read_upload(self, csv_upload, cap_out, change);
    });
    py::object sig = html("File size limit 10MB for the widget");
    py::object upload_widgets = hbox({csv_upload, sig});
    py::object upload_all = vbox({upload_widgets, cap_out});
    show(upload_all);
}

py::object fetchery_panel(py::object self, py::object data_list) {
    py::object cap_out = make("Output");
    py::object mute_out = muted_output();

    // A set the panels cannot prepare keeps its name as the value, with a label saying why.
    py::object label_of = vexo::bind::lib("vexo.data.fetchery").attr("data_set_label");
    py::list options, labelled;
    bool relabelled = false;
    options.append(kSelectData);
    labelled.append(py::make_tuple(kSelectData, kSelectData));
    for (py::handle item : data_list) {
        py::object label = label_of(item);
        relabelled = relabelled || !label.equal(item);
        options.append(item);
        labelled.append(py::make_tuple(label, item));
    }
    if (relabelled) options = labelled;
    py::object data_select = make(
        "Dropdown", py::dict("options"_a = options, "value"_a = kSelectData, "disabled"_a = false,
                             "style"_a = py::dict("description_width"_a = "initial"),
                             "layout"_a = layout(py::dict("width"_a = "20%"))));

    auto data_load = [self, cap_out, mute_out](const py::dict& a) {
        py::object data_name = a["data_name"];
        // The interactive output clears only when something new is shown; the area must be
        // empty for "Select Data" too.
        clear();
        if (py::isinstance<py::str>(data_name) && data_name.cast<std::string>() == kSelectData) {
            return;
        }
        if (py::isinstance<py::str>(data_name) && data_name.cast<std::string>() == kUploadNew) {
            offer_upload(self, cap_out);
            return;
        }
        load_named(self, cap_out, mute_out, data_name);
    };
    py::object fetchery_show = interactive_output("FetcheryPanel.data_load", kModule,
                                                  {{"data_name", data_select}}, data_load);
    return vbox({data_select, fetchery_show});
}

}  // namespace

void register_fetchery_panel(py::module_& m) {
    py::class_<FetcheryPanel> cls(m, "FetcheryPanel", py::dynamic_attr(),
                                  "Notebook panel that loads a data set: an offline table chosen by "
                                  "name or an uploaded CSV file, shown as a table.");
    cls.def(
        "__init__",
        [](py::detail::value_and_holder& v_h) {
            py::handle self = vexo::bind::construct<FetcheryPanel>(v_h);
            self.attr("dataload_api") = module_name("DataLoadAPI")();
        },
        vexo::bind::constructor(),
        "Make the panel with a new DataLoadAPI as `dataload_api`; nothing is shown.");
    cls.def(
        "get_dataset",
        [](py::object self) -> py::object {
            // Run from the top (Restart and Run All), the cell after the chooser finds nothing
            // chosen yet: say what to do rather than which attribute is missing.
            if (!py::hasattr(self, "DataSet")) {
                PyErr_SetString(PyExc_AttributeError,
                                "No data set is loaded yet: choose a data set or upload a CSV "
                                "file in this panel's chooser above first, then call "
                                "get_dataset() again.");
                throw py::error_already_set();
            }
            return self.attr("DataSet");
        },
        "Return the data set of the latest load through any tree of this panel "
        "(AttributeError saying to choose a data set or upload a CSV first, before the first "
        "load).");
    // The default list is made once, with the class, as a Python default would be.
    cls.def("fetchery_panel", &fetchery_panel, py::arg("data_list") = py::list(),
            "Build the chooser and the area below it and return them as a VBox.\n\n"
            "data_list : list of str, default []\n"
            "    Options after \"Select Data\": offline data set names, and \"Upload new data\" "
            "to offer a CSV upload (comma-separated, no header row, at most 10MB and 10,000 "
            "columns; a file whose first row is a header is refused). A set whose target has "
            "more than two classes is labelled so.\n"
            "Choosing a name loads that data set; the panel keeps it as `DataSet`.");
}

}  // namespace vexo::sourceboard
