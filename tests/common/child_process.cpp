/*
 * Starts a test program with fork and execve and sends its standard output, and standard error
 * unless it is merged or closed, into anonymous memory files. The parent reads these files
 * whenever it likes. The argument vector, the environment and the capture files are all built
 * before the fork, so the child only rewires descriptors and execs. wait, running and the
 * destructor share the reaped flag, so the child is waited on exactly once. Exit code and signal
 * are recorded when the child is reaped.
 */
#include "tests/common/child_process.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

// The parent's current environment, which child_environment copies before applying the requested
// changes.
extern char** environ;

namespace tc::testing {

namespace {

// The output lives in an anonymous memory file: nothing to clean up, no pipe to drain
// while the child runs, readable at any time.
int capture_file(const char* name) {
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
    return fd;
}

// Reads by size and absolute offset with pread, so the result does not depend on the file position
// the child's writes have moved. A file that fails fstat reads as empty, and a short read keeps
// what arrived.
std::string read_capture(int fd) {
    if (fd < 0) return {};
    struct stat facts {};
    if (fstat(fd, &facts) != 0) return {};
    std::string text(static_cast<std::size_t>(facts.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t got = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return text;
}

// The map sorts the entries by name. emplace keeps the first of any duplicate names found in
// environ, and the requested changes are applied in order, so a later change overrides an earlier
// one.
std::vector<std::string> child_environment(const ChildEnvironment& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into the strings themselves, so `texts` must outlive the returned list and
// must not grow. The trailing null is the terminator execve needs.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options) {
    if (arguments.empty()) throw std::invalid_argument("no program to start");
    // Everything is prepared before fork: other threads of the test may hold locks.
    std::vector<std::string> argument_texts = arguments;
    std::vector<std::string> environment_texts = child_environment(options.environment);
    std::vector<char*> argv = pointers(argument_texts);
    std::vector<char*> envp = pointers(environment_texts);
    m_output = capture_file("child stdout");
    // With output merged or stderr closed there is no separate file, and m_error stays -1, which
    // read_capture turns into an empty string.
    if (!options.merge_output && !options.close_stderr) m_error = capture_file("child stderr");

    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (m_pid == 0) {
        if (options.own_process_group) setpgid(0, 0);
        // dup2 clears close-on-exec on the new descriptor, so standard output survives execve
        // while the MFD_CLOEXEC originals are closed.
        dup2(m_output, STDOUT_FILENO);
        if (options.close_stderr) {
            close(STDERR_FILENO);
        } else {
            dup2(options.merge_output ? m_output : m_error, STDERR_FILENO);
        }
        // execve does not search PATH, so arguments[0] must be a path. If the exec fails, the
        // child exits with status 127.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        // Reaping after SIGKILL keeps the child from lingering as a zombie. The call is retried
        // only when a signal interrupted it.
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_output >= 0) close(m_output);
    if (m_error >= 0) close(m_error);
}

std::optional<int> ChildProcess::wait(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!m_reaped) {
        int status = 0;
        // A negative timeout blocks inside waitpid. Otherwise each pass polls with WNOHANG and
        // sleeps 20 ms until the deadline, so a timeout of 0 polls exactly once.
        pid_t done = waitpid(m_pid, &status, timeout_ms < 0 ? 0 : WNOHANG);
        if (done < 0 && errno == EINTR) continue;
        if (done == m_pid) {
            m_reaped = true;
            if (WIFEXITED(status)) m_exit = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) m_signal = WTERMSIG(status);
            break;
        }
        if (done < 0) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Stays nullopt when the child was killed by a signal, because only WIFEXITED sets m_exit.
    return m_exit;
}

bool ChildProcess::running() {
    if (m_reaped) return false;
    // wait(0) polls once and updates m_reaped if the child has ended.
    wait(0);
    return !m_reaped;
}

std::string ChildProcess::output() const { return read_capture(m_output); }

std::string ChildProcess::error_output() const { return read_capture(m_error); }

ChildResult run_child(const std::vector<std::string>& arguments, const ChildOptions& options) {
    ChildProcess child(arguments, options);
    ChildResult result;
    result.pid = child.pid();
    // Waits without a limit, so a child that never ends blocks the test.
    result.exit_code = child.wait(-1);
    result.signal = child.signal();
    result.standard_output = child.output();
    result.standard_error = child.error_output();
    return result;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // The next search starts past the whole match, so for example "aa" in "aaaa" counts 2, not 3.
    for (auto at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace tc::testing
