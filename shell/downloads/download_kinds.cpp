/*
 * Decides whether a downloaded file would run code by looking up its last extension, or its
 * content type, lower-cased, in one of two sorted tables with a binary search. The static asserts
 * keep both tables sorted at compile time, which the search depends on. inert_file_head reads the
 * start of a saved file only when it is a regular file with no execute bit, so a caller can judge
 * it by content; every failure yields none, which the header counts as code. The functions share
 * no state.
 */
#include "shell/downloads/download_kinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "support/ascii.h"

namespace tc::downloads {

namespace {

// The extensions of files that run or install code when opened on some desktop: programs and
// libraries, installers and packages, scripts of the interpreters desktops run, shortcuts and
// launchers that start programs. Lower case, in byte order (searched by halving).
constexpr auto kCodeExtensions = std::to_array<std::string_view>({
    "action",
    "apk",
    "apks",
    "app",
    "appimage",
    "appinstaller",
    "applescript",
    "application",
    "appref-ms",
    "appx",
    "appxbundle",
    "bash",
    "bat",
    "bin",
    "chm",
    "class",
    "cmd",
    "com",
    "command",
    "cpl",
    "csh",
    "deb",
    "desktop",
    "diagcab",
    "dll",
    "dmg",
    "drv",
    "elf",
    "exe",
    "fish",
    "flatpak",
    "flatpakref",
    "flatpakrepo",
    "gadget",
    "hlp",
    "hta",
    "inf",
    "ins",
    "isp",
    "jar",
    "jnlp",
    "js",
    "jse",
    "kdelnk",
    "ksh",
    "library-ms",
    "lnk",
    "mpkg",
    "msc",
    "msh",
    "msh1",
    "msh1xml",
    "msh2",
    "msh2xml",
    "mshxml",
    "msi",
    "msix",
    "msixbundle",
    "msp",
    "mst",
    "msu",
    "ocx",
    "pif",
    "pkg",
    "pl",
    "pm",
    "ps1",
    "ps1xml",
    "ps2",
    "ps2xml",
    "psc1",
    "psc2",
    "psd1",
    "psm1",
    "py",
    "pyc",
    "pyo",
    "pyw",
    "pyz",
    "pyzw",
    "rb",
    "reg",
    "rpm",
    "run",
    "scf",
    "scpt",
    "scr",
    "sct",
    "settingcontent-ms",
    "sh",
    "shb",
    "shs",
    "snap",
    "sys",
    "tcsh",
    "tool",
    "udeb",
    "url",
    "vb",
    "vbe",
    "vbs",
    "website",
    "workflow",
    "ws",
    "wsc",
    "wsf",
    "wsh",
    "xapk",
    "xbap",
    "xll",
    "zsh",
});

// Content types of the same kinds, as servers and MIME databases name them. Lower case, in
// byte order.
constexpr auto kCodeTypes = std::to_array<std::string_view>({
    "application/ecmascript",
    "application/hta",
    "application/java-archive",
    "application/java-vm",
    "application/javascript",
    "application/vnd.android.package-archive",
    "application/vnd.appimage",
    "application/vnd.apple.installer+xml",
    "application/vnd.debian.binary-package",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.microsoft.portable-executable",
    "application/vnd.ms-htmlhelp",
    "application/vnd.snap",
    "application/x-appimage",
    "application/x-apple-diskimage",
    "application/x-bat",
    "application/x-chm",
    "application/x-csh",
    "application/x-deb",
    "application/x-debian-package",
    "application/x-desktop",
    "application/x-dosexec",
    "application/x-elf",
    "application/x-executable",
    "application/x-gnome-app-info",
    "application/x-iso9660-appimage",
    "application/x-jar",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-javascript",
    "application/x-mach-binary",
    "application/x-ms-application",
    "application/x-ms-dos-executable",
    "application/x-ms-installer",
    "application/x-ms-ne-executable",
    "application/x-ms-shortcut",
    "application/x-ms-xbap",
    "application/x-msdos-program",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-perl",
    "application/x-pie-executable",
    "application/x-powershell",
    "application/x-python",
    "application/x-python-code",
    "application/x-redhat-package-manager",
    "application/x-rpm",
    "application/x-ruby",
    "application/x-sh",
    "application/x-sharedlib",
    "application/x-shellscript",
    "application/x-vbscript",
    "text/ecmascript",
    "text/javascript",
    "text/jscript",
    "text/vbscript",
    "text/x-msdos-batch",
    "text/x-perl",
    "text/x-python",
    "text/x-python3",
    "text/x-ruby",
    "text/x-sh",
    "text/x-shellscript",
});

// binary_search on an unsorted table can miss entries without any error, so a row added out of
// byte order fails the build here instead.
static_assert(std::is_sorted(kCodeExtensions.begin(), kCodeExtensions.end()));
static_assert(std::is_sorted(kCodeTypes.begin(), kCodeTypes.end()));

// The key must already be lower case, because both tables are; the callers lower-case it before
// they call.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, const std::string& key) {
    return std::binary_search(table.begin(), table.end(), std::string_view(key));
}

}  // namespace

// Trailing dots and spaces go first: "setup.exe. " becomes "setup.exe" and is caught, while
// "archive." becomes "archive" and, having no dot, answers false.
bool name_runs_code(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    // The last dot wins, so "report.pdf.exe" is judged by "exe"; a hidden name such as ".sh" has
    // its dot at 0 and is judged by "sh".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    // Lower-casing lets ".AppImage" match the table's "appimage".
    return listed(kCodeExtensions, ascii_lowercase(name.substr(dot + 1)));
}

bool content_type_runs_code(std::string_view type) {
    // When there is no ';', find gives npos and the whole type is kept; "Application/X-MSDownload;
    // charset=binary" becomes "Application/X-MSDownload", is trimmed and lower-cased, and matches.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    // A type left empty by trimming is not in the table, so it answers false.
    return listed(kCodeTypes, ascii_lowercase(type));
}

std::optional<std::vector<unsigned char>> inert_file_head(const std::string& path,
                                                          std::size_t size) {
    // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link, and
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // fstat on the open descriptor checks the very file that is read, not whatever the path names
    // afterwards.
    struct stat info {};
    // The buffer is sized before reading; a size of 0 reads nothing and yields an empty head.
    std::vector<unsigned char> head(size);
    // A single read, which may return fewer bytes than asked; if fstat fails, got is -1 and
    // nothing is read.
    const ssize_t got = ::fstat(fd, &info) == 0 ? ::read(fd, head.data(), head.size()) : -1;
    ::close(fd);
    // 0111 covers the owner, group and other execute bits, so a file any of them may run yields
    // none, as do read errors and anything that is not a regular file.
    if (got < 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) != 0) return std::nullopt;
    // Trims to the bytes actually read: asking for 512 bytes of a 100-byte file gives 100, and an
    // empty file gives an empty vector, which is still a value rather than none.
    head.resize(static_cast<std::size_t>(got));
    return head;
}

}  // namespace tc::downloads
