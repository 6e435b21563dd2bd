// The runtime's roads out of a process, seen from outside: exit status and standard error
// of a real program built on the runtime.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/common/child_process.h"

namespace tc::testing {
namespace {

const std::string kProbe = TC_RUNTIME_PROBE;
const std::string kHint =
    "note: run with `SHELL_BACKTRACE=1` environment variable to display a backtrace\n";
const std::string kShortNote =
    "note: Some details are omitted, run with `SHELL_BACKTRACE=full` for a verbose backtrace.\n";

// Puts the probe's path first as argv[0] and removes SHELL_BACKTRACE unless the caller sets it, so
// every expected report starts from the same setting.
ChildResult probe(std::vector<std::string> arguments, ChildOptions options = {}) {
    arguments.insert(arguments.begin(), kProbe);
    // Reports must not depend on the caller's environment.
    bool sets_backtrace = false;
    for (const auto& [name, value] : options.environment)
        sets_backtrace |= name == "SHELL_BACKTRACE";
    if (!sets_backtrace) options.environment.emplace_back("SHELL_BACKTRACE", std::nullopt);
    return run_child(arguments, options);
}

TEST(RuntimeProcess, StopOnTheMainThreadWritesOneReportAndExits101) {
    auto result = probe({"stop"});
    EXPECT_EQ(result.exit_code, 101);
    std::smatch match;
    // The hint is escaped for the regex by putting a backslash before each (, ) and `; the
    // captured group is the reporting thread's system id.
    ASSERT_TRUE(
        std::regex_match(result.standard_error, match,
                         std::regex("\nthread 'main' \\(([0-9]+)\\) panicked at "
                                    "tests/process/runtime_probe.cpp:[0-9]+:[0-9]+:\n"
                                    "probe stop\n" +
                                    std::regex_replace(kHint, std::regex("[()`]"), "\\$&"))))
        << result.standard_error;
    EXPECT_EQ(std::stoi(match[1]), result.pid);  // the main thread's system id is the process id

    auto without_stderr = probe({"stop"}, {.close_stderr = true});
    EXPECT_EQ(without_stderr.exit_code, 101);
}

TEST(RuntimeProcess, OrderlyEndsKeepTheirCodes) {
    EXPECT_EQ(probe({"return"}).exit_code, 0);
    EXPECT_EQ(probe({"exit", "3"}).exit_code, 3);
    auto path = probe({"executable-path"});
    // canonical resolves links and relative parts, so the runtime must report the fully resolved
    // path.
    EXPECT_EQ(path.standard_output, std::filesystem::canonical(kProbe).string() + "\n");
}

TEST(RuntimeProcess, UnresolvableExecutablePathIsKeptAsTheError) {
    // Started from an anonymous memory file, the executable has no path to resolve.
    int memory_file = memfd_create("probe", 0);
    ASSERT_GE(memory_file, 0);
    std::ifstream program(kProbe, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
    ASSERT_EQ(write(memory_file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    auto result = run_child({"/proc/self/fd/" + std::to_string(memory_file), "executable-path"});
    close(memory_file);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output, "Os(2, ENOENT, \"No such file or directory\")\n");
}

TEST(RuntimeProcess, BacktraceSettingChoosesTheBacktracePart) {
    // Each row gives a SHELL_BACKTRACE value and the parts the reports must hold: unset and "0"
    // give only the hint, "full" gives the verbose form, and any other value, the empty string
    // included, gives the short form.
    static const struct {
        std::optional<std::string> value;
        bool hint;
        bool short_form;
        bool full_form;
    } cases[] = {
        {std::nullopt, true, false, false}, {"0", true, false, false},
        {"1", false, true, false},          {"", false, true, false},
        {"yes", false, true, false},        {"full", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? "SHELL_BACKTRACE=\"" + *c.value + "\"" : "SHELL_BACKTRACE unset");
        // Two reports in one process: a stop on an unnamed thread, then one on main.
        auto result =
            probe({"stop-after-thread-stop"}, {.environment = {{"SHELL_BACKTRACE", c.value}}});
        const auto& text = result.standard_error;
        EXPECT_EQ(result.exit_code, 101);
        // The unnamed thread's report must come before main's.
        auto first = text.find("\nthread '<unnamed>' (");
        auto second = text.find("\nthread 'main' (");
        ASSERT_NE(first, std::string::npos) << text;
        ASSERT_NE(second, std::string::npos) << text;
        ASSERT_LT(first, second);
        // With two reports the hint still appears only once, and it must be in the first report.
        EXPECT_EQ(count_of(text, kHint), c.hint ? 1u : 0u);
        if (c.hint) {
            EXPECT_LT(text.find(kHint), second) << "the hint belongs to the first report";
        }
        // In the short form both reports carry the note, which makes 2; a backtrace header appears
        // in both reports whenever the hint does not.
        EXPECT_EQ(count_of(text, kShortNote), c.short_form ? 2u : 0u);
        EXPECT_EQ(count_of(text, "stack backtrace:\n"), c.hint ? 0u : 2u);
        if (c.short_form) {
            EXPECT_NE(text.find("run_mode"), std::string::npos) << "caller frames shown" << text;
            // Short backtraces are cut at the marker frame and leave out the runtime's stop
            // frames, but keep the caller's run_mode.
            EXPECT_EQ(text.find("tc_begin_short_backtrace"), std::string::npos)
                << "marker bounds it";
            EXPECT_EQ(text.find("tc::stop("), std::string::npos) << "runtime frames left out";
        }
        if (c.full_form) {
            // The full form shows everything, from the marker and the stop frames down to
            // __libc_start_main.
            EXPECT_NE(text.find("tc_begin_short_backtrace"), std::string::npos) << text;
            EXPECT_NE(text.find("tc::stop("), std::string::npos);
            EXPECT_NE(text.find("__libc_start_main"), std::string::npos);
        }
    }
}

TEST(RuntimeProcess, StopWhileWritingAReportAborts) {
    auto result = probe({"stop-in-report"});
    // The inner stop kills the process with SIGABRT and no exit code; only the outer report has a
    // thread header, and the inner one is a bare "panicked at" line.
    EXPECT_FALSE(result.exit_code.has_value());
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_TRUE(std::regex_search(
        result.standard_error,
        std::regex("\npanicked at tests/process/runtime_probe.cpp:[0-9]+:[0-9]+:\ninner\n"
                   "thread panicked while processing panic. aborting.\n$")))
        << result.standard_error;
    EXPECT_EQ(count_of(result.standard_error, "\nthread 'main'"), 1u);
}

TEST(RuntimeProcess, StopThatCannotUnwindAborts) {
    for (std::string mode : {"stop-without-unwinding", "stop-in-noexcept"}) {
        SCOPED_TRACE(mode);
        auto result = probe({mode});
        EXPECT_FALSE(result.exit_code.has_value());
        EXPECT_EQ(result.signal, SIGABRT);
        const auto& text = result.standard_error;
        // Two main-thread headers appear: the stop's own report and a second one for the panic
        // that cannot unwind.
        EXPECT_EQ(count_of(text, "\nthread 'main' ("), 2u) << text;
        auto second = text.find("panic in a function that cannot unwind\n");
        ASSERT_NE(second, std::string::npos) << text;
        // 39 is the length of "panic in a function that cannot unwind\n" (38 characters plus the
        // newline), so the remaining text must be exactly the final abort line.
        EXPECT_EQ(text.substr(second + 39), "thread caused non-unwinding panic. aborting.\n");
    }
}

TEST(RuntimeProcess, StackOverflowIsReportedWithTheThreadsName) {
    static const struct {
        std::vector<std::string> arguments;
        std::string name;
    } cases[] = {
        {{"overflow"}, "main"},
        {{"overflow-thread", "a worker whose name is long"}, "a worker whose name is long"},
        {{"overflow-thread"}, "<unknown>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = probe(c.arguments);
        EXPECT_FALSE(result.exit_code.has_value());
        EXPECT_EQ(result.signal, SIGSEGV);
        // < and > are escaped for the regex; a thread with no name shows as <unknown> here, unlike
        // the <unnamed> of stop reports.
        EXPECT_TRUE(std::regex_match(
            result.standard_error,
            std::regex("\nthread '" + std::regex_replace(c.name, std::regex("[<>]"), "\\$&") +
                       "' \\([0-9]+\\) has overflowed its stack\n")))
            << result.standard_error;
    }
}

TEST(RuntimeProcess, FailedAllocationWritesItsLineAndAborts) {
    // The allocation must fail and the process must abort after exactly one line that gives the
    // requested size.
    auto result = probe({"allocate", "1152921504606846976"});
    EXPECT_FALSE(result.exit_code.has_value());
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(result.standard_error, "memory allocation of 1152921504606846976 bytes failed\n");
}

}  // namespace
}  // namespace tc::testing
