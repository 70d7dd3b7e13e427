// Texts from the user's data drawn as written. matplotlib reads the text between two "$" as
// mathematics: a level "$0-$50k" would lose its dollar signs and "$\foo$" would fail the
// drawing. The package writes no mathematics of its own (its number labels are plain), so its
// figures are made with that reading off.
#pragma once
#include "vexo/bind/common.hpp"

namespace vexo::bind {

// While alive, every text a figure makes (titles, labels, ticks, legends, boxes) is drawn as
// written; the previous setting comes back when it ends. Put one at the top of each function
// that makes and shows a figure: texts keep the setting they were made with, and the figure's
// tick labels are made when it is laid out and shown, inside the same function.
class LiteralTexts {
public:
    LiteralTexts() : rc_(lib("matplotlib").attr("rcParams")) {
        previous_ = rc_[py::str(kKey)];
        rc_[py::str(kKey)] = py::bool_(false);
    }
    ~LiteralTexts() {
        try {
            rc_[py::str(kKey)] = previous_;
        } catch (py::error_already_set&) {
            // Nothing to restore into; the drawing's own error, if any, is what the caller sees.
        }
    }
    LiteralTexts(const LiteralTexts&) = delete;
    LiteralTexts& operator=(const LiteralTexts&) = delete;

private:
    static constexpr const char* kKey = "text.parse_math";
    py::object rc_;
    py::object previous_;
};

// A drawing function wrapped so that it runs under LiteralTexts, for registering a free
// function as a Python function or static method: literal_drawing(&plot_fi).
template <class R, class... Args>
auto literal_drawing(R (*draw)(Args...)) {
    return [draw](Args... args) -> R {
        LiteralTexts literal;
        return draw(std::forward<Args>(args)...);
    };
}

}  // namespace vexo::bind
