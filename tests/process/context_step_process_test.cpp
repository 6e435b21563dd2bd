// The start routine's context step in a real process: the thread's name and stack, and the
// roads by which a failed context thread ends the process.
#include <gtest/gtest.h>

#include <regex>

#include "tests/common/child_process.h"

namespace tc::testing {
namespace {

const std::string kProbe = TC_CONTEXT_PROBE;

ChildResult probe(const std::string& mode, ChildOptions options = {}) {
    // SHELL_BACKTRACE is removed so the report ends with the fixed hint line whatever the caller's
    // environment holds; options is a copy, so the addition stays local.
    options.environment.emplace_back("SHELL_BACKTRACE", std::nullopt);
    return run_child({kProbe, mode}, options);
}

TEST(ContextStep, ThreadIsNamedAndHasAnEightMebibyteStackWhateverShellMinStackSays) {
    for (std::optional<std::string> min_stack :
         {std::optional<std::string>(), std::optional<std::string>("65536"),
          std::optional<std::string>("33554432")}) {
        // SHELL_MIN_STACK is left unset, set small and set large, and the stack stays 8388608
        // bytes (8 MiB) each time.
        auto result = probe("value", {.environment = {{"SHELL_MIN_STACK", min_stack}}});
        EXPECT_EQ(result.exit_code, 0);
        // The system-side name is cut to "generated shell", the first fifteen bytes of the
        // thread's name, and is followed by the measured stack size.
        EXPECT_EQ(result.standard_output, "generated shell 8388608\n");
    }
}

TEST(ContextStep, StopInTheThreadGivesItsReportThenOneLineAndExit101) {
    auto result = probe("stop");
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_EQ(result.standard_output, "") << "nothing after the step runs";
    // The thread's own report comes first, under its full name, and then the start routine adds
    // one line saying the context panicked.
    EXPECT_TRUE(std::regex_match(
        result.standard_error,
        std::regex(
            "\nthread 'generated shell context creation' \\([0-9]+\\) panicked at "
            "tests/process/context_probe.cpp:[0-9]+:[0-9]+:\n"
            "the context could not be built\n"
            "note: run with `SHELL_BACKTRACE=1` environment variable to display a backtrace\n"
            "the generated Shell `Context` panicked during creation\n")))
        << result.standard_error;

    // With standard error closed no report can be written, yet the exit code must still be 101.
    auto without_stderr = probe("stop", {.close_stderr = true});
    EXPECT_EQ(without_stderr.exit_code, 101);
}

TEST(ContextStep, RefusedThreadStopsAtTheProgramsPosition) {
    auto result = probe("refused");
    EXPECT_EQ(result.exit_code, 101);
    // The ^ makes the report start the output; its position is the fixed src\lib:15:14 rather than
    // the probe's file, as stop_at keeps a given position in stop_test.
    EXPECT_TRUE(
        std::regex_search(result.standard_error,
                          std::regex("^\nthread 'main' \\([0-9]+\\) panicked at src\\\\lib:15:14:\n"
                                     "unable to create thread with 8MiB stack: Os\\(11, EAGAIN, "
                                     "\"Resource temporarily unavailable\"\\)\n")))
        << result.standard_error;
}

}  // namespace
}  // namespace tc::testing
