// Progress text that stays alive while a long step blocks the kernel thread.
//
// A model fit runs on the kernel's own thread and holds it for as long as it takes, so nothing
// the panel does on that thread can update the screen meanwhile. A Ticker rewrites a text
// widget from a helper thread once a second (taking the GIL for the moment it writes; widget
// updates are comm messages, which the kernel sends from any thread), so what runs and how
// long it has run stay current.
//
//   pn::Ticker ticker(label, [=](long seconds) { return "model 2 of 4, " +
//                                                      pn::elapsed_text(seconds); });
//   fit();            // the label changes every second meanwhile
//   ticker.stop();    // (the destructor stops it too) the last text stays
#pragma once
#include "vexo/bind/common.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vexo::panels {

// "7 s", "1 min 05 s": an elapsed time as the progress texts show it.
inline std::string elapsed_text(long seconds) {
    if (seconds < 60) return std::to_string(seconds) + " s";
    const long s = seconds % 60;
    return std::to_string(seconds / 60) + " min " + (s < 10 ? "0" : "") + std::to_string(s) +
           " s";
}

class Ticker {
public:
    using Text = std::function<std::string(long seconds)>;

    // Writes the text for 0 s at once, then every second from a helper thread. Called with the
    // GIL held, as every panel callback is.
    Ticker(py::object widget, Text text, std::chrono::milliseconds period = std::chrono::seconds(1))
        : state_(std::make_unique<State>(std::move(widget), std::move(text), period)) {
        state_->write();
        State* s = state_.get();
        thread_ = std::thread([s] { s->run(); });
    }
    ~Ticker() {
        try {
            stop();
        } catch (...) {
        }
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // Writes the text now (with the GIL held), e.g. after the state it reads changed.
    void refresh() { state_->write(); }

    // Stops the helper thread; the text it wrote last stays. Called with the GIL held.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stopped = true;
        }
        state_->wake.notify_all();
        // The helper may be waiting for the GIL to write once more: let it have it.
        py::gil_scoped_release release;
        thread_.join();
    }

private:
    struct State {
        State(py::object w, Text t, std::chrono::milliseconds p)
            : widget(std::move(w)), text(std::move(t)), period(p),
              start(std::chrono::steady_clock::now()) {}

        // With the GIL held.
        void write() {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            widget.attr("value") = py::str(text(static_cast<long>(seconds)));
        }

        void run() {
            std::unique_lock<std::mutex> lock(mutex);
            while (!wake.wait_for(lock, period, [this] { return stopped.load(); })) {
                lock.unlock();
                {
                    py::gil_scoped_acquire gil;
                    // Stopped while this thread waited for the GIL: the owner's text stands.
                    if (!stopped.load()) {
                        try {
                            write();
                        } catch (py::error_already_set& e) {
                            // A text that cannot be written now is written at the next tick.
                            e.restore();
                            PyErr_Clear();
                        } catch (...) {
                        }
                    }
                }
                lock.lock();
            }
        }

        py::object widget;
        Text text;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point start;
        std::mutex mutex;
        std::condition_variable wake;
        std::atomic<bool> stopped{false};
    };

    // Owned here and outliving the thread (joined before it is destroyed), so the Python
    // objects it holds are released on the owner's thread, with the GIL.
    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace vexo::panels
