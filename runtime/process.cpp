#include "runtime/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>

#include "runtime/os_error.h"
#include "runtime/refusal_log.h"
#include "runtime/report.h"
#include "runtime/stack_overflow.h"
#include "runtime/stop.h"
#include "runtime/thread.h"
#include "runtime/thread_record.h"

namespace tc {
namespace {

std::atomic<std::uint32_t> g_main_thread_id{0};
std::once_flag g_executable_once;
std::optional<Result<std::string>> g_starting_executable;
std::once_flag g_cleanup_once;

// Start-up initialisers, in this order, before main.
[[gnu::constructor]] void record_process_facts() {
    record_main_thread_id();
    record_starting_executable();
}

// A closed standard stream would let the next opened file take its number, and reports
// would land in that file; the closed stream becomes /dev/null instead.
void keep_standard_streams_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) close(opened);
        }
    }
}

void on_terminate() {
    // A stop that reached a frame which may not unwind (a noexcept function, a destructor
    // during unwinding) ends here: the same end as at a C callback boundary.
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const Stop&) {
            stop_without_unwinding(std::string(kCannotUnwindMessage),
                                   SourcePosition::from(std::source_location::current()));
        } catch (...) {
        }
    }
    detail::write_stderr("fatal runtime error: terminate called, aborting\n");
    std::abort();
}

void call_main_function(void* context) { (*static_cast<const std::function<void()>*>(context))(); }

}  // namespace

void record_main_thread_id() {
    std::uint32_t expected = 0;
    g_main_thread_id.compare_exchange_strong(expected, current_system_thread_id());
}

void record_starting_executable() {
    std::call_once(g_executable_once, [] {
        char resolved[PATH_MAX];
        if (realpath("/proc/self/exe", resolved)) {
            g_starting_executable.emplace(std::string(resolved));
        } else {
            g_starting_executable.emplace(os_error(errno));
        }
    });
}

std::uint32_t main_thread_id() { return g_main_thread_id.load(); }

Result<std::string> executable_path() {
    record_starting_executable();
    return *g_starting_executable;
}

int runtime_start(const std::function<void()>& main_function) {
    keep_standard_streams_open();
    // A reader that went away must not kill the process: writes report EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
    detail::mark_current_thread_as_main();
    detail::install_stack_overflow_reporter();
    detail::prepare_thread_for_overflow_report();
    std::set_terminate(on_terminate);

    int code = 0;
    try {
        tc_begin_short_backtrace(call_main_function,
                                 const_cast<std::function<void()>*>(&main_function));
    } catch (const Stop&) {
        code = kStopExitCode;
    }
    runtime_cleanup();
    return code;
}

void runtime_cleanup() {
    std::call_once(g_cleanup_once, [] {
        refusal_log().flush();
        // Only when nobody else is writing to standard output: waiting could hang the exit.
        if (ftrylockfile(stdout) == 0) {
            std::cout.flush();
            std::fflush(stdout);
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            funlockfile(stdout);
        }
    });
}

void print_to_stderr(std::string_view text, std::source_location where) {
    int error = detail::write_stderr(text);
    if (error != 0 && error != EBADF)
        stop("failed printing to stderr: " + os_error(error).message, where);
}

void exit_process(int code) {
    runtime_cleanup();
    std::_Exit(code);
}

}  // namespace tc
