// The worker pool that runs asynchronous command bodies off the main thread. Made on the
// main thread by the first command that needs it; bodies reach windows only through the
// loop's queue (RuntimeContext::run_on_main_thread), never directly.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace tc {

// The environment variable that sets the number of workers.
inline constexpr const char* kWorkerThreadsVariable = "SHELL_WORKER_THREADS";

// The worker count: a positive number from `variable`, else `processors` (at least 1).
std::size_t worker_count(std::optional<std::string_view> variable, std::size_t processors);

// Queues `task` on the process's pool, starting the pool on first use. A stop inside a
// task ends that task only (its report has been written); the worker goes on.
void spawn_async(std::function<void()> task);

}  // namespace tc
