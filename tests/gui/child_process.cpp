/*
 * Forks a child that adds the given variables to its environment, sends both standard output and
 * error to one freshly truncated file, and execs the program, whose path is the first argument.
 * The parent reaps the child by polling waitpid. The destructor kills and reaps any child that
 * wait has not yet seen end, so no child outlives the object. output() rereads the whole file on
 * each call.
 */
#include "tests/gui/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tc::testing {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const std::string& output_path)
    : m_output_path(output_path) {
    m_pid = fork();
    if (m_pid == 0) {
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the atexit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::optional<int> ChildProcess::wait(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!m_reaped) {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            // Only a normal exit sets m_exit, so a child ended by a signal is reaped but wait
            // still returns nullopt.
            if (WIFEXITED(status)) m_exit = WEXITSTATUS(status);
            break;
        }
        // With a zero timeout the deadline has already passed, so running() gets exactly one
        // non-blocking check.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return m_exit;
}

bool ChildProcess::running() {
    if (m_reaped) return false;
    wait(0);
    return !m_reaped;
}

std::string ChildProcess::output() const { return read_file(m_output_path); }

}  // namespace tc::testing
