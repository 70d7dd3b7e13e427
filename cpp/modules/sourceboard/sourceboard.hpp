// Classes of vexo.dashboard.sourceboard: the data panel. FetcheryPanel loads a data set (offline
// table by name or an uploaded CSV); Sourceboard summarises, types, trims and prepares it through
// the data workflow object it is given.
#pragma once
#include "vexo/panels/panels.hpp"

#include <string>

namespace vexo::sourceboard {

// Tags; the state of both panels lives in the instance dictionary.
struct FetcheryPanel {};
struct Sourceboard {};

inline constexpr const char* kModule = "vexo.dashboard.sourceboard";

// A name the module body bound (looked up at each use, so a rebinding is seen).
inline py::object module_name(const char* name) { return vexo::bind::module_name(kModule, name); }

// Largest upload the panel reads, as its note says.
inline constexpr long long kUploadLimitBytes = 10LL * 1024 * 1024;

// The placeholder option of the attribute and target choosers.
inline constexpr const char* kSelect = "Select";

using vexo::bind::is_text;

void register_fetchery_panel(py::module_& m);
void register_sourceboard(py::module_& m);

// The builders of Sourceboard, one per file.
py::object data_summary_panel(py::object self);
void config_panel(py::object self);
py::object data_prepare_panel(py::object self);

// "<p class="notification TYPE">MARKUP</p>" as an HTML widget; data in MARKUP must be escaped.
inline py::object paragraph_markup(const std::string& markup, const char* signal_type = "info") {
    return vexo::panels::html("<p class=\"notification " + std::string(signal_type) + "\">" +
                              markup + "</p>");
}

// The same with plain TEXT, escaped.
inline py::object paragraph(const std::string& text, const char* signal_type = "info") {
    return paragraph_markup(vexo::panels::escape(text), signal_type);
}

// Clears `area` and shows one paragraph message in it (MARKUP: data escaped). The message is
// made inside the area, so the next message there closes it.
inline void say_paragraph_markup(py::object area, const std::string& markup,
                                 const char* signal_type = "info") {
    vexo::panels::CurrentOutput in(std::move(area));
    vexo::panels::clear();
    vexo::panels::show(paragraph_markup(markup, signal_type));
}
// The same with plain TEXT, escaped.
inline void say_paragraph(py::object area, const std::string& text,
                          const char* signal_type = "info") {
    say_paragraph_markup(std::move(area), vexo::panels::escape(text), signal_type);
}

}  // namespace vexo::sourceboard
