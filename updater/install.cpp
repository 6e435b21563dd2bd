#include "updater/install.h"

#include <elf.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "runtime/leftovers.h"
#include "runtime/process.h"
#include "updater/check.h"
#include "updater/zip_package.h"

extern char** environ;

namespace tc {
namespace {

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

Error not_writable(const std::string& folder, int error) {
    return make_error(
        fmt::format("the update cannot be installed because {} is not writable ({}); please update "
                    "the program through your "
                    "package manager",
                    folder, std::strerror(error)));
}

Error write_failure(const std::string& path, int error) {
    return make_error(
        fmt::format("the update could not be written to {}: {}", path, std::strerror(error)));
}

// The new file beside the target, locked while it is written; removed again unless it was
// renamed into place.
class TemporaryFile {
public:
    ~TemporaryFile() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
        close();
    }
    Status create(const std::string& folder, std::string_view prefix) {
        m_fd = create_locked_file(folder, prefix, m_path);
        if (m_fd >= 0) return ok_status();
        int error = errno;
        m_path.clear();
        return is_permission_error(error) ? not_writable(folder, error)
                                          : write_failure(folder, error);
    }
    Status write(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return write_failure(m_path, errno);
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return ok_status();
    }
    // The first bytes written, for the check that the file can run here.
    std::vector<std::uint8_t> head(std::size_t size) const {
        std::vector<std::uint8_t> bytes(size);
        ssize_t got = ::pread(m_fd, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }
    // Complete on disk; the file stays open (and locked) until it has its final name.
    Status finish(mode_t mode) {
        if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0) return write_failure(m_path, errno);
        return ok_status();
    }
    // The name is handed on: no longer this object's to remove. The file stays open, and
    // locked, until close().
    std::string release_name() { return std::exchange(m_path, {}); }
    // A file still open for writing cannot be started.
    void close() {
        if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    }

private:
    std::string m_path;
    int m_fd = -1;
};

Status copy_plain(int fd, std::uint64_t size, TemporaryFile& out) {
    std::array<std::uint8_t, 64 * 1024> buffer{};
    std::uint64_t offset = 0;
    while (offset < size) {
        ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return make_error("the downloaded update could not be read back");
        TC_TRY(out.write({buffer.data(), static_cast<std::size_t>(got)}));
        offset += static_cast<std::uint64_t>(got);
    }
    return ok_status();
}

// Starts the new program as a fresh process: only the standard descriptors 0 to 2 (this
// one's windows, sockets and files stay here), no blocked signals, and SIGPIPE back to its
// default. Answers 0 or an errno value.
int start_clean(const std::string& path, char* const argv[], pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int error = ::posix_spawn_file_actions_init(&actions); error != 0) return error;
    if (int error = ::posix_spawnattr_init(&attributes); error != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    sigset_t none;
    sigset_t defaults;
    ::sigemptyset(&none);
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    int error = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0)
        error =
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Another thread's child may briefly hold a copy of the new file's descriptor from
    // before it was closed ("text file busy"); that passes at its exec.
    if (error == 0) {
        error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
        for (int attempt = 0; error == ETXTBSY && attempt < 50; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
        }
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return error;
}

// How long a started program may take to fail at once. The dynamic loader gives up within
// milliseconds when a library is missing; a program still running after this has started.
constexpr std::chrono::milliseconds kStartGrace{1000};

// Whether the started program failed at once, and why: the loader's exit code 127 (a library
// or symbol it needs is missing), or a crash before it could do anything. A program that ended
// otherwise ran. The child is left to be reaped by whoever waits for it.
std::optional<std::string> failed_at_once(pid_t pid) {
    int watch = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (watch >= 0) {
        pollfd ended{watch, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + kStartGrace;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&ended, 1, static_cast<int>(left.count())) >= 0) break;
            if (errno != EINTR) break;
        }
        ::close(watch);
    } else {
        std::this_thread::sleep_for(kStartGrace);  // kernels without process descriptors
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
        return std::nullopt;
    if (info.si_code == CLD_EXITED && info.si_status == 127)
        return "it ended at once with code 127: a library it needs is missing here";
    bool crashed = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    if (crashed &&
        (info.si_status == SIGILL || info.si_status == SIGSEGV || info.si_status == SIGBUS ||
         info.si_status == SIGFPE || info.si_status == SIGABRT))
        return fmt::format("it crashed at once ({})", ::strsignal(info.si_status));
    return std::nullopt;
}

std::string start_failure(int error) {
    switch (error) {
    case ENOENT:
        return "the interpreter or loader it names does not exist here";
    case ENOEXEC:
        return "it is not in a format this machine runs";
    case EACCES:
        return "it may not be run here (permission denied)";
    default:
        return std::strerror(error);
    }
}

void sync_folder(const std::string& folder) {
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);  // the renames themselves survive a crash
        ::close(dir);
    }
}

// The program being replaced, kept beside its new version until that has started: the old
// file is moved aside under the leftover pattern while the new one takes its name. Its file
// stays locked meanwhile, so no other copy's sweep takes it for a leftover; a killed install
// leaves it unlocked, and the next install's sweep removes it.
class Replacement {
public:
    Replacement(std::string target, std::string folder)
        : m_target(std::move(target)), m_folder(std::move(folder)) {}
    ~Replacement() {
        if (m_old >= 0) ::close(m_old);
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // `incoming` is the complete new program, at a name of the leftover pattern (`prefix`) in
    // the target's folder; it is this object's from now on, and gone again on failure.
    Status put_in_place(const std::string& incoming, std::string_view prefix) {
        m_incoming = incoming;
        m_old = ::open(m_target.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_old < 0 && errno != ENOENT) return fail(errno);
        if (m_old < 0)
            return ::rename(incoming.c_str(), m_target.c_str()) == 0 ? ok() : fail(errno);
        while (::flock(m_old, LOCK_EX) != 0) {
            if (errno != EINTR) return fail(errno);
        }
        // One atomic swap where the file system has it: the target name never goes missing.
        if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, m_target.c_str(), RENAME_EXCHANGE) ==
            0) {
            m_aside = incoming;
            return ok();
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(errno);
        // Else a second name for the old file, then the new one over the first.
        if (link_locked_file(m_folder, prefix, m_target, m_aside) != 0) {
            int error = errno;
            m_aside.clear();
            if (error != EPERM && error != EOPNOTSUPP) return fail(error);
            ::unlink(incoming.c_str());
            return make_error(fmt::format(
                "the update cannot be installed in {}: its file system can neither swap nor link "
                "files, so the program could not be kept until its new version has started; "
                "nothing was installed",
                m_folder));
        }
        if (::rename(incoming.c_str(), m_target.c_str()) != 0) {
            int error = errno;
            ::unlink(std::exchange(m_aside, {}).c_str());
            return fail(error);
        }
        return ok();
    }

    // The new program could not start: the old one back in its place, the new one gone.
    // Answers what went wrong when that failed.
    std::optional<std::string> undo() {
        int moved = m_aside.empty() ? ::unlink(m_target.c_str())
                                    : ::rename(m_aside.c_str(), m_target.c_str());
        int error = errno;
        sync_folder(m_folder);
        if (moved == 0) return std::nullopt;
        if (m_aside.empty())
            return fmt::format("it could not be removed ({})", std::strerror(error));
        return fmt::format("the old program could not be put back; it is at {} ({})", m_aside,
                           std::strerror(error));
    }

    // The new program runs: the old file goes.
    void commit() {
        if (!m_aside.empty()) ::unlink(m_aside.c_str());
    }

private:
    Status ok() {
        sync_folder(m_folder);
        return ok_status();
    }
    Error fail(int error) {
        ::unlink(m_incoming.c_str());
        return is_permission_error(error) ? not_writable(m_folder, error)
                                          : write_failure(m_target, error);
    }

    const std::string m_target;
    const std::string m_folder;
    std::string m_incoming;
    std::string m_aside;  // where the old program waits; empty when there was none
    int m_old = -1;       // the old program's file, locked
};

constexpr std::size_t kRunnableHeadSize = 64;

// A path field of /proc/self/mountinfo, whose spaces, tabs, newlines and backslashes are
// written as three octal digits after a backslash.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        std::string_view code = field.substr(i + 1, 3);
        bool octal =
            field[i] == '\\' && code.size() == 3 &&
            std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '7'; });
        if (!octal) {
            out.push_back(field[i]);
            continue;
        }
        out.push_back(
            static_cast<char>((code[0] - '0') * 64 + (code[1] - '0') * 8 + (code[2] - '0')));
        i += 3;
    }
    return out;
}

// The mount that holds `path`: the longest mount point of the system's mount table above it.
std::optional<std::string> mount_point_of(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    std::optional<std::string> best;
    for (std::string line; std::getline(table, line);) {
        // Mount id, parent id, device, root, mount point, ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        std::string mount = unescape_mount_field(point);
        bool holds = mount == "/" || path == mount || path.starts_with(mount + "/");
        if (holds && (!best || mount.size() >= best->size())) best = std::move(mount);
    }
    return best;
}

}  // namespace

std::optional<std::string> running_appimage() {
    const char* appimage = std::getenv("APPIMAGE");
    const char* appdir = std::getenv("APPDIR");
    if (appimage == nullptr || appimage[0] != '/' || appdir == nullptr || appdir[0] != '/')
        return std::nullopt;
    // The variables are inherited by everything an AppImage starts; they describe this
    // program only when APPDIR is the mount it runs from, the AppImage's own: a mount point
    // in the system's mount table, not merely a folder above the program.
    auto executable = executable_path();
    char mount[PATH_MAX];
    if (!executable.ok() || ::realpath(appdir, mount) == nullptr) return std::nullopt;
    if (std::string_view(mount) == "/" || mount_point_of(*executable) != mount) return std::nullopt;
    struct stat file {};
    if (::stat(appimage, &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
    return std::string(appimage);
}

Result<std::string> default_install_target() {
    if (auto appimage = running_appimage()) return *appimage;
    return executable_path();
}

namespace {

constexpr unsigned char kThisClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kThisData =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

std::optional<std::string> why_not_runnable(std::span<const std::uint8_t> head) {
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (text.starts_with("#!")) return std::nullopt;
    if (text.starts_with("MZ")) return "it is a Windows program";
    if (!text.starts_with(ELFMAG))
        return "it is neither a Linux program nor a script starting with \"#!\"";
    if (head.size() < EI_NIDENT + 4) return "it is a truncated ELF file";
    if (head[EI_CLASS] != kThisClass || head[EI_DATA] != kThisData)
        return fmt::format("it is an ELF program for {}-bit {}-endian machines",
                           head[EI_CLASS] == ELFCLASS64 ? 64 : 32,
                           head[EI_DATA] == ELFDATA2MSB ? "big" : "little");
    std::uint16_t type = 0;
    std::uint16_t machine = 0;
    std::memcpy(&type, head.data() + EI_NIDENT, sizeof type);
    std::memcpy(&machine, head.data() + EI_NIDENT + 2, sizeof machine);
    if (machine != current_elf_machine())
        return fmt::format("it is an ELF program for another architecture (machine {})", machine);
    if (type != ET_EXEC && type != ET_DYN) return "it is an ELF file but not a program";
    return std::nullopt;
}

}  // namespace

Status check_runnable_here(std::span<const std::uint8_t> head) {
    if (auto reason = why_not_runnable(head))
        return make_error(fmt::format(
            "the update package cannot run on this machine ({} {}): {}; nothing was installed",
            current_os(), current_arch(), *reason));
    return ok_status();
}

Result<InstallOutcome> install_update(DownloadedPackage& package, const InstallOptions& options) {
    if (package.fd() < 0) return make_error("the update has not been downloaded");
    std::string target = options.targetPath;
    if (target.empty()) {
        TC_ASSIGN_OR_RETURN(target, default_install_target());
    }
    // Replace the file itself, not a link that points at it.
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr) target = resolved;
    std::size_t slash = target.rfind('/');
    if (target.empty() || target[0] != '/' || slash == std::string::npos ||
        slash + 1 == target.size())
        return make_error(fmt::format("cannot install the update over {}", debug_quote(target)));
    std::string folder = slash == 0 ? "/" : target.substr(0, slash);
    std::string base = target.substr(slash + 1);

    mode_t mode = 0755;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) mode = (old.st_mode & 0777) | S_IXUSR;

    // Both the new file and, later, the old one aside carry this leftover pattern.
    const std::string prefix = fmt::format(".{}.update-", base);
    TemporaryFile out;
    TC_TRY(out.create(folder, prefix));
    std::array<std::uint8_t, 4> magic{};
    if (::pread(package.fd(), magic.data(), magic.size(), 0) ==
            static_cast<ssize_t>(magic.size()) &&
        looks_like_zip(magic)) {
        auto extracted = extract_zip_package(
            package.fd(), [&](std::span<const std::uint8_t> chunk) { return out.write(chunk); });
        if (!extracted.ok()) return extracted.take_error();
    } else {
        TC_TRY(copy_plain(package.fd(), package.size(), out));
    }
    if (Status runnable = check_runnable_here(out.head(kRunnableHeadSize)); !runnable.ok()) {
        package.close();  // it will never install; the next download starts afresh
        return runnable.take_error();
    }
    TC_TRY(out.finish(mode));

    std::vector<std::string> args;
    args.push_back(target);
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    Replacement replacement(target, folder);
    TC_TRY(replacement.put_in_place(out.release_name(), prefix));
    out.close();
    pid_t pid = 0;
    std::optional<std::string> failure;
    if (int error = start_clean(target, argv.data(), pid); error != 0) {
        failure = start_failure(error);
    } else if ((failure = failed_at_once(pid))) {
        ::waitpid(pid, nullptr, 0);  // it has ended; nobody else will wait for it
    }
    if (failure) {
        package.close();  // it will never start here; the next download starts afresh
        if (auto stuck = replacement.undo())
            return make_error(
                fmt::format("the new program could not be started ({}), and {}", *failure, *stuck));
        return make_error(fmt::format(
            "the update was not installed: the new program could not be started ({}); this "
            "program stays as it was",
            *failure));
    }
    replacement.commit();
    return InstallOutcome{target, pid};
}

}  // namespace tc
