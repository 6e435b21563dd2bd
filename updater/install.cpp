#include "updater/install.h"

#include <elf.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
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
    Status create(const std::string& folder, const std::string& base) {
        m_fd = create_locked_file(folder, fmt::format(".{}.update-", base), m_path);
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
    const std::string& path() const { return m_path; }
    // Renamed into place: the name is no longer ours to remove. Closed here, since a file
    // still open for writing cannot be started.
    void keep() {
        m_path.clear();
        close();
    }

private:
    void close() {
        if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    }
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

constexpr std::size_t kRunnableHeadSize = 64;

}  // namespace

std::optional<std::string> running_appimage() {
    const char* appimage = std::getenv("APPIMAGE");
    const char* appdir = std::getenv("APPDIR");
    if (appimage == nullptr || appimage[0] != '/' || appdir == nullptr || appdir[0] != '/')
        return std::nullopt;
    // The variables are inherited by everything an AppImage starts; they describe this
    // program only when it runs from inside the AppImage's mount.
    auto executable = executable_path();
    char mount[PATH_MAX];
    if (!executable.ok() || ::realpath(appdir, mount) == nullptr) return std::nullopt;
    std::string inside = std::string(mount) + (std::string_view(mount) == "/" ? "" : "/");
    if (!executable->starts_with(inside)) return std::nullopt;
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

    TemporaryFile out;
    TC_TRY(out.create(folder, base));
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
    if (::rename(out.path().c_str(), target.c_str()) != 0) {
        int error = errno;
        return is_permission_error(error) ? not_writable(folder, error)
                                          : write_failure(target, error);
    }
    out.keep();
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);  // the rename itself survives a crash
        ::close(dir);
    }

    std::vector<std::string> args;
    args.push_back(target);
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (int error = start_clean(target, argv.data(), pid); error != 0)
        return make_error(
            fmt::format("the update was installed, but the new program could not be started: {}",
                        std::strerror(error)));
    return InstallOutcome{target, pid};
}

}  // namespace tc
