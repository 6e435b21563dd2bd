// Which downloaded files run or install code when opened (programs, installers, scripts,
// launchers, packages): those are never handed to the desktop's default handler from the
// download notice. Names and content types come from servers and pages (untrusted); an answer of
// true is the safe one. Called by the window layer's download handling; plain C++, no toolkit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tc::downloads {

// By the name's last extension (letter case aside; trailing dots and spaces, which some systems
// drop, do not hide it): ".exe", ".msi", ".sh", ".AppImage", ".desktop", ".deb", ...
bool name_runs_code(std::string_view name);

// By a content type as a server sends it ("application/x-msdownload", parameters and letter
// case aside).
bool content_type_runs_code(std::string_view type);

// The first `size` bytes (or fewer) of the saved file at `path`, to tell what it is by its
// content, when it is a plain file that nobody may run: a regular file, not a link, with no
// execute permission. None otherwise, or when it cannot be read: it then counts as code.
std::optional<std::vector<unsigned char>> inert_file_head(const std::string& path,
                                                          std::size_t size);

}  // namespace tc::downloads
