#include "shell/groups/image_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "runtime/os_error.h"

namespace tc {

namespace {

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

}  // namespace

Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return make_error("invalid image path");
    // Look first: only a regular file is opened at all.
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) {
        return make_error(
            fmt::format("cannot open image file `{}`: {}", path, os_error_text(errno)));
    }
    if (!S_ISREG(seen.st_mode))
        return make_error(fmt::format("image path `{}` is not a regular file", path));
    // The file that was looked at is the one opened: its resolved path, with no link
    // followed at the last step, and its identity checked again once it is open. Opened
    // without blocking, so whatever took its place in between cannot hold the worker.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return make_error(
            fmt::format("cannot open image file `{}`: {}", path, os_error_text(errno)));
    }
    const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0)
        return make_error(
            fmt::format("cannot open image file `{}`: {}", path, os_error_text(errno)));
    FileCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != seen.st_dev ||
        info.st_ino != seen.st_ino) {
        return make_error(fmt::format("image path `{}` changed while it was opened", path));
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxImageFileBytes) {
        return make_error(
            fmt::format("image file `{}` is larger than {} bytes", path, kMaxImageFileBytes));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return make_error(
                fmt::format("cannot read image file `{}`: {}", path, os_error_text(errno)));
        if (n == 0) break;  // the file shrank while it was read
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace tc
