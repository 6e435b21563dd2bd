// The Windows install step as pure command-line construction: which program to start and
// the command line that hands it the downloaded installer, the install mode and the
// settings' installer arguments. Built and tested on every platform; run only on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "updater/config.h"

namespace tc {

enum class WindowsInstallerKind { Msi, Nsis };

struct WindowsInstallCommand {
    std::string program;      // the executable to start
    std::string commandLine;  // the whole command line, the program's own name first
};

// Quotes one argument so that the Windows command-line splitting gives it back unchanged.
std::string quote_windows_argument(std::string_view argument);

// MSI: "%SYSTEMROOT%\System32\msiexec.exe /i <package> <mode> <installer args>", the mode
// being "/qb+" (basicUi), "/quiet" or "/passive". NSIS: the package itself with "/S"
// (quiet) or "/P" (passive; basicUi adds nothing) and the installer arguments; an NSIS
// "/D=<folder>" argument must come last and unquoted, so it is moved there as written.
// `system_root` is the "SYSTEMROOT" variable; MSI needs it.
Result<WindowsInstallCommand> build_windows_install_command(
    WindowsInstallerKind kind, std::string_view package_path, const WindowsConfig& settings,
    const std::optional<std::string>& system_root);

}  // namespace tc
