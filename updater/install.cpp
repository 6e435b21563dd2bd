#include "updater/install.h"

#include "runtime/process.h"
#include "updater/zip_package.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace tc {
namespace {

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

Error not_writable(const std::string& folder, int error) {
    return make_error(fmt::format(
        "the update cannot be installed because {} is not writable ({}); please update the program through your "
        "package manager",
        folder, std::strerror(error)));
}

Error write_failure(const std::string& path, int error) {
    return make_error(fmt::format("the update could not be written to {}: {}", path, std::strerror(error)));
}

// The new file beside the target; removed again unless it was renamed into place.
class TemporaryFile {
public:
    ~TemporaryFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    Status create(const std::string& folder, const std::string& base) {
        m_path = fmt::format("{}/.{}.update-XXXXXX", folder, base);
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        if (m_fd >= 0) return ok_status();
        int error = errno;
        m_path.clear();
        return is_permission_error(error) ? not_writable(folder, error) : write_failure(folder, error);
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
    Status finish(mode_t mode) {
        if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0) return write_failure(m_path, errno);
        int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) return write_failure(m_path, errno);
        return ok_status();
    }
    const std::string& path() const { return m_path; }
    void keep() { m_path.clear(); }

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

}  // namespace

Result<std::string> default_install_target() {
    if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && appimage[0] == '/') return std::string(appimage);
    return executable_path();
}

Result<InstallOutcome> install_update(const DownloadedPackage& package, const InstallOptions& options) {
    if (package.fd() < 0) return make_error("the update has not been downloaded");
    std::string target = options.targetPath;
    if (target.empty()) {
        TC_ASSIGN_OR_RETURN(target, default_install_target());
    }
    // Replace the file itself, not a link that points at it.
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr) target = resolved;
    std::size_t slash = target.rfind('/');
    if (target.empty() || target[0] != '/' || slash == std::string::npos || slash + 1 == target.size())
        return make_error(fmt::format("cannot install the update over {}", debug_quote(target)));
    std::string folder = slash == 0 ? "/" : target.substr(0, slash);
    std::string base = target.substr(slash + 1);

    mode_t mode = 0755;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) mode = (old.st_mode & 0777) | S_IXUSR;

    TemporaryFile out;
    TC_TRY(out.create(folder, base));
    std::array<std::uint8_t, 4> magic{};
    if (::pread(package.fd(), magic.data(), magic.size(), 0) == static_cast<ssize_t>(magic.size()) &&
        looks_like_zip(magic)) {
        auto extracted = extract_zip_package(package.fd(), [&](std::span<const std::uint8_t> chunk) {
            return out.write(chunk);
        });
        if (!extracted.ok()) return extracted.take_error();
    } else {
        TC_TRY(copy_plain(package.fd(), package.size(), out));
    }
    TC_TRY(out.finish(mode));
    if (::rename(out.path().c_str(), target.c_str()) != 0) {
        int error = errno;
        return is_permission_error(error) ? not_writable(folder, error) : write_failure(target, error);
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
    if (int error = ::posix_spawn(&pid, target.c_str(), nullptr, nullptr, argv.data(), environ); error != 0)
        return make_error(fmt::format("the update was installed, but the new program could not be started: {}",
                                      std::strerror(error)));
    return InstallOutcome{target, pid};
}

}  // namespace tc
