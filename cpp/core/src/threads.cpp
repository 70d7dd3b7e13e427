/*
 * Sizes and runs parallel loops. thread_count picks a number of threads from the work and the
 * cores the process may use; parallel_for cuts the range into that many contiguous parts, runs the
 * first on the calling thread and returns once all have finished.
 */
#include "vexo/core/threads.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vexo::core {

namespace {

int machine_cores() {
#if defined(__linux__)
    cpu_set_t set;
    // The affinity mask can allow fewer cores than the machine has.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace

// Read on every call: a process whose CPU set changes (a scheduler, a caller pinning it to one
// core) gets as many threads as it may run at that moment.
int available_cores() { return machine_cores(); }

int thread_count(std::ptrdiff_t work, std::ptrdiff_t grain) {
    if (grain < 1) grain = 1;
    // Rounds down, so each thread has at least a full grain: work 200000 with grain 65536 allows 3
    // threads.
    const std::ptrdiff_t by_work = work / grain;
    const std::ptrdiff_t n = std::min<std::ptrdiff_t>(available_cores(), by_work);
    return static_cast<int>(std::max<std::ptrdiff_t>(1, n));
}

void parallel_for(std::ptrdiff_t n, int threads,
                  const std::function<void(std::ptrdiff_t, std::ptrdiff_t)>& body) {
    if (n <= 0) return;
    const std::ptrdiff_t parts = std::max<std::ptrdiff_t>(1, std::min<std::ptrdiff_t>(threads, n));
    if (parts == 1) {
        body(0, n);
        return;
    }
    auto bounds = [&](std::ptrdiff_t p) { return n * p / parts; };
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(parts));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(parts - 1));
    for (std::ptrdiff_t p = 1; p < parts; ++p) {
        pool.emplace_back([&, p] {
            // An exception leaving a std::thread would end the process, so it is stored for the
            // caller.
            try {
                body(bounds(p), bounds(p + 1));
            } catch (...) {
                errors[static_cast<std::size_t>(p)] = std::current_exception();
            }
        });
    }
    try {
        body(bounds(0), bounds(1));
    } catch (...) {
        errors[0] = std::current_exception();
    }
    // Every thread must be joined before rethrowing, as they use body, bounds and errors by
    // reference. If several parts failed, the lowest one's error is thrown.
    for (auto& t : pool) t.join();
    for (auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace vexo::core
