// Starts a program as a child process and collects its exit status and output, for the
// tests that check exit codes and standard-error texts of real executables.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tc::testing {

struct ChildOptions {
    // Variables to set (a value) or remove (nullopt) on top of this process's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment = {};
    bool close_stderr = false;
};

struct ChildResult {
    std::optional<int> exit_code;  // absent when a signal ended the child
    int signal = 0;
    int pid = 0;
    std::string standard_output;
    std::string standard_error;
};

ChildResult run_child(const std::vector<std::string>& arguments, const ChildOptions& options = {});

// Number of non-overlapping occurrences of `needle` in `text`.
std::size_t count_of(const std::string& text, const std::string& needle);

}  // namespace tc::testing
