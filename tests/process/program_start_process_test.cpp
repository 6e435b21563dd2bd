// The real program's start, seen from outside. Until the shell build is part of the
// program, the start ends after the context step with a stop that names the missing stage.
#include <gtest/gtest.h>

#include <regex>

#include "tests/process/child_process.h"

namespace tc::testing {
namespace {

TEST(ProgramStart, ContextIsBuiltThenTheMissingShellStageStops) {
    auto result = run_child({TC_PROGRAM}, {.environment = {{"SHELL_BACKTRACE", std::nullopt}}});
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_TRUE(std::regex_match(
        result.standard_error,
        std::regex("\nthread 'main' \\([0-9]+\\) panicked at app/run.cpp:[0-9]+:[0-9]+:\n"
                   "the shell build stage \\(build_shell_app\\) is not available in this build\n"
                   "note: .*\n")))
        << result.standard_error;
}

}  // namespace
}  // namespace tc::testing
