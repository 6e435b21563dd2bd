// The image files a page names (plugin:image|from_path): read whole, bounded, and only when
// the path is a regular file. The path is page input; a worker thread calls this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

namespace tc {

// An image file larger than this is refused before it is read.
inline constexpr std::uint64_t kMaxImageFileBytes = 64ull * 1024 * 1024;

// The bytes of the regular file at `path`. Anything else (a pipe, a device, a socket, a
// folder) is refused before it is opened: opening a pipe alone would wake its writer.
Result<std::vector<std::uint8_t>> read_image_file(const std::string& path);

}  // namespace tc
