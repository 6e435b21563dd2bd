// Feeds arbitrary bytes to the update package ZIP reader, in memory and from a file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "updater/zip_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    (void)tc::looks_like_zip(bytes);
    if (!tc::inspect_zip_package(bytes).ok()) return 0;
    int fd = memfd_create("zip_fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) == static_cast<ssize_t>(size)) {
        std::uint64_t total = 0;
        (void)tc::extract_zip_package(fd, [&](std::span<const std::uint8_t> chunk) {
            total += chunk.size();
            return tc::ok_status();
        });
    }
    close(fd);
    return 0;
}
