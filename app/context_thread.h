// The context step of the start routine: the Context is built on a thread of its own with
// an 8 MiB stack, and the main thread waits for it. Called by run() only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "runtime/process.h"
#include "runtime/stop.h"
#include "runtime/thread.h"

namespace tc {

inline constexpr const char* kContextThreadName = "generated shell context creation";
inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;
inline constexpr const char* kContextPanicLine =
    "the generated Shell `Context` panicked during creation\n";

// The program's fixed source position for the stops of the context step.
SourcePosition context_step_position();

// Runs `body` on the context thread and returns its value. The stack size is given, so the
// default of new threads (SHELL_MIN_STACK) plays no part. A stop in `body` has been
// reported by that thread; here one line follows and the process ends with 101 at once,
// releasing nothing of the caller.
template <class T>
T build_on_context_thread(std::function<T()> body) {
    auto spawned = spawn_thread<T>(
        {.name = std::string(kContextThreadName), .stack_size = kContextThreadStackSize},
        std::move(body));
    if (!spawned.ok()) {
        stop_at("unable to create thread with 8MiB stack: " + spawned.error().debug(),
                context_step_position());
    }
    ThreadOutcome<T> outcome = std::move(spawned).value().join();
    if (outcome.index() == 1) {
        print_to_stderr(kContextPanicLine);
        exit_process(kStopExitCode);
    }
    return std::get<0>(std::move(outcome));
}

}  // namespace tc
