// Which downloads run code: names and content types as servers and pages send them.
#include "shell/downloads/download_kinds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tc::downloads {
namespace {

// Each name is paired with whether name_runs_code should treat it as code. Letter case is ignored
// and the last extension decides: "invoice.pdf.exe" is code, "invoice.exe.pdf" is not. Trailing
// dots and spaces are stripped before the extension is read, and a name with no dot after its
// first character, such as "exe" or ".bashrc", has no extension.
TEST(DownloadKinds, NamesOfProgramsInstallersScriptsAndLaunchersRunCode) {
    static const struct {
        const char* name;
        bool runs_code;
    } cases[] = {
        {"invoice.exe", true},
        {"setup.msi", true},
        {"run.bat", true},
        {"run.cmd", true},
        {"old.com", true},
        {"screensaver.scr", true},
        {"tool.ps1", true},
        {"macro.vbs", true},
        {"helper.js", true},
        {"app.jar", true},
        {"install.sh", true},
        {"installer.run", true},
        {"firmware.bin", true},
        {"TallowCrest-1.2.3-x86_64.AppImage", true},
        {"launcher.desktop", true},
        {"package.deb", true},
        {"package.rpm", true},
        {"phone.apk", true},
        {"shortcut.lnk", true},
        {"settings.reg", true},
        {"INVOICE.EXE", true},      // letter case
        {"invoice (1).exe", true},  // a free name keeps the extension
        {"invoice.exe.", true},     // trailing dots and spaces are dropped by some systems
        {"invoice.exe . .", true},  //
        {"invoice.pdf.exe", true},  // the last extension counts
        {"export.csv", false},
        {"report.pdf", false},
        {"q4.xlsx", false},
        {"archive.zip", false},
        {"data.json", false},
        {"invoice.exe.pdf", false},
        {"exe", false},  // a name, not an extension
        {".bashrc", false},
        {"download", false},
        {"", false},
    };
    // Streaming the name makes a failure say which case broke, and EXPECT lets the loop go on
    // through the rest.
    for (const auto& c : cases) EXPECT_EQ(name_runs_code(c.name), c.runs_code) << c.name;
}

// The comparison ignores letter case, surrounding spaces and any parameters after a semicolon, so
// " application/java-archive ; q=1" counts; an empty type or a bare ";" leaves no type to match.
TEST(DownloadKinds, ContentTypesOfCodeRunCodeWhateverTheirSpelling) {
    static const struct {
        const char* type;
        bool runs_code;
    } cases[] = {
        {"application/x-msdownload", true},
        {"application/vnd.microsoft.portable-executable", true},
        {"application/x-ms-dos-executable", true},
        {"application/x-msi", true},
        {"application/x-executable", true},
        {"application/x-sharedlib", true},
        {"application/x-shellscript", true},
        {"text/javascript; charset=utf-8", true},
        {"Application/X-MSDownload", true},
        {" application/java-archive ; q=1", true},
        {"application/vnd.debian.binary-package", true},
        {"application/x-rpm", true},
        {"application/vnd.android.package-archive", true},
        {"application/vnd.appimage", true},
        {"application/x-desktop", true},
        {"text/csv", false},
        {"application/pdf", false},
        {"application/json", false},
        {"application/octet-stream", false},  // says nothing: the name and bytes decide
        {"application/zip", false},
        {"text/plain", false},
        {"", false},
        {";", false},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_runs_code(c.type), c.runs_code) << c.type;
}

// Only a plain file nobody may run is read for its content; anything else counts as code.
TEST(DownloadKinds, OnlyPlainFilesThatNobodyMayRunAreReadForTheirContent) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart, and removing first clears a directory left by an
    // earlier run that stopped before its cleanup.
    const fs::path dir =
        fs::temp_directory_path() / ("tc-download-kinds-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Each stream is a temporary, closed and flushed at the end of its statement, so the files are
    // complete before they are read.
    std::ofstream(dir / "export.csv") << "date,amount\n";
    std::ofstream(dir / "empty.csv");
    std::ofstream(dir / "tool") << "#!/bin/sh\n";
    ::chmod((dir / "tool").c_str(), 0755);
    // This file gets the group execute bit alone, so the case shows that any one execute bit, not
    // only the owner's, makes a file count as code.
    std::ofstream(dir / "script") << "#!/bin/sh\n";
    ::chmod((dir / "script").c_str(), 0640 | S_IXGRP);
    // The link points at a plain, non-executable file, so only the refusal to follow links keeps
    // it from being read.
    fs::create_symlink(dir / "export.csv", dir / "link.csv");
    // A directory with a .csv name checks that the kind of entry is judged, not its name.
    fs::create_directories(dir / "folder.csv");
    static const struct {
        const char* name;
        std::optional<std::string> head;
    } cases[] = {
        {"export.csv", "date,"},  // at most the size asked for
        {"empty.csv", ""},
        {"tool", std::nullopt},      // an execute bit, anyone's
        {"script", std::nullopt},    //
        {"link.csv", std::nullopt},  // a link is not followed
        {"folder.csv", std::nullopt},
        {"missing.csv", std::nullopt},
    };
    for (const auto& c : cases) {
        // Five bytes are asked for: "date,amount\n" gives "date,", and the empty file gives an
        // empty head rather than no head.
        const auto head = inert_file_head((dir / c.name).string(), 5);
        // ASSERT returns from the test on a mismatch, so c.head is dereferenced below only when
        // both sides hold a value.
        ASSERT_EQ(head.has_value(), c.head.has_value()) << c.name;
        if (head) {
            EXPECT_EQ(std::string(head->begin(), head->end()), *c.head) << c.name;
        }
    }
    // After a fatal failure this line is skipped, and the directory stays until the removal at the
    // start of the next run.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tc::downloads
