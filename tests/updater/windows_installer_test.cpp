// The Windows installer command lines, and the quoting checked against the Windows
// splitting rules the shell uses.
#include "updater/windows_installer.h"

#include <gtest/gtest.h>

#include "shell/state/env.h"

namespace tc {
namespace {

TEST(WindowsInstaller, CommandLines) {
    using Mode = WindowsUpdateInstallMode;
    static const struct {
        WindowsInstallerKind kind;
        Mode mode;
        std::vector<std::string> args;
        const char* program;
        const char* line;
    } cases[] = {
        {WindowsInstallerKind::Msi,
         Mode::Passive,
         {},
         "C:\\Windows\\System32\\msiexec.exe",
         R"("C:\Windows\System32\msiexec.exe" /i "C:\Users\A B\Temp\TallowCrest_1.2.0.msi" /passive)"},
        {WindowsInstallerKind::Msi,
         Mode::Quiet,
         {"ALLUSERS=1"},
         "C:\\Windows\\System32\\msiexec.exe",
         R"("C:\Windows\System32\msiexec.exe" /i "C:\Users\A B\Temp\TallowCrest_1.2.0.msi" /quiet ALLUSERS=1)"},
        {WindowsInstallerKind::Msi,
         Mode::BasicUi,
         {"TARGETDIR=C:\\Program Files\\"},
         "C:\\Windows\\System32\\msiexec.exe",
         R"("C:\Windows\System32\msiexec.exe" /i "C:\Users\A B\Temp\TallowCrest_1.2.0.msi" /qb+ "TARGETDIR=C:\Program Files\\")"},
        {WindowsInstallerKind::Nsis,
         Mode::Passive,
         {},
         "C:\\Users\\A B\\Temp\\TallowCrest_1.2.0.msi",
         R"("C:\Users\A B\Temp\TallowCrest_1.2.0.msi" /P)"},
        {WindowsInstallerKind::Nsis,
         Mode::Quiet,
         {"/D=C:\\Program Files\\TallowCrest", "/NCRC"},
         "C:\\Users\\A B\\Temp\\TallowCrest_1.2.0.msi",
         R"("C:\Users\A B\Temp\TallowCrest_1.2.0.msi" /S /NCRC /D=C:\Program Files\TallowCrest)"},
        {WindowsInstallerKind::Nsis,
         Mode::BasicUi,
         {"say \"hi\""},
         "C:\\Users\\A B\\Temp\\TallowCrest_1.2.0.msi",
         R"("C:\Users\A B\Temp\TallowCrest_1.2.0.msi" "say \"hi\"")"},
    };
    for (const auto& c : cases) {
        WindowsConfig settings{c.args, c.mode};
        auto command =
            build_windows_install_command(c.kind, "C:\\Users\\A B\\Temp\\TallowCrest_1.2.0.msi",
                                          settings, std::string("C:\\Windows\\"));
        ASSERT_TRUE(command.ok()) << command.error().message;
        EXPECT_EQ(command->program, c.program);
        EXPECT_EQ(command->commandLine, c.line);
    }
    // An MSI install needs the system root to find msiexec, so leaving it out is an error.
    auto no_root =
        build_windows_install_command(WindowsInstallerKind::Msi, "C:\\x.msi", {}, std::nullopt);
    ASSERT_FALSE(no_root.ok());
    EXPECT_EQ(no_root.error().message, "the MSI installer cannot be found: SYSTEMROOT is not set");
}

// Every argument is quoted and added to one line, which the shell's splitter must turn back into
// exactly the originals. The list covers empty text, spaces and tabs, inner quotes, and runs of
// backslashes before a quote or at the end.
TEST(WindowsInstaller, QuotingSurvivesSplitting) {
    static const char* const arguments[] = {
        "plain",
        "",
        "two words",
        "tab\there",
        "quote\"inside",
        "\"",
        "trailing\\",
        "trailing space\\",
        "C:\\path with\\",
        "back\\\\\"quote",
        "\\\\server\\share",
        "many\\\\\\\\",
        "mixed \\\"\\ \"",
    };
    std::u16string line = u"\"C:\\prog.exe\"";
    std::vector<std::u16string> expected = {u"C:\\prog.exe"};
    for (const char* argument : arguments) {
        std::string quoted = quote_windows_argument(argument);
        // Widening byte by byte is correct here only because every argument is ASCII.
        line += u" " + std::u16string(quoted.begin(), quoted.end());
        expected.emplace_back(argument, argument + std::string_view(argument).size());
    }
    EXPECT_EQ(split_windows_command_line(line, u"unused"), expected);
}

}  // namespace
}  // namespace tc
