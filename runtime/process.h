// The process entry's runtime: facts recorded before main, the main thread's preparation
// and catch frame, and the ways the process ends. Called by app/main.cpp and, for
// main_thread_id/executable_path/exit_process, by the shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/source_location.h"
#include "support/result.h"

namespace tc {

// Both run as start-up initialisers before main; calling them again changes nothing.
void record_main_thread_id();
void record_starting_executable();

// The system id of the process's first thread.
std::uint32_t main_thread_id();
// The running executable's canonical path, or the error met while resolving it.
Result<std::string> executable_path();

// Prepares the main thread (runtime id, stack-overflow reporter; reports call it "main",
// but its system name is left alone, since renaming the main thread on Linux renames the
// process in `ps` and `top`), calls
// `main_function` in the main thread's catch frame, runs runtime_cleanup and returns the
// exit code: 0 after a return, 101 after an escaped stop.
int runtime_start(const std::function<void()>& main_function);

// Flushes standard output and leaves it unbuffered; runs its body once per process.
void runtime_cleanup();

// runtime_cleanup, then the process ends with `code` at once.
[[noreturn]] void exit_process(int code);

inline constexpr int kStopExitCode = 101;

// Writes `text` to standard error. A process without one loses the text silently; any
// other write failure stops with "failed printing to stderr: {}".
void print_to_stderr(std::string_view text,
                     std::source_location where = std::source_location::current());

}  // namespace tc
