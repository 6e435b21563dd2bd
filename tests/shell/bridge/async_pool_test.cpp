#include "shell/bridge/async_pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "runtime/stop.h"

namespace tc {
namespace {

TEST(AsyncPool, WorkerCount) {
    static const struct {
        std::optional<std::string_view> variable;
        std::size_t processors;
        std::size_t expected;
    } cases[] = {
        {std::nullopt, 8, 8}, {"3", 8, 3}, {"0", 8, 8},          {"-2", 8, 8},
        {"4x", 8, 8},         {"", 8, 8},  {std::nullopt, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(worker_count(c.variable, c.processors), c.expected)
            << (c.variable ? *c.variable : "(unset)");
    }
}

// Bodies run off the calling thread, and a stop inside one ends that body only: with one
// worker, the bodies after it still run.
TEST(AsyncPool, RunsBodiesOnWorkersAndSurvivesAStop) {
    setenv(kWorkerThreadsVariable, "1", 1);  // read when the pool starts, at the first body
    std::mutex mutex;
    std::condition_variable done;
    std::set<std::thread::id> threads;
    int finished = 0;
    spawn_async([] { stop("a command body stopped"); });
    for (int i = 0; i < 8; ++i) {
        spawn_async([&] {
            std::lock_guard guard(mutex);
            threads.insert(std::this_thread::get_id());
            ++finished;
            done.notify_all();
        });
    }
    std::unique_lock guard(mutex);
    ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return finished == 8; }));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

}  // namespace
}  // namespace tc
