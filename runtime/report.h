// Inside the runtime only: the stop report and the writes to standard error that every
// report of the runtime makes.
#pragma once

#include <string_view>

#include "runtime/stop.h"

namespace tc::detail {

// Writes everything, retrying short and interrupted writes. Async-signal-safe. Returns 0, or
// the errno of the write that failed (EIO for one that wrote nothing); reports ignore it.
int write_stderr(std::string_view text) noexcept;

struct StopReport {
    const std::string& message;
    const SourcePosition& where;
    bool may_unwind = true;
    bool backtrace_forbidden = false;
};

// Writes the report. On the roads that end the process at once (a stop inside a report, a
// stop that may not unwind) it does not return.
void report_stop(const StopReport& report);

// Test seam: called in the middle of every report once set. Lets a test raise a stop
// while a report is being written.
void set_report_observer(void (*observer)());

}  // namespace tc::detail
