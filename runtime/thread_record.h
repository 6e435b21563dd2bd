// Inside the runtime only: the calling thread's record and the marker frame that bounds
// short backtraces. Not for use outside runtime/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tc::detail {

// Trivial thread-locals that the stack-overflow handler may read from a signal handler.
struct SignalSafeThreadInfo {
    const char* name = nullptr;  // points into the thread's own name record, or null
    std::size_t name_size = 0;
    std::uint64_t runtime_id = 0;
};
SignalSafeThreadInfo& signal_safe_thread_info();

std::uint64_t main_thread_runtime_id();
void mark_current_thread_as_main();

}  // namespace tc::detail

// Kept out of line and never tail-called, so its frame stays on the stack while `body`
// runs; the short backtrace ends there.
extern "C" void tc_begin_short_backtrace(void (*body)(void*), void* context);
