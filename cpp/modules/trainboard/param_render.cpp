/*
 * Turns text typed into form fields into Python lists of numbers or feature names, and raises an
 * error naming the field when the text does not fit. param_render picks a converter by the joined
 * model and parameter name, while candidates splits a semicolon-separated search list and converts
 * each part. Lists in both go through the same chain: unbracket strips the optional outer
 * brackets, pieces cuts at commas, and each piece must then parse as a whole.
 */
#include "trainboard.hpp"

#include "vexo/bind/errors.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vexo::trainboard {

namespace {

std::string trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    auto a = s.find_first_not_of(blanks);
    // Blank text ends here, since substr with npos as its start would throw.
    if (a == std::string::npos) return "";
    auto b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

bool quoted(const std::string& s) {
    // The length test keeps a single quote mark from counting as both the opening and the closing
    // one.
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

// The comma-separated pieces of `text`, each trimmed of blanks and of one pair of quotes; empty
// pieces (a trailing or doubled comma) are dropped. `was_quoted` tells which pieces had quotes.
std::vector<std::string> pieces(const std::string& text, std::vector<bool>* was_quoted = nullptr) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string piece = trim(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                               : comma - start));
        const bool q = quoted(piece);
        if (q) piece = trim(piece.substr(1, piece.size() - 2));
        if (!piece.empty()) {
            // Both vectors grow together, so an index means the same piece in each: the text a,
            // "2", gives a and 2 with the flags false and true.
            out.push_back(piece);
            if (was_quoted) was_quoted->push_back(q);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

[[noreturn]] void refuse(const std::string& field, const std::string& why) {
    vexo::bind::raise_value_error(field + ": " + why);
}

// "[a, b]" or "a, b": the brackets are optional but must pair.
std::string unbracket(const std::string& field, const std::string& text) {
    std::string t = trim(text);
    const bool open = !t.empty() && t.front() == '[';
    const bool close = !t.empty() && t.back() == ']';
    // A lone "[" also stops here, as it opens without closing, so the text cut below has at least
    // two characters.
    if (open != close) refuse(field, "unbalanced brackets in '" + text + "'.");
    if (open) t = t.substr(1, t.size() - 2);
    // Catches nested and multiple lists: "[1],[2]" loses its outer pair, leaves "1],[2" and is
    // refused.
    if (t.find_first_of("[]") != std::string::npos) {
        refuse(field, "expected one list of numbers, got '" + text + "'.");
    }
    return t;
}

bool parse_int(const std::string& s, long long* out) {
    if (s.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // The whole text must be used up: "20.5" stops at the dot and fails. On failure the caller's
    // variable is left untouched.
    if (errno != 0 || end != s.c_str() + s.size()) return false;
    *out = v;
    return true;
}

py::list int_list(const std::string& field, const std::string& text, bool need_one,
                  long long minimum) {
    py::list out;
    for (const auto& p : pieces(unbracket(field, text))) {
        long long v = 0;
        if (!parse_int(p, &v)) refuse(field, "'" + p + "' is not a whole number.");
        if (v < minimum) {
            refuse(field, "'" + p + "' must be at least " + std::to_string(minimum) + ".");
        }
        out.append(v);
    }
    if (need_one && out.empty()) refuse(field, "enter at least one size, e.g. [20,20].");
    return out;
}

py::list float_list(const std::string& field, const std::string& text) {
    py::list out;
    for (const auto& p : pieces(unbracket(field, text))) {
        errno = 0;
        char* end = nullptr;
        double v = std::strtod(p.c_str(), &end);
        // strtod accepts "nan" and "inf" as numbers; the isfinite test turns them away.
        if (errno != 0 || end != p.c_str() + p.size() || !std::isfinite(v)) {
            refuse(field, "'" + p + "' is not a number.");
        }
        out.append(v);
    }
    return out;
}

// Positions (counted from 0) or names of features, quoted or not.
py::list feature_list(const std::string& field, const std::string& text,
                      const std::function<py::list()>& feature_names) {
    py::list out;
    std::string t = unbracket(field, text);
    if (t.empty()) return out;
    std::vector<bool> was_quoted;
    auto parts = pieces(t, &was_quoted);
    if (parts.empty()) return out;
    // Fetched only once there is a piece to look up, so a blank field does not call feature_names.
    py::list names = feature_names();
    const long long n = static_cast<long long>(names.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        long long pos = 0;
        // Quotes force a name: a bare 2 is a position, while "2" is a feature called 2. A position
        // is replaced by the entry it points to, so the result does not mix positions with names.
        if (!was_quoted[i] && parse_int(p, &pos)) {
            if (pos < 0 || pos >= n) {
                refuse(field, "feature position " + p + " is out of range 0.." +
                                  std::to_string(n - 1) + ".");
            }
            out.append(names[static_cast<size_t>(pos)]);
            continue;
        }
        if (!names.contains(py::str(p))) refuse(field, "'" + p + "' is not a feature name.");
        out.append(py::str(p));
    }
    return out;
}

}  // namespace

// Each pair accepted here has a branch in param_render under key, underscore and param, such as
// reludnn_hidden_layer_sizes. Keep the two in step, as a name without a branch there converts to
// None.
bool is_converted(const std::string& key, const std::string& param) {
    if (key == "reludnn") return param == "hidden_layer_sizes";
    if (key == "gaminet") {
        return param == "mono_increasing_list" || param == "mono_decreasing_list" ||
               param == "subnet_size_main_effect" || param == "subnet_size_interaction" ||
               param == "max_epochs" || param == "learning_rates";
    }
    return false;
}

py::object param_render(const std::string& model_param_name, const std::string& text,
                        const std::function<py::list()>& feature_names) {
    const std::string& f = model_param_name;
    if (f == "gaminet_mono_decreasing_list" || f == "gaminet_mono_increasing_list") {
        return feature_list(f, text, feature_names);
    }
    if (f == "gaminet_subnet_size_main_effect" || f == "gaminet_subnet_size_interaction" ||
        f == "reludnn_hidden_layer_sizes") {
        return int_list(f, text, true, 1);
    }
    // Unlike the size lists, this one may be empty and may contain 0.
    if (f == "gaminet_max_epochs") return int_list(f, text, false, 0);
    if (f == "gaminet_learning_rates") return float_list(f, text);
    return py::none();
}

py::list candidates(const std::string& field, const std::string& text) {
    py::list out;
    size_t start = 0;
    while (true) {
        size_t semi = text.find(';', start);
        std::string piece = trim(text.substr(start, semi == std::string::npos ? std::string::npos
                                                                             : semi - start));
        // "20;" ends in an empty piece and is refused, and so is a blank field.
        if (piece.empty()) refuse(field, "an empty candidate in '" + text + "'.");
        if (piece.front() == '[') {
            out.append(int_list(field, piece, true, 1));
        } else {
            long long v = 0;
            // Whole numbers are tried first so that 20 stays an int; 0.5 falls through to the
            // float branch.
            if (parse_int(piece, &v)) {
                out.append(v);
            } else {
                py::list one = float_list(field, piece);
                // Several numbers need brackets to form one candidate: "20, 40" yields two floats
                // here and is refused.
                if (py::len(one) != 1) refuse(field, "'" + piece + "' is not a number or a list.");
                out.append(one[0]);
            }
        }
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

}  // namespace vexo::trainboard
