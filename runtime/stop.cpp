/*
 * Writes stop reports and raises stops. stop and stop_at write the report first and then throw
 * Stop, so the text reaches standard error even if nothing catches it. report_stop writes the
 * header and an optional backtrace under a process-wide mutex, so that reports from different
 * threads do not interleave. A thread-local flag catches a stop raised while that same thread is
 * still writing a report, and aborts at once. stop_without_unwinding reports without a backtrace
 * and then aborts.
 */
#include "runtime/stop.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "runtime/backtrace.h"
#include "runtime/report.h"
#include "runtime/thread.h"

namespace tc {

SourcePosition SourcePosition::from(const std::source_location& where) {
    return SourcePosition{where.file_name(), where.line(), where.column()};
}

std::string error_value_message(const Error& error) {
    return std::string(kErrorValueMessage) + ": " + error.debug();
}

namespace detail {

int write_stderr(std::string_view text) noexcept {
    while (!text.empty()) {
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // A write that returns 0 is reported as EIO, because retrying it could loop forever.
        if (written <= 0) return written < 0 ? errno : EIO;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

namespace {

std::mutex& report_lock() {
    static std::mutex lock;
    return lock;
}

// The backtrace hint is printed at most once per process.
std::atomic<bool> g_hint_pending{true};
std::atomic<void (*)()> g_report_observer{nullptr};
thread_local bool t_in_report = false;

std::string position_text(const SourcePosition& where) {
    return where.file + ":" + std::to_string(where.line) + ":" + std::to_string(where.column);
}

}  // namespace

void set_report_observer(void (*observer)()) { g_report_observer.store(observer); }

void report_stop(const StopReport& report) {
    // The nested path skips report_lock, which this thread already holds; locking it again would
    // deadlock.
    if (t_in_report) {
        write_stderr("panicked at " + position_text(report.where) + ":\n" + report.message +
                     "\nthread panicked while processing panic. aborting.\n");
        std::abort();
    }
    t_in_report = true;
    {
        std::lock_guard hold(report_lock());
        write_stderr("\nthread '" + thread_name_for_report() + "' (" +
                     std::to_string(current_system_thread_id()) + ") panicked at " +
                     position_text(report.where) + ":\n" + report.message + "\n");
        // The observer runs while the lock is held, so a stop it raises takes the nested path
        // above.
        if (auto observer = g_report_observer.load()) observer();

        if (!report.backtrace_forbidden) {
            // A stop raised while an earlier one unwinds this thread shows everything.
            BacktraceStyle style =
                std::uncaught_exceptions() > 0 ? BacktraceStyle::kFull : backtrace_setting();
            switch (style) {
            case BacktraceStyle::kOff:
                if (g_hint_pending.exchange(false)) {
                    write_stderr(
                        "note: run with `SHELL_BACKTRACE=1` environment variable to display a "
                        "backtrace\n");
                }
                break;
            case BacktraceStyle::kShort:
                write_stderr(format_backtrace(style) +
                             "note: Some details are omitted, run with `SHELL_BACKTRACE=full` for "
                             "a verbose backtrace.\n");
                break;
            case BacktraceStyle::kFull:
                write_stderr(format_backtrace(style));
                break;
            }
        }
    }
    // Cleared only after the lock is released, so a later stop on this thread is reported
    // normally.
    t_in_report = false;
    if (!report.may_unwind) {
        write_stderr("thread caused non-unwinding panic. aborting.\n");
        std::abort();
    }
}

}  // namespace detail

void stop_at(std::string message, SourcePosition where) {
    detail::report_stop({message, where});
    throw Stop(std::move(message), std::move(where));
}

void stop(std::string message, std::source_location where) {
    stop_at(std::move(message), SourcePosition::from(where));
}

void stop_without_unwinding(std::string message, SourcePosition where) {
    // No backtrace is written, and may_unwind false makes report_stop itself abort after the
    // report.
    detail::report_stop({message, where, /*may_unwind=*/false, /*backtrace_forbidden=*/true});
    std::abort();
}

}  // namespace tc
