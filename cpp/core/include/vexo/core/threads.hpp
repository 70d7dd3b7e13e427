// Work split over the cores this process may run on. Every task writes only its own slots, so
// a result never depends on the number of threads.
#pragma once
#include <cstddef>
#include <functional>

namespace vexo::core {

// Cores available to this process (its CPU affinity where the system reports one), at least 1.
// A process pinned to one core runs every kernel on the calling thread.
int available_cores();

// Threads to use for `work` units of roughly equal cost: one per core, none idle for want of
// at least `grain` units, at least 1.
int thread_count(std::ptrdiff_t work, std::ptrdiff_t grain);

// Runs body(begin, end) over [0, n) cut into `threads` contiguous parts, the first part on the
// calling thread. Returns when every part is done; an exception thrown by a part is rethrown
// here (the first one, by part order) after all parts have finished.
void parallel_for(std::ptrdiff_t n, int threads,
                  const std::function<void(std::ptrdiff_t, std::ptrdiff_t)>& body);

}  // namespace vexo::core
