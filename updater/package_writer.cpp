/*
 * Writes an update package to an open descriptor and, once start_digest has run, hashes it with
 * BLAKE2b-512 on a second thread while it is being written. write appends the bytes, starts
 * writeback every 8 MiB and every 256 KiB tells the hashing thread how far the file has grown;
 * that thread reads the bytes back with pread. m_available, m_closed, the error and the digest are
 * shared under m_mutex, and m_changed wakes the thread. finish marks the end, fsyncs, joins the
 * thread and answers the digest, or an empty optional when no hashing was started.
 */
#include "updater/package_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "runtime/os_error.h"

namespace tc {
namespace {

// Writeback starts every this many bytes, so the one fsync at the end has little left to do.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;
// The hashing thread hears of new bytes in steps of this size (and at the end).
constexpr std::uint64_t kAnnounceStep = 256 * 1024;
// It reads them back from the page cache in pieces of this size: its only buffer.
constexpr std::size_t kHashReadSize = 128 * 1024;

Error write_error(const std::string& path, int error) {
    return make_error(fmt::format("cannot write the update to {}: {}", path, os_error_text(error)));
}

}  // namespace

PackageWriter::PackageWriter(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

// m_abandoned is set before joining so that the hashing thread stops reading and returns without
// finishing the file or producing a digest.
PackageWriter::~PackageWriter() {
    m_abandoned = true;
    close_and_join();
}

Status PackageWriter::start_digest() {
    ThreadOptions options;
    options.name = "update-digest";
    auto started = spawn_native_thread(std::move(options), [this] { hash_written(); });
    if (!started.ok())
        return make_error(
            fmt::format("the update's digest could not be started: {}", started.error().message));
    m_hasher.emplace(std::move(started).value());
    return ok_status();
}

Status PackageWriter::write(std::span<const std::uint8_t> bytes) {
    for (std::span<const std::uint8_t> rest = bytes; !rest.empty();) {
        ssize_t written = ::write(m_fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return write_error(m_path, errno);
        rest = rest.subspan(static_cast<std::size_t>(written));
    }
    m_written += bytes.size();
    // Example: writing 20 MiB in 1 MiB pieces starts writeback at 8 MiB and at 16 MiB; the last 4
    // MiB is left to the fsync in finish.
    if (m_written - m_flushed >= kWritebackStep) {
        // Starts the writeback and returns; nothing waits for the disk here.
        ::sync_file_range(m_fd, static_cast<off_t>(m_flushed),
                          static_cast<off_t>(m_written - m_flushed), SYNC_FILE_RANGE_WRITE);
        m_flushed = m_written;
    }
    // The hashing thread is woken only every 256 KiB rather than on each write, so it reads in
    // larger pieces.
    if (m_hasher && m_written - m_announced >= kAnnounceStep) announce(false);
    return ok_status();
}

Result<std::optional<std::array<std::uint8_t, kBlake2b512Size>>> PackageWriter::finish() {
    // The end is announced before fsync, so the thread hashes the rest while fsync waits on the
    // disk.
    if (m_hasher) announce(true);
    // The disk catches up while the digest does.
    if (::fsync(m_fd) != 0) return write_error(m_path, errno);
    if (!m_hasher) return std::optional<std::array<std::uint8_t, kBlake2b512Size>>();
    close_and_join();
    std::lock_guard lock(m_mutex);
    // A read-back error is answered in place of the digest.
    if (m_hash_error) return *m_hash_error;
    return std::optional<std::array<std::uint8_t, kBlake2b512Size>>(m_digest);
}

void PackageWriter::announce(bool last) {
    {
        std::lock_guard lock(m_mutex);
        m_available = m_written;
        // Once set, closed stays set, so a later announce cannot reopen the stream.
        m_closed = m_closed || last;
    }
    // m_announced is used only by the writing thread, so it is updated outside the lock.
    m_announced = m_written;
    m_changed.notify_one();
}

void PackageWriter::close_and_join() {
    // This does nothing after the first call, so finish and the destructor can both call it.
    if (!m_hasher) return;
    announce(true);
    (void)m_hasher->join();
    m_hasher.reset();
}

void PackageWriter::hash_written() {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kBlake2b512Size);
    std::vector<std::uint8_t> buffer(kHashReadSize);
    std::uint64_t hashed = 0;
    for (;;) {
        std::uint64_t available = 0;
        bool closed = false;
        {
            std::unique_lock lock(m_mutex);
            // The thread wakes when more bytes are announced than it has hashed, or at the end;
            // the values are copied so that the reading below runs without the lock.
            m_changed.wait(lock, [&] { return m_available > hashed || m_closed; });
            available = m_available;
            closed = m_closed;
        }
        while (hashed < available && !m_abandoned) {
            std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), available - hashed));
            // pread reads at an explicit offset and leaves the file position that write uses
            // untouched.
            ssize_t got = ::pread(m_fd, buffer.data(), want, static_cast<off_t>(hashed));
            if (got < 0 && errno == EINTR) continue;
            // A zero-byte read means the file holds fewer bytes than were announced; the thread
            // records the error and stops, and finish reports it.
            if (got <= 0) {
                std::lock_guard lock(m_mutex);
                m_hash_error =
                    make_error(fmt::format("cannot read back the update from {}: {}", m_path,
                                           got < 0 ? os_error_text(errno) : "the file is shorter"));
                return;
            }
            crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
            hashed += static_cast<std::uint64_t>(got);
        }
        if (m_abandoned) return;
        // The thread ends only when the end has been announced and every announced byte is hashed;
        // otherwise it waits for more.
        if (closed && hashed == available) break;
    }
    std::lock_guard lock(m_mutex);
    // The digest is written under the lock, and finish reads it only after the join.
    crypto_generichash_final(&state, m_digest.data(), m_digest.size());
}

}  // namespace tc
