/*
 * Saves downloaded files under displayable names without overwriting anything. PartFile::create
 * reserves a hidden, locked ".name.<random>.part" file; the bytes sit in its companion
 * "<part>.data" (plus one more companion with a writer suffix). publish moves the data file to the
 * first free name among "name", "name (1)" up to "name (9999)" and removes the companions, while
 * discard, also run by the destructor, removes all of them. safe_file_name cleans the suggested
 * name beforehand, and sweep_stale_parts hands part names to sweep_leftovers and deletes the
 * companions of each part it reports.
 */
#include "shell/downloads/download_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include "runtime/leftovers.h"
#include "runtime/os_error.h"
#include "support/utf8.h"

namespace tc::downloads {

namespace {

// publish tries the bare name and then numbers 1 to 9999, 10000 candidates in all.
constexpr unsigned kMaxNumber = 9999;
constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kDataSuffix = ".data";
// is_part_name checks names against this length and alphabet, so the two must stay in step with
// random_part.
constexpr std::size_t kRandomLength = 10;
constexpr std::string_view kRandomDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string trim_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Code points that hide or reorder what a name shows ("txt.exe" drawn as "exe.txt").
bool is_formatting(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Cuts `text` to at most `limit` bytes without splitting a character.
std::string cut(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string random_part() {
    std::random_device source;
    std::string out;
    for (std::size_t i = 0; i < kRandomLength; ++i)
        out += kRandomDigits[source() % kRandomDigits.size()];
    return out;
}

// ".name.<random>.part", as PartFile::create makes them.
bool is_part_name(std::string_view file) {
    // tail is 1 + 10 + 5 = 16 bytes (".<random>.part"); with the leading dot and at least one name
    // byte the shortest match has 18, e.g. ".a.0123456789.part".
    const std::size_t tail = 1 + kRandomLength + kPartSuffix.size();
    if (file.size() < 2 + tail || file[0] != '.' || !file.ends_with(kPartSuffix)) return false;
    const std::string_view random = file.substr(file.size() - tail);
    if (random[0] != '.') return false;
    return random.substr(1, kRandomLength).find_first_not_of(kRandomDigits) ==
           std::string_view::npos;
}

bool exists(const std::string& path) {
    struct stat info;
    // Any lstat failure other than ENOENT counts as taken, so a path that cannot be inspected is
    // never treated as free.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

enum class Taking { Link, RenameNoReplace, ReserveThenRename };

// Puts `part` at `target` unless something is there; EEXIST when it is taken.
int take_name(const std::string& part, const std::string& target, Taking& how) {
    if (how == Taking::Link) {
        // link fails with EEXIST on a taken name instead of replacing it; after success the data
        // has both names and the old one is dropped.
        if (::link(part.c_str(), target.c_str()) == 0) {
            ::unlink(part.c_str());
            return 0;
        }
        // These errors mean the file system cannot hard-link; any other error, EEXIST included,
        // goes back to the caller. Because `how` is a reference, the fallback sticks for the later
        // candidates.
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK &&
            errno != ENOSYS) {
            return errno;
        }
        how = Taking::RenameNoReplace;  // a file system without hard links
    }
    if (how == Taking::RenameNoReplace) {
        // RENAME_NOREPLACE fails with EEXIST instead of replacing; the errors tested next mean the
        // kernel or file system lacks the flag.
        if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
            return errno;
        }
        how = Taking::ReserveThenRename;
    }
    // Last resort: the name is taken by creating it exclusively, and then only that empty file
    // of ours is replaced.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // O_EXCL fails with EEXIST on a taken name and O_NOFOLLOW refuses a symbolic link there.
    if (fd < 0) return errno;
    ::close(fd);
    // On failure the empty file just created is removed so the name becomes free again.
    if (::rename(part.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        return error;
    }
    return 0;
}

}  // namespace

std::string download_folder(const std::optional<std::string>& configured, const std::string& home) {
    const std::string home_folder = trim_trailing_slashes(home);
    // An empty configured folder, or one naming the home folder, falls back: configured "/home/u/"
    // with home "/home/u" gives "/home/u/Downloads".
    if (configured && !configured->empty() && trim_trailing_slashes(*configured) != home_folder) {
        return trim_trailing_slashes(*configured);
    }
    return home_folder + "/Downloads";
}

std::string safe_file_name(std::string_view suggested) {
    // The last non-empty path component, whichever separator the sender used.
    std::size_t end = suggested.size();
    while (end > 0 && (suggested[end - 1] == '/' || suggested[end - 1] == '\\')) --end;
    // For "a/b//": end is 3, the separator found is at 1, so the component is "b". When only
    // separators remain, the component is empty and the name becomes "download".
    std::size_t begin = suggested.find_last_of("/\\", end == 0 ? 0 : end - 1);
    begin = begin == std::string_view::npos || begin >= end ? 0 : begin + 1;
    const std::string_view last = suggested.substr(begin, end - begin);

    std::string name;
    for (std::size_t at = 0; at < last.size();) {
        const Utf8Step step = utf8_step(last, at);
        const char32_t c = step.value;
        // Each invalid byte sequence becomes one '_'; C0 controls, DEL, C1 controls and formatting
        // code points are dropped.
        if (!step.valid) {
            name += '_';
        } else if (!(c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) && !is_formatting(c)) {
            name.append(last.substr(at, step.length));
        }
        at += step.length;
    }
    // Stripping leading dots and spaces means no name is hidden or equal to "." or "..".
    const std::size_t first = name.find_first_not_of(". ");
    name.erase(0, first == std::string::npos ? name.size() : first);
    while (!name.empty() && name.back() == ' ') name.pop_back();

    // An extension of at most 16 bytes, dot included, is kept whole and only the stem is cut to
    // fit the limit.
    if (name.size() > kMaxNameBytes) {
        const std::size_t dot = name.rfind('.');
        std::string extension;
        if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16)
            extension = name.substr(dot);
        std::string stem =
            cut(name.substr(0, name.size() - extension.size()), kMaxNameBytes - extension.size());
        while (!stem.empty() && stem.back() == ' ') stem.pop_back();
        name = stem + extension;
    }
    return name.empty() ? "download" : name;
}

std::string numbered_name(std::string_view name, unsigned number) {
    const std::string counter = " (" + std::to_string(number) + ")";
    const std::size_t dot = name.rfind('.');
    // "report.tar.gz" with 2 gives "report.tar (2).gz"; a name without a dot, or whose only dot is
    // first, gets the counter at its end.
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + counter;
    return std::string(name.substr(0, dot)) + counter + std::string(name.substr(dot));
}

Status ensure_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        // The library's codes are the system's errno values here.
        return make_error("the folder “" + folder + "” cannot be created (" +
                          os_error_text(error.value()) + ")");
    }
    if (!std::filesystem::is_directory(folder, error)) {
        return make_error("“" + folder + "” is not a folder");
    }
    return ok_status();
}

PartFile::PartFile(std::string path, int fd, std::string writer_suffix)
    : m_path(std::move(path)), m_fd(fd), m_writer_suffix(std::move(writer_suffix)) {}

// The moved-from object keeps an empty path and fd -1, so its destructor's discard does nothing.
PartFile::PartFile(PartFile&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_writer_suffix(std::move(other.m_writer_suffix)) {}

PartFile::~PartFile() { discard(); }

std::string PartFile::data_path() const { return m_path + std::string(kDataSuffix); }

Result<PartFile> PartFile::create(const std::string& folder, const std::string& name,
                                  std::string_view writer_suffix) {
    // Up to 100 attempts; a taken name, a lost lock or an existing companion draws a new random
    // part.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + "/." + name + "." + random_part() + std::string(kPartSuffix);
        const int fd =
            ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return make_error("the folder “" + folder + "” cannot be written (" +
                              os_error_text(errno) + ")");
        }
        // On Gone the descriptor is closed without unlinking, since the name may now belong to
        // another file.
        const FreshLock lock = lock_fresh_file(fd);
        if (lock == FreshLock::Failed) {
            const int error = errno;
            ::unlink(path.c_str());
            ::close(fd);
            return make_error("the folder “" + folder + "” cannot hold a locked file (" +
                              os_error_text(error) + ")");
        }
        if (lock == FreshLock::Gone) {
            ::close(fd);  // the name is another's now, if anyone's
            continue;
        }
        const std::string data = path + std::string(kDataSuffix);
        // A companion already present under this name is someone else's, so the part is removed
        // and a new name drawn.
        if (exists(data) || exists(data + std::string(writer_suffix))) {
            ::unlink(path.c_str());
            ::close(fd);
            continue;
        }
        return PartFile(std::move(path), fd, std::string(writer_suffix));
    }
    return make_error("no free temporary name in the folder “" + folder + "”");
}

Result<std::string> PartFile::publish(const std::string& folder, const std::string& name) {
    const std::string data = data_path();
    Taking how = Taking::Link;
    for (unsigned number = 0; number <= kMaxNumber; ++number) {
        const std::string candidate = number == 0 ? name : numbered_name(name, number);
        const int error = take_name(data, folder + "/" + candidate, how);
        // m_path is cleared so the destructor's discard deletes nothing more.
        if (error == 0) {
            // The bytes have their name; the part file goes last, so its lock covers the rest.
            ::unlink((data + m_writer_suffix).c_str());
            ::unlink(m_path.c_str());
            m_path.clear();
            ::close(std::exchange(m_fd, -1));
            return candidate;
        }
        // Any error other than a taken name ends the search; the part and its companions stay
        // until discard.
        if (error != EEXIST) {
            return make_error("the file cannot be given its name in “" + folder + "” (" +
                              os_error_text(error) + ")");
        }
    }
    return make_error("every name for “" + name + "” is taken in “" + folder + "”");
}

void PartFile::discard() {
    // Companions go first and the part file last, in the same order as publish.
    if (!m_path.empty()) {
        const std::string data = data_path();
        ::unlink((data + m_writer_suffix).c_str());
        ::unlink(data.c_str());
        ::unlink(m_path.c_str());
        m_path.clear();
    }
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

void sweep_stale_parts(const std::string& folder, std::string_view writer_suffix) {
    const std::string suffix(writer_suffix);
    sweep_leftovers(folder, is_part_name, [&suffix](int dir, const std::string& name) {
        const std::string data = name + std::string(kDataSuffix);
        for (const std::string& companion : {data + suffix, data}) {
            struct stat info;
            // Only regular files owned by the effective user are deleted; AT_SYMLINK_NOFOLLOW
            // inspects a symbolic link itself, never its target.
            if (::fstatat(dir, companion.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
                ::unlinkat(dir, companion.c_str(), 0);
            }
        }
    });
}

}  // namespace tc::downloads
