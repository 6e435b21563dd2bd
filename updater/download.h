// Downloads an offered update into a private file, hashing it as it arrives, and checks
// its minisign signature before handing it over. Blocking: run on a worker thread. The
// package is server input and trusted only once every signature check has passed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "support/result.h"
#include "updater/check.h"
#include "updater/config.h"
#include "updater/http_client.h"

namespace tc {

// Progress events, in this order: one Started, a Progress per chunk, one Finished.
struct DownloadStarted {
    std::optional<std::uint64_t> contentLength;
};
struct DownloadProgress {
    std::uint64_t chunkLength = 0;
};
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;
using DownloadProgressCallback = std::function<void(const DownloadEvent&)>;

// Packages without an announced length may not grow past this.
inline constexpr std::uint64_t kMaxPackageSize = 1024ull * 1024 * 1024;

struct DownloadOptions {
    HttpHeaders headers;
    // No byte for this long is an error (kDefaultHttpTimeout when absent).
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    // Where the private file is made; default_download_folder() when empty.
    std::string folder;
    std::uint64_t maxSize = kMaxPackageSize;
    const std::atomic<bool>* cancel = nullptr;
};

// The user's cache folder for downloads ($XDG_CACHE_HOME or ~/.cache), else the
// temporary folder ($TMPDIR or /tmp).
std::string default_download_folder();

// A verified package on disk. The file is private (mode 0600, made exclusively) and is
// removed when this owner goes.
class DownloadedPackage {
public:
    DownloadedPackage() = default;
    DownloadedPackage(std::string path, int fd, std::uint64_t size);
    ~DownloadedPackage();
    DownloadedPackage(DownloadedPackage&& other) noexcept;
    DownloadedPackage& operator=(DownloadedPackage&& other) noexcept;
    DownloadedPackage(const DownloadedPackage&) = delete;
    DownloadedPackage& operator=(const DownloadedPackage&) = delete;

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // Removes the file now.
    void close();

private:
    friend Result<DownloadedPackage> download_update(const Config&, const UpdateRelease&,
                                                     const DownloadOptions&,
                                                     const DownloadProgressCallback&);
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Download, then every check: the configured key and the release's signature parse, the
// key ids match, the trusted comment verifies (a version it names must be the offered one;
// with requireSignedVersion it must name one), and the signature covers the received bytes.
// Any failure leaves no file behind; this program's leftovers of earlier, killed downloads
// in the folder are removed first.
Result<DownloadedPackage> download_update(const Config& config, const UpdateRelease& release,
                                          const DownloadOptions& options,
                                          const DownloadProgressCallback& on_event);

}  // namespace tc
