// Threads of the program: the per-thread record (runtime id, name) that stop reports and
// the stack-overflow line read, and spawn_thread, whose start routine is the thread's
// catch frame. Callers: app/ (context thread), shell/ (auxiliary threads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "runtime/stop.h"
#include "support/result.h"

namespace tc {

// Runtime ids come from one process-wide counter, drawn the first time a thread needs one.
std::uint64_t current_thread_runtime_id();
// The system's id of the calling thread (gettid).
std::uint32_t current_system_thread_id();
// Keeps the full name in our record and gives the system its first 15 bytes.
void set_current_thread_name(std::string name);
// The name a stop report uses: own name, else "main" on the main thread, else "<unnamed>".
std::string thread_name_for_report();

inline constexpr std::size_t kDefaultThreadStackSize = 2 * 1024 * 1024;

struct ThreadOptions {
    std::optional<std::string> name = std::nullopt;
    // Absent: SHELL_MIN_STACK if it holds a number, else kDefaultThreadStackSize.
    std::optional<std::size_t> stack_size = std::nullopt;
};

// A started thread of the system, before the typed layer.
class NativeThread {
public:
    explicit NativeThread(unsigned long handle) : m_handle(handle) {}
    NativeThread(NativeThread&& other) noexcept : m_handle(std::exchange(other.m_handle, 0)) {}
    NativeThread& operator=(NativeThread&&) = delete;
    ~NativeThread();
    // Waits without a time limit; the handle is released either way.
    Status join();

private:
    unsigned long m_handle;
};

// Starts `body` on a new thread. The body runs in the thread's catch frame: a stop that
// escapes it has been reported already and ends only this thread.
Result<NativeThread> spawn_native_thread(ThreadOptions options, std::function<void()> body);

template <class T>
using ThreadOutcome = std::variant<T, Stop>;

template <class T>
class JoinHandle {
public:
    JoinHandle(NativeThread thread, std::shared_ptr<std::optional<ThreadOutcome<T>>> slot)
        : m_thread(std::move(thread)), m_slot(std::move(slot)) {}

    // Waits for the thread and takes its outcome: the body's value, or the stop that ended it.
    ThreadOutcome<T> join(std::source_location where = std::source_location::current()) && {
        auto joined = m_thread.join();
        if (!joined.ok()) stop("failed to join on thread: " + joined.error().message, where);
        // The body drops its share before the thread ends; a share still held means the
        // thread ended before its body finished.
        if (m_slot.use_count() != 1) stop("threads should not terminate unexpectedly", where);
        auto outcome = expect_present(std::exchange(*m_slot, std::nullopt), where);
        m_slot.reset();
        return outcome;
    }

private:
    NativeThread m_thread;
    std::shared_ptr<std::optional<ThreadOutcome<T>>> m_slot;
};

template <class T>
Result<JoinHandle<T>> spawn_thread(ThreadOptions options, std::function<T()> body) {
    auto slot = std::make_shared<std::optional<ThreadOutcome<T>>>();
    auto started =
        spawn_native_thread(std::move(options), [slot, body = std::move(body)]() mutable {
            try {
                slot->emplace(std::in_place_index<0>, body());
            } catch (Stop& stopped) {
                slot->emplace(std::in_place_index<1>, std::move(stopped));
            }
        });
    if (!started.ok()) return started.take_error();
    return JoinHandle<T>(std::move(started).value(), std::move(slot));
}

}  // namespace tc
