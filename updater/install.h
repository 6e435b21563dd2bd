// Installs a verified update package on this platform: the package is the new executable
// (or a ZIP holding just that file); it is written beside the file it replaces, synced,
// made executable and renamed over it, then the new program is started. The caller ends
// the process afterwards (exit code 0). Blocking: run on a worker thread.
#pragma once

#include "support/result.h"
#include "updater/download.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tc {

struct InstallOptions {
    // The file to replace. Empty: the AppImage that "APPIMAGE" names, else the running
    // executable.
    std::string targetPath;
    // Handed to the new program after its own path (the stored command-line arguments
    // without the program name).
    std::vector<std::string> arguments;
};

struct InstallOutcome {
    std::string installedPath;
    pid_t pid = 0;  // the started program
};

// The file an install replaces when InstallOptions::targetPath is empty.
Result<std::string> default_install_target();

// Nothing changes unless the new file is complete and in place; a location that cannot be
// written gives an error that points the user to their package manager.
Result<InstallOutcome> install_update(const DownloadedPackage& package, const InstallOptions& options);

}  // namespace tc
