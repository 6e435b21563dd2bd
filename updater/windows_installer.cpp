/*
 * Turns an installer kind, a package path and the Windows settings into the program to start and
 * its full command line, without starting anything. Arguments are quoted for the standard Windows
 * command-line splitting, and the program name by a simpler rule. The install mode maps to an
 * msiexec or NSIS switch.
 */
#include "updater/windows_installer.h"

#include <fmt/format.h>

#include <vector>

namespace tc {

// A non-empty argument with no space, tab, newline, vertical tab or quote is returned as is; an
// empty one becomes a pair of quotes.
std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote itself escaped.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes before the closing quote are doubled too.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

namespace {

// The program name follows simpler rules: quotes toggle, backslashes are plain; a Windows
// path cannot hold a quote.
Result<std::string> quote_program(std::string_view path) {
    // An empty path or one holding a quote is refused; any other path is wrapped in quotes
    // unchanged.
    if (path.empty() || path.find('"') != std::string_view::npos)
        return make_error(fmt::format("invalid installer path {}", debug_quote(path)));
    return fmt::format("\"{}\"", path);
}

std::string_view msi_mode(WindowsUpdateInstallMode mode) {
    switch (mode) {
    case WindowsUpdateInstallMode::BasicUi:
        return "/qb+";
    case WindowsUpdateInstallMode::Quiet:
        return "/quiet";
    case WindowsUpdateInstallMode::Passive:
        return "/passive";
    }
    // Reached only for a value outside the three enumerators, which falls back to passive.
    return "/passive";
}

std::string_view nsis_mode(WindowsUpdateInstallMode mode) {
    switch (mode) {
    case WindowsUpdateInstallMode::BasicUi:
        return "";
    case WindowsUpdateInstallMode::Quiet:
        return "/S";
    case WindowsUpdateInstallMode::Passive:
        return "/P";
    }
    return "";
}

}  // namespace

Result<WindowsInstallCommand> build_windows_install_command(
    WindowsInstallerKind kind, std::string_view package_path, const WindowsConfig& settings,
    const std::optional<std::string>& system_root) {
    WindowsInstallCommand command;
    if (kind == WindowsInstallerKind::Msi) {
        if (!system_root || system_root->empty())
            return make_error("the MSI installer cannot be found: SYSTEMROOT is not set");
        std::string root = *system_root;
        while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
        command.program = root + "\\System32\\msiexec.exe";
        TC_ASSIGN_OR_RETURN(command.commandLine, quote_program(command.program));
        // Checked after the program part, so a missing SYSTEMROOT is reported before an empty
        // package path.
        if (package_path.empty()) return make_error("invalid installer path \"\"");
        command.commandLine += " /i " + quote_windows_argument(package_path);
        command.commandLine += fmt::format(" {}", msi_mode(settings.installMode));
        for (const std::string& arg : settings.installerArgs)
            command.commandLine += " " + quote_windows_argument(arg);
        return command;
    }

    command.program = std::string(package_path);
    TC_ASSIGN_OR_RETURN(command.commandLine, quote_program(package_path));
    if (std::string_view mode = nsis_mode(settings.installMode); !mode.empty())
        command.commandLine += fmt::format(" {}", mode);
    std::optional<std::string> folder;
    for (const std::string& arg : settings.installerArgs) {
        // NSIS reads "/D=" raw to the end of the line, spaces included.
        if (arg.starts_with("/D=")) {
            // Only the last /D= argument is kept, and it is appended unquoted after every other
            // argument, e.g. "setup.exe" /S /x /D=C:\Program Files\App.
            folder = arg;
            continue;
        }
        command.commandLine += " " + quote_windows_argument(arg);
    }
    if (folder) command.commandLine += " " + *folder;
    return command;
}

}  // namespace tc
