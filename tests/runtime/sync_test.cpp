/*
 * Checks when Mutex becomes poisoned. A guard released while a Stop unwinds poisons the lock, and
 * after that lock returns poisoned_lock_error and lock_or_stop stops with the given message. A
 * guard taken and released inside a destructor during unwinding leaves the lock clean.
 */
#include "runtime/sync.h"

#include <gtest/gtest.h>

#include <vector>

namespace tc {
namespace {

TEST(Mutex, GuardReleasedByAStopPoisonsTheLock) {
    Mutex<std::vector<int>> table;
    (*unwrap(table.lock())).push_back(1);
    EXPECT_FALSE(table.is_poisoned());
    try {
        auto guard = unwrap(table.lock());
        guard->push_back(2);
        stop("while holding");
    } catch (const Stop&) {
    }
    EXPECT_TRUE(table.is_poisoned());
    auto again = table.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), poisoned_lock_error());
    try {
        table.lock_or_stop("poisoned window manager");
        FAIL() << "no stop";
    } catch (const Stop& stopped) {
        EXPECT_EQ(stopped.message(), "poisoned window manager");
    }
}

TEST(Mutex, GuardTakenDuringUnwindingAndReleasedNormallyDoesNotPoison) {
    Mutex<int> counter;
    struct Cleanup {
        Mutex<int>* counter;
        // Runs while "outer" unwinds, but its guard is taken and released within the destructor,
        // so that release counts as normal.
        ~Cleanup() { ++*unwrap(counter->lock()); }
    };
    try {
        Cleanup cleanup{&counter};
        stop("outer");
    } catch (const Stop&) {
    }
    EXPECT_FALSE(counter.is_poisoned());
    EXPECT_EQ(*unwrap(counter.lock()), 1);
}

}  // namespace
}  // namespace tc
