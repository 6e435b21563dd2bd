// Lines on standard error that outside content can cause (refused page calls, downloads,
// dialogs, print requests). A hostile page or frame can repeat such a refusal as fast as it
// likes, so each kind of line is rate limited: the first few of an interval go out as they
// are, the rest are counted and summed up in one line.
// Callers: the command bridge and the GTK layer, on any thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tc {

class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kLinesPerInterval = 5;
    static constexpr std::chrono::seconds kInterval{10};

    // `write` takes whole lines, each ending in a newline; `now` reads the clock.
    RefusalLog(std::function<void(std::string_view)> write, std::function<Clock::time_point()> now);

    // Writes `line` (a newline is added) unless `kLinesPerInterval` lines of `kind` went out
    // in the current interval; a held-back line is counted. The first line of `kind` in a
    // later interval is preceded by one summary of what was held back before it, so a flood
    // that goes on writes one summary per interval.
    void report(std::string_view kind, std::string_view line);

    // Writes the summaries still owed; called as the process ends, so it gives up rather
    // than wait when another thread is writing a line at that moment.
    void flush();

private:
    struct Kind {
        Clock::time_point interval_start;
        std::size_t written = 0;
        std::size_t held_back = 0;
    };

    void write_summary(std::string_view kind, Kind& state);

    std::function<void(std::string_view)> m_write;
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;  // leaf lock: nothing else is taken or called under it but the writer
    std::map<std::string, Kind, std::less<>> m_kinds;
};

// The process's log of refusals, on standard error.
RefusalLog& refusal_log();

// `refusal_log().report(kind, line)`.
void report_refusal(std::string_view kind, std::string_view line);

}  // namespace tc
