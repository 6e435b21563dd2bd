// Writes a downloading update package to its private file as the bytes arrive and, when the
// signature is over a digest, hashes the file on a thread of its own meanwhile: the hash then
// overlaps the transfer instead of following it, and the package is never held in memory.
// Used by download_update on its worker thread; the bytes are untrusted until verified.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "runtime/thread.h"
#include "support/result.h"
#include "updater/minisign.h"

namespace tc {

class PackageWriter {
public:
    // `fd` is the open file (read and write) at `path`, which stays its caller's.
    PackageWriter(int fd, std::string path);
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // Hashes (BLAKE2b-512) what is written; called before the first write.
    Status start_digest();
    // Appends `bytes` to the file.
    Status write(std::span<const std::uint8_t> bytes);
    // The file complete on disk (one fsync), and the digest of all of it when one was asked
    // for.
    Result<std::optional<std::array<std::uint8_t, kBlake2b512Size>>> finish();

private:
    void announce(bool last);
    void close_and_join();
    void hash_written();  // the hashing thread's body

    const int m_fd;
    const std::string m_path;
    std::uint64_t m_written = 0;
    std::uint64_t m_flushed = 0;    // where writeback was last started
    std::uint64_t m_announced = 0;  // what the hashing thread was last told

    // Shared with the hashing thread.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_available = 0;  // written, as far as the hashing thread knows
    bool m_closed = false;          // nothing more will be written
    std::atomic<bool> m_abandoned = false;
    std::optional<Error> m_hash_error;
    std::array<std::uint8_t, kBlake2b512Size> m_digest{};
    std::optional<NativeThread> m_hasher;
};

}  // namespace tc
