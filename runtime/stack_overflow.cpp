/*
 * Reports a stack overflow by name and thread id, then lets the fault end the process as usual.
 * install_stack_overflow_reporter sets one SIGSEGV/SIGBUS handler for the process. Each thread
 * must call prepare_thread_for_overflow_report to record its own guard range in thread-locals and
 * to get an alternate stack for that handler. release_thread_overflow_report undoes both. on_fault
 * writes a report only for faults whose address lies in the calling thread's recorded range.
 */
#include "runtime/stack_overflow.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "runtime/report.h"
#include "runtime/thread_record.h"

namespace tc::detail {
namespace {

// Room for the handler; well above the 20,480 bytes the report needs.
constexpr std::size_t kAltStackSize = 64 * 1024;
// The kernel keeps a gap below a growing main-thread stack; faults there are overflows too.
constexpr std::uintptr_t kMainStackGap = 1024 * 1024;

// Bounds of [low, high) in which a fault counts as an overflow; a high of 0 means none has been
// recorded.
thread_local std::uintptr_t t_guard_low = 0;
thread_local std::uintptr_t t_guard_high = 0;
thread_local void* t_alt_stack = nullptr;

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void reset_to_default(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void on_fault(int signal, siginfo_t* info, void*) {
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // A thread that never recorded a range gets no report, only the default action.
    if (t_guard_high != 0 && address >= t_guard_low && address < t_guard_high) {
        const auto& thread = signal_safe_thread_info();
        // A runtime id of 0 is never taken as the main thread.
        bool main = thread.runtime_id != 0 && thread.runtime_id == main_thread_runtime_id();
        std::string_view name = thread.name ? std::string_view(thread.name, thread.name_size)
                                : main      ? "main"
                                            : "<unknown>";
        char id[24];
        // Formats the kernel thread id without allocating, which keeps the handler signal-safe.
        char* id_end = std::to_chars(id, id + sizeof id, syscall(SYS_gettid)).ptr;
        write_stderr("\nthread '");
        write_stderr(name);
        write_stderr("' (");
        write_stderr({id, id_end});
        write_stderr(") has overflowed its stack\n");
    }
    // Returning re-runs the faulting access with the default action: the process ends as
    // for any unhandled fault, with nothing of ours in between.
    reset_to_default(signal);
}

}  // namespace

void install_stack_overflow_reporter() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        // SA_ONSTACK is needed because the overflowed stack has no room left for the handler.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, nullptr);
        sigaction(SIGBUS, &action, nullptr);
    });
}

void prepare_thread_for_overflow_report() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* stack_low = nullptr;
        std::size_t stack_size = 0;
        std::size_t guard_size = 0;
        pthread_attr_getstack(&attributes, &stack_low, &stack_size);
        pthread_attr_getguardsize(&attributes, &guard_size);
        pthread_attr_destroy(&attributes);
        auto low = reinterpret_cast<std::uintptr_t>(stack_low);
        bool main = signal_safe_thread_info().runtime_id == main_thread_runtime_id();
        // Example: a 4096-byte guard and 4096-byte pages give 4096 bytes below the stack's low
        // end. For the main thread this is raised to kMainStackGap.
        std::uintptr_t below = std::max<std::uintptr_t>(guard_size, page_size());
        if (main) below = std::max(below, kMainStackGap);
        // Clamped at 0 so that subtracting cannot wrap around.
        t_guard_low = low > below ? low - below : 0;
        // The lowest page of the stack itself also counts as overflow.
        t_guard_high = low + page_size();
    }
    // The alternate stack is made once per thread; a later call only re-reads the guard range.
    if (t_alt_stack) return;
    void* memory =
        mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t alt{};
    alt.ss_sp = memory;
    alt.ss_size = kAltStackSize;
    // On failure the mapping is freed and the thread has no alternate stack.
    if (sigaltstack(&alt, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return;
    }
    t_alt_stack = memory;
}

void release_thread_overflow_report() {
    if (!t_alt_stack) return;
    stack_t alt{};
    alt.ss_flags = SS_DISABLE;
    // Disabled before unmapping, so the handler never runs on freed memory.
    sigaltstack(&alt, nullptr);
    munmap(t_alt_stack, kAltStackSize);
    t_alt_stack = nullptr;
    t_guard_low = t_guard_high = 0;
}

}  // namespace tc::detail
