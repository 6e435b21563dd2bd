/*
 * Runs a program as a forked child with its standard output and standard error on two pipes,
 * applying the environment changes in the child just before execv. The parent reads both pipes
 * with poll until each reaches end of file, so a child that fills one pipe cannot stall while the
 * parent waits on the other. Only after both pipes close does it reap the child and split its
 * status into an exit code or a terminating signal. count_of is a plain substring counter that the
 * tests run on the collected text.
 */
#include "tests/process/child_process.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace tc::testing {

ChildResult run_child(const std::vector<std::string>& arguments, const ChildOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        if (options.close_stderr) {
            close(STDERR_FILENO);
        } else {
            dup2(err_pipe[1], STDERR_FILENO);
        }
        // The child closes every original pipe end after dup2, so the parent sees end of file once
        // the child's standard streams close.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        for (const auto& [name, value] : options.environment) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        std::vector<char*> argv;
        // argv[0] is also the path handed to execv, which does not search PATH, so arguments must
        // start with the executable's path.
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the forked copy's static destructors and
        // stdio flushes.
        _exit(127);
    }
    // If the parent kept its own write ends open, its reads would never see end of file and the
    // loop would never finish.
    close(out_pipe[1]);
    close(err_pipe[1]);

    ChildResult result;
    result.pid = child;
    std::array<pollfd, 2> watched{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::string* sinks[2] = {&result.standard_output, &result.standard_error};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            char buffer[4096];
            ssize_t got = read(watched[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                // A zero read (end of file) or an error retires that pipe, and fd -1 makes both
                // poll and this loop skip it from then on.
                close(watched[i].fd);
                watched[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace tc::testing
