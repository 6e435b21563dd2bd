// Starts a real program as a child process for the tests that judge it from outside: exit
// codes, signals and what it writes. Either kept running (GUI tests poke at it meanwhile)
// or run to completion. Test code only; the child is trusted test input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tc::testing {

// Variables to set (a value) or remove (nullopt) on top of this process's environment.
using ChildEnvironment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ChildOptions {
    ChildEnvironment environment = {};
    // Standard error goes where standard output goes, in write order.
    bool merge_output = false;
    // The child starts with standard error closed.
    bool close_stderr = false;
    // The child leads a process group of its own (its id is the child's), so that the child
    // and everything it starts can be signalled at once, as a session's end or a crash does.
    bool own_process_group = false;
};

class ChildProcess {
public:
    // Starts arguments[0] (a path) with the arguments; what the child writes is kept in memory.
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const ChildOptions& options = {});
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return m_pid; }
    // The exit code; nullopt when a signal ended the child or `timeout_ms` ran out first.
    // A negative `timeout_ms` waits as long as it takes.
    std::optional<int> wait(int timeout_ms);
    bool running();
    // The signal that ended the child; 0 while running or after a normal exit.
    int signal() const { return m_signal; }
    // Everything written so far to standard output (and standard error when merged).
    std::string output() const;
    // Everything written so far to standard error, when not merged nor closed.
    std::string error_output() const;

private:
    int m_pid = -1;
    int m_output = -1;
    int m_error = -1;
    bool m_reaped = false;
    std::optional<int> m_exit;
    int m_signal = 0;
};

struct ChildResult {
    std::optional<int> exit_code;  // absent when a signal ended the child
    int signal = 0;
    int pid = 0;
    std::string standard_output;
    std::string standard_error;
};

// Runs the program to its end.
ChildResult run_child(const std::vector<std::string>& arguments, const ChildOptions& options = {});

// Number of non-overlapping occurrences of `needle` in `text`.
std::size_t count_of(const std::string& text, const std::string& needle);

}  // namespace tc::testing
