// Work spread over a few threads.
#pragma once

#include <cstddef>
#include <functional>

namespace velkorin::platform {

/// Calls `work(i)` once for every i in [0, `count`), handing the indexes out `chunk` at a time
/// to up to `max_threads` threads (this one among them, never more than the machine's cores).
/// Returns when every call has returned. Where no further thread can be started, the threads
/// already running do all the work. `work` must be safe to call from several threads at once
/// and must not throw.
void ForEachIndex(size_t count, size_t chunk, size_t max_threads,
                  const std::function<void(size_t)>& work);

}  // namespace velkorin::platform
