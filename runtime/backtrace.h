// Inside the runtime only: captures and formats the calling thread's backtrace for reports.
#pragma once

#include <string>

namespace tc::detail {

enum class BacktraceStyle { kOff, kShort, kFull };

// From SHELL_BACKTRACE, read once per process: unset or "0" off, "full" full, else short.
BacktraceStyle backtrace_setting();

// "stack backtrace:" and one line per frame. The short form leaves out the runtime's own
// frames above the caller and everything below the marker frame.
std::string format_backtrace(BacktraceStyle style);

}  // namespace tc::detail
