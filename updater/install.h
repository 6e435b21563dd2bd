// Installs a verified update package on this platform: the package is the new executable
// (or a ZIP holding just that file); it is written beside the file it replaces, synced,
// made executable and renamed over it, then the new program is started. The caller ends
// the process afterwards (exit code 0). Blocking: run on a worker thread. Only a file this
// machine can run is put in place, so an update can never leave a program that no longer
// starts.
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

// The AppImage this program runs from: the file "APPIMAGE" names, trusted only when the
// running executable lies inside the AppImage's mount ("APPDIR") and the file is a regular
// file (a program started from another AppImage inherits both variables).
std::optional<std::string> running_appimage();

// The file an install replaces when InstallOptions::targetPath is empty: the running
// AppImage, else the running executable.
Result<std::string> default_install_target();

// Accepts the first bytes of a program this machine can run: an ELF executable or shared
// object of this machine's architecture, class and byte order, or a script starting "#!".
Status check_runnable_here(std::span<const std::uint8_t> head);

// Nothing changes unless the new file is complete, runnable here and in place; a location
// that cannot be written gives an error that points the user to their package manager.
// Leftovers of earlier, killed installs beside the target are removed first. A package
// that cannot run here is refused and closed (its file removed): it can never install.
Result<InstallOutcome> install_update(DownloadedPackage& package, const InstallOptions& options);

}  // namespace tc
