// Starts a program as a child process with extra environment variables, its standard
// output and error written to files, and waits for its end with a time limit. Test code only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tc::testing {

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 const std::string& output_path);
    ~ChildProcess();

    int pid() const { return m_pid; }
    // The exit code, or nullopt when a signal ended it or the time ran out.
    std::optional<int> wait(int timeout_ms);
    bool running();
    // Everything the child wrote so far.
    std::string output() const;

private:
    int m_pid = -1;
    bool m_reaped = false;
    std::optional<int> m_exit;
    std::string m_output_path;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace tc::testing
