/*
 * Checks spawn_thread: join yields a variant holding the body's value at index 0 or the Stop that
 * ended it at index 1. The report name stays whole while the system name is cut, and the stack has
 * the size asked for.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>

#include "tests/common/thread_info.h"

namespace tc {
namespace {

TEST(Thread, NamedThreadKeepsItsFullNameAndGivesTheSystemFifteenBytes) {
    auto handle = spawn_thread<std::pair<std::string, std::string>>(
        {.name = "generated shell context creation", .stack_size = 8 * 1024 * 1024},
        [] { return std::pair(thread_name_for_report(), testing::current_system_thread_name()); });
    ASSERT_TRUE(handle.ok());
    auto outcome = std::move(handle).value().join();
    ASSERT_EQ(outcome.index(), 0u);
    EXPECT_EQ(std::get<0>(outcome).first, "generated shell context creation");
    // "generated shell" is the first fifteen bytes of the full name.
    EXPECT_EQ(std::get<0>(outcome).second, "generated shell");
}

TEST(Thread, StopInTheBodyBecomesTheThreadsOutcome) {
    auto handle = spawn_thread<int>({}, []() -> int { stop("in the body"); });
    ASSERT_TRUE(handle.ok());
    auto outcome = std::move(handle).value().join();
    ASSERT_EQ(outcome.index(), 1u);
    EXPECT_EQ(std::get<1>(outcome).message(), "in the body");
}

TEST(Thread, StackSizeIsTheOneAskedFor) {
    auto handle = spawn_thread<std::size_t>({.stack_size = 8 * 1024 * 1024},
                                            [] { return testing::current_thread_stack_size(); });
    ASSERT_TRUE(handle.ok());
    auto outcome = std::move(handle).value().join();
    // The measured size may exceed the request slightly, so it is checked to fall between 8 and 9
    // MiB.
    EXPECT_GE(std::get<0>(outcome), 8u * 1024 * 1024);
    EXPECT_LT(std::get<0>(outcome), 9u * 1024 * 1024);
}

}  // namespace
}  // namespace tc
