// The process's command-line arguments as the shell keeps them (`Env`), and the
// Windows command-line splitting rules for the Windows layer. Filled once at start-up
// from the operating system; the bytes are kept exactly as the system gave them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tc {

struct Env {
    // Program name first. Each argument holds the system's bytes unchanged (no
    // encoding is assumed or repaired).
    std::vector<std::string> args;
};

// Reads the command line once from /proc/self/cmdline. When the system gives nothing,
// the list is one argument: the executable's path (empty when even that fails).
Env collect_environment();

// Splits a raw /proc/<pid>/cmdline block (arguments each ended by a NUL byte).
std::vector<std::string> split_proc_cmdline(std::string_view block);

// Splits a Windows command line (UTF-16, as GetCommandLineW gives it) into arguments.
// An empty line gives one argument, `module_path`. Code units are kept as they are, so
// unpaired surrogates survive.
std::vector<std::u16string> split_windows_command_line(std::u16string_view line,
                                                       std::u16string_view module_path);

}  // namespace tc
