// Update packages delivered as a ZIP: the archive must hold exactly one stored (not
// compressed, not encrypted) file at its top level, which is the new executable. The
// archive is server input; it is trusted only after its signature verified, and is still
// read strictly.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "support/result.h"

namespace tc {

struct ZipPackageEntry {
    std::string name;
    std::uint64_t size = 0;
};

// Whether the bytes start like a ZIP archive (a local file header).
bool looks_like_zip(std::span<const std::uint8_t> first_bytes);

// Checks an archive held in memory and names its one entry.
Result<ZipPackageEntry> inspect_zip_package(std::span<const std::uint8_t> archive);

// Checks the archive in the open file `fd` and hands its one entry's bytes, chunk by chunk,
// to `sink`; success only once the whole entry was read and its checksum matched.
Result<ZipPackageEntry> extract_zip_package(
    int fd, const std::function<Status(std::span<const std::uint8_t>)>& sink);

}  // namespace tc
