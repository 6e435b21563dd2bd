// A small program built on the runtime, for the process tests: each mode takes one road
// out of the process.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/process.h"
#include "runtime/report.h"
#include "runtime/stop.h"
#include "runtime/thread.h"

// Outside any namespace and exported, so that backtraces can name them.
volatile int g_depth_limit = 1 << 30;  // never reached; hides the recursion's end from the compiler

// Each call pins a 512-byte volatile frame and adds to the result after the recursive call, so the
// recursion cannot become a loop and the stack grows until it overflows.
[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_depth_limit) return 0;
    return recurse(depth + 1) + frame[0];
}

// Kept out of line so that the stop has a frame of its own in backtraces.
[[gnu::noinline]] void probe_stop_here() { tc::stop("probe stop"); }

// Modes are checked one after another with no else; a mode either returns normally or ends the
// process, and an unknown mode falls through to a normal return.
void run_mode(std::string_view mode, const char* argument) {
    if (mode == "return") return;
    if (mode == "stop") probe_stop_here();
    if (mode == "stop-after-thread-stop") {
        // The thread's stop becomes its outcome at join, so the process goes on to a second stop
        // on main, and the test sees two reports.
        auto thread = tc::unwrap(tc::spawn_thread<int>({}, []() -> int { tc::stop("first"); }));
        std::move(thread).join();
        tc::stop("second");
    }
    if (mode == "stop-in-report") {
        // The observer clears itself before stopping again, so only one stop happens while the
        // outer report is being written.
        tc::detail::set_report_observer([] {
            tc::detail::set_report_observer(nullptr);
            tc::stop("inner");
        });
        tc::stop("outer");
    }
    if (mode == "stop-without-unwinding") {
        tc::call_without_unwinding([] { tc::stop("inside a callback"); });
    }
    if (mode == "stop-in-noexcept") {
        []() noexcept { tc::stop("inside noexcept"); }();
    }
    if (mode == "exit") tc::exit_process(std::atoi(argument));
    if (mode == "overflow") recurse(0);
    if (mode == "overflow-thread") {
        tc::ThreadOptions options;
        if (argument) options.name = argument;
        auto thread =
            tc::unwrap(tc::spawn_thread<int>(std::move(options), [] { return recurse(0); }));
        std::move(thread).join();
    }
    if (mode == "allocate") {
        // The size comes from the argument; one too large for the system sends the process down
        // the runtime's failed-allocation path.
        auto* memory = new char[std::strtoull(argument, nullptr, 10)];
        std::printf("%p\n", static_cast<void*>(memory));
    }
    if (mode == "executable-path") {
        auto path = tc::executable_path();
        // Prints either the path or the error's debug form, which the memory-file test expects as
        // Os(2, ENOENT, ...).
        std::printf("%s\n", path.ok() ? path->c_str() : path.error().debug().c_str());
    }
}

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    const char* argument = argc > 2 ? argv[2] : nullptr;
    // The tests see exit status 0 after a normal return from the mode and 101 after a stop.
    return tc::runtime_start([&] { run_mode(mode, argument); });
}
