/*
 * Runs queued tasks on a fixed pool of named worker threads that is made on first use. spawn_async
 * pushes onto a deque guarded by one mutex and wakes one worker; each worker takes the front task
 * and runs it outside the lock, so tasks start in queue order. The pool is never destroyed.
 */
#include "shell/bridge/async_pool.h"

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "runtime/stop.h"
#include "runtime/thread.h"

namespace tc {

std::size_t worker_count(std::optional<std::string_view> variable, std::size_t processors) {
    if (variable) {
        std::size_t n = 0;
        auto [end, ec] = std::from_chars(variable->data(), variable->data() + variable->size(), n);
        // Only a whole positive decimal is accepted: "4" gives 4, while "0", "4x" and "" fall back
        // to the processor count.
        if (ec == std::errc() && end == variable->data() + variable->size() && n > 0) return n;
    }
    // hardware_concurrency may report 0, so the count never drops below 1.
    return processors > 0 ? processors : 1;
}

namespace {

class Pool {
public:
    explicit Pool(std::size_t workers) {
        for (std::size_t i = 0; i < workers; ++i) {
            ThreadOptions options;
            options.name = "shell-async-worker-" + std::to_string(i);
            // The workers live as long as the process; their threads are detached.
            auto started = spawn_native_thread(std::move(options), [this] { work(); });
            if (!started.ok())
                stop("unable to start an asynchronous worker: " + started.error().message);
            m_threads.push_back(std::move(started).value());
        }
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard guard(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        // The notify comes after the lock is released, so the woken worker can take the lock at
        // once.
        m_wake.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock guard(m_mutex);
                // The predicate covers spurious wakeups and tasks already taken by another worker.
                m_wake.wait(guard, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            try {
                task();
            } catch (const Stop&) {
                // Reported when it was raised; the task's resolver answers the page.
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<NativeThread> m_threads;
};

Pool& pool() {
    // Never destroyed: workers may still be inside a task while the process ends.
    static Pool* instance = [] {
        const char* value = std::getenv(kWorkerThreadsVariable);
        std::optional<std::string_view> text;
        if (value) text = value;
        return new Pool(worker_count(text, std::thread::hardware_concurrency()));
    }();
    return *instance;
}

}  // namespace

void spawn_async(std::function<void()> task) { pool().push(std::move(task)); }

}  // namespace tc
