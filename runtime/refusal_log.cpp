/*
 * Rate-limits lines per kind under one mutex. report counts each kind's lines within an interval
 * measured from its first line, and write_summary turns the held-back count into one line when a
 * later interval begins or at flush.
 */
#include "runtime/refusal_log.h"

#include <cstdio>
#include <string>

namespace tc {

RefusalLog::RefusalLog(std::function<void(std::string_view)> write,
                       std::function<Clock::time_point()> now)
    : m_write(std::move(write)), m_now(std::move(now)) {}

void RefusalLog::write_summary(std::string_view kind, Kind& state) {
    // With nothing held back no summary is written.
    if (state.held_back == 0) return;
    const std::string summary = std::to_string(state.held_back) +
                                " more lines like this were left out (" + std::string(kind) +
                                ", in " + std::to_string(kInterval.count()) + " s)\n";
    // Cleared before writing, so a summary is never owed twice.
    state.held_back = 0;
    m_write(summary);
}

void RefusalLog::report(std::string_view kind, std::string_view line) {
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = m_now();
    auto it = m_kinds.find(kind);
    // A kind's first report starts its interval at that moment.
    if (it == m_kinds.end()) it = m_kinds.emplace(std::string(kind), Kind{now}).first;
    Kind& state = it->second;
    // Example: an interval started at t=0 and a report comes at t=12 s. Since 12 ≥ 10, the summary
    // is written first, then the interval restarts at 12 with its count at 0.
    if (now - state.interval_start >= kInterval) {
        write_summary(kind, state);
        state.interval_start = now;
        state.written = 0;
    }
    // With kLinesPerInterval 5, the sixth and later lines of the interval are only counted.
    if (state.written >= kLinesPerInterval) {
        ++state.held_back;
        return;
    }
    ++state.written;
    std::string text(line);
    text += '\n';
    m_write(text);
}

void RefusalLog::flush() {
    // try_to_lock lets an exit that races a writer skip the summaries rather than block.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock) return;
    for (auto& [kind, state] : m_kinds) write_summary(kind, state);
}

RefusalLog& refusal_log() {
    static RefusalLog log(
        [](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        },
        [] { return RefusalLog::Clock::now(); });
    return log;
}

void report_refusal(std::string_view kind, std::string_view line) {
    refusal_log().report(kind, line);
}

}  // namespace tc
