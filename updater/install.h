// Installs a verified update package on this platform: the package is the new executable
// (or a ZIP holding just that file); it is written beside the file it replaces, synced and
// made executable; the old file is moved aside, the new one takes its name and is started.
// Only once it has started does the old file go; if it cannot start, the old one is put back.
// The caller ends the process afterwards (exit code 0). Blocking: run on a worker thread. So
// an update can never leave a program that no longer starts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/result.h"
#include "updater/download.h"

namespace tc {

struct InstallOptions {
    // The file to replace. Empty: default_install_target().
    std::string targetPath;
    // Handed to the new program after its own path (the stored command-line arguments
    // without the program name).
    std::vector<std::string> arguments;
};

struct InstallOutcome {
    std::string installedPath;
    pid_t pid = 0;  // the started program
};

// The AppImage this program runs from: the file "APPIMAGE" names, trusted only when "APPDIR"
// is a mount point of the system's mount table (not the root) and the one the running
// executable lies on, and the file is a regular file (a program started from another AppImage
// inherits both variables).
std::optional<std::string> running_appimage();

// The file an install replaces when InstallOptions::targetPath is empty: the running
// AppImage, else the running executable.
Result<std::string> default_install_target();

// Accepts the first bytes of a program this machine can run: an ELF executable or shared
// object of this machine's architecture, class and byte order, or a script starting "#!".
Status check_runnable_here(std::span<const std::uint8_t> head);

// Nothing changes unless the new file is complete, runnable here, in place and started; a
// location that cannot be written gives an error that points the user to their package
// manager. A new program that cannot start (exec fails, or it ends at once with the dynamic
// loader's code 127 or a crash) is removed and the old one put back. Leftovers of earlier,
// killed installs beside the target are removed first. A package that cannot run or start
// here is refused and closed (its file removed): it can never install.
Result<InstallOutcome> install_update(DownloadedPackage& package, const InstallOptions& options);

}  // namespace tc
