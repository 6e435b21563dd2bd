/*
 * Fetches an offered update package into a private file and verifies its minisign signature before
 * returning it. download_update first decodes the key and signature and checks the signature
 * envelope. It then creates the file and streams the body through PackageWriter, enforcing the
 * announced or maximum size and batching progress events. Finally it verifies either the digest
 * taken during the transfer or the whole file through a read-only mapping. DownloadedPackage owns
 * the file and its descriptor, and destroying or closing it unlinks the file, which is how failure
 * paths leave nothing behind.
 */
#include "updater/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/leftovers.h"
#include "runtime/os_error.h"
#include "updater/minisign.h"
#include "updater/package_writer.h"

namespace tc {

std::string default_download_folder() {
    // Only absolute values are taken: XDG_CACHE_HOME="cache" is skipped, and with HOME="/home/u"
    // the folder becomes "/home/u/.cache".
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return cache;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') return tmp;
    return "/tmp";
}

DownloadedPackage::DownloadedPackage(std::string path, int fd, std::uint64_t size)
    : m_path(std::move(path)), m_fd(fd), m_size(size) {}

DownloadedPackage::~DownloadedPackage() { close(); }

// The source is left with an empty path and fd -1, so its destructor neither unlinks nor closes
// anything; the size is copied as is.
DownloadedPackage::DownloadedPackage(DownloadedPackage&& other) noexcept
    : m_path(std::exchange(other.m_path, {})),
      m_fd(std::exchange(other.m_fd, -1)),
      m_size(other.m_size) {}

DownloadedPackage& DownloadedPackage::operator=(DownloadedPackage&& other) noexcept {
    if (this != &other) {
        close();
        m_path = std::exchange(other.m_path, {});
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

void DownloadedPackage::close() {
    // Unlinking before closing removes the name while the descriptor is still open; clearing both
    // afterwards makes repeated calls do nothing.
    if (!m_path.empty()) ::unlink(m_path.c_str());
    if (m_fd >= 0) ::close(m_fd);
    m_path.clear();
    m_fd = -1;
}

namespace {

Error os_error(std::string_view what, const std::string& path, int error) {
    return make_error(fmt::format("{} {}: {}", what, path, os_error_text(error)));
}

Status make_folders(const std::string& folder) {
    // Creates each prefix of the path in turn, starting after the leading slash: for "/a/b" it
    // makes "/a" then "/a/b". Existing folders are accepted, and new ones get mode 0700.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return os_error("cannot create the download folder", part, errno);
        if (slash == std::string::npos) return ok_status();
    }
}

constexpr std::string_view kDownloadPrefix = "tallowcrest-update-";

Result<DownloadedPackage> create_private_file(const std::string& folder) {
    TC_TRY(make_folders(folder));
    // mkstemp: mode 0600, O_EXCL, an unguessable name; locked while this program holds it.
    std::string path;
    int fd = create_locked_file(folder, kDownloadPrefix, path);
    if (fd < 0) return os_error("cannot create a file in", folder, errno);
    return DownloadedPackage(std::move(path), fd, 0);
}

// "Ed" signs the whole file, so it is checked from a read-only mapping of the file: the
// pages come from the page cache and need not fit in the heap. (Only "ED", the prehashed
// form, keeps memory flat whatever the package size.)
Status verify_mapped(const MinisignPublicKey& key, const MinisignSignature& signature,
                     const DownloadedPackage& file) {
    // An empty file is verified over an empty span without mapping, since a zero-length mmap
    // fails.
    if (file.size() == 0) return verify_whole(key, signature, {});
    void* map = ::mmap(nullptr, file.size(), PROT_READ, MAP_PRIVATE, file.fd(), 0);
    if (map == MAP_FAILED) return os_error("cannot read the downloaded update", file.path(), errno);
    ::madvise(map, file.size(), MADV_SEQUENTIAL);
    Status status =
        verify_whole(key, signature, {static_cast<const std::uint8_t*>(map), file.size()});
    ::munmap(map, file.size());
    return status;
}

constexpr std::uint64_t kProgressChunk = 64 * 1024;

}  // namespace

Result<DownloadedPackage> download_update(const Config& config, const UpdateRelease& release,
                                          const DownloadOptions& options,
                                          const DownloadProgressCallback& on_event) {
    // sodium_init returns 1 when already initialised, so only a negative value is a failure and
    // repeated downloads work.
    if (sodium_init() < 0) return make_error("the signature library could not be initialised");
    // Everything that needs no package is checked before a byte is fetched.
    TC_ASSIGN_OR_RETURN(MinisignPublicKey key, decode_minisign_public_key(config.pubkey));
    TC_ASSIGN_OR_RETURN(MinisignSignature signature, decode_minisign_signature(release.signature));
    // Both spellings go to the envelope check, e.g. version "1.2.0" and versionText "v1.2.0"; when
    // they are equal only one is passed.
    std::vector<std::string> versions = {release.version};
    if (release.versionText != release.version) versions.push_back(release.versionText);
    TC_TRY(check_signature_envelope(key, signature, versions, config.requireSignedVersion));

    TC_ASSIGN_OR_RETURN(
        DownloadedPackage file,
        create_private_file(options.folder.empty() ? default_download_folder() : options.folder));

    // Only "ED" signs a digest, which is taken while the bytes arrive; "Ed" signs the whole
    // file, which libsodium verifies in one piece, afterwards (it has no streaming form).
    const bool prehashed = signature.algorithm == SignatureAlgorithm::ED;
    PackageWriter writer(file.fd(), file.path());
    if (prehashed) TC_TRY(writer.start_digest());
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    // Progress is reported per chunk of up to kProgressChunk bytes rather than per network
    // read (often a few KiB): the page hears every byte, in far fewer messages.
    std::uint64_t unreported = 0;
    // Emits the pending byte count once it reaches `at_least`, never an empty event. With 16 KiB
    // reads, four reads make one 65536-byte event; the final call with 1 flushes any remainder.
    auto report_progress = [&](std::uint64_t at_least) {
        if (unreported == 0 || unreported < at_least) return;
        if (on_event) on_event(DownloadProgress{unreported});
        unreported = 0;
    };

    HttpClient client(HttpClientOptions{config.dangerousAcceptInvalidCerts,
                                        config.dangerousAcceptInvalidHostnames,
                                        config.dangerousInsecureTransportProtocol, options.proxy});
    HttpRequest request{release.downloadUrl, options.headers, options.timeout, std::nullopt,
                        options.cancel};
    auto on_head = [&](const HttpResponseHead& head) -> Status {
        if (head.status < 200 || head.status > 299)
            return make_error(
                fmt::format("the update download failed: the server answered with HTTP status {}",
                            head.status));
        // An announced length above the cap fails before any body byte is written.
        if (head.contentLength && *head.contentLength > options.maxSize)
            return make_error(
                fmt::format("the update package is too large ({} bytes; at most {} allowed)",
                            *head.contentLength, options.maxSize));
        announced = head.contentLength;
        if (on_event) on_event(DownloadStarted{announced});
        return ok_status();
    };
    auto on_chunk = [&](std::span<const std::uint8_t> chunk) -> Status {
        // Bytes are capped at the announced length, or at maxSize when none was announced. The
        // check is written as a subtraction so it cannot overflow, since received never exceeds
        // limit. With 100 announced and 90 received, a 20-byte chunk fails because 20 > 10.
        std::uint64_t limit = announced.value_or(options.maxSize);
        if (chunk.size() > limit - received)
            return make_error(
                announced
                    ? fmt::format("the server sent more bytes than the {} it announced", limit)
                    : fmt::format("the update package is larger than {} bytes", limit));
        received += chunk.size();
        TC_TRY(writer.write(chunk));
        unreported += chunk.size();
        report_progress(kProgressChunk);
        return ok_status();
    };
    TC_TRY(client.stream(request, on_head, on_chunk));
    report_progress(1);
    // A body shorter than announced is refused too, e.g. 90 of 100 bytes.
    if (announced && received != *announced)
        return make_error(
            fmt::format("the update download ended after {} of {} bytes", received, *announced));

    TC_ASSIGN_OR_RETURN(auto digest, writer.finish());
    // From here the package owns the file; a failed verification returns early and destroys it,
    // which unlinks the file, just as earlier returns do with `file`.
    DownloadedPackage package = std::move(file);
    package.m_size = received;
    // When finish() yields a digest it is checked in the prehashed form; otherwise the file's
    // bytes are verified through a mapping.
    if (digest) {
        TC_TRY(verify_prehashed(key, signature, *digest));
    } else {
        TC_TRY(verify_mapped(key, signature, package));
    }
    // Finished is sent only after the signature check passed.
    if (on_event) on_event(DownloadFinished{});
    return package;
}

}  // namespace tc
