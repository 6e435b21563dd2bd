// Where the files that hosted pages offer are saved, and how, without ever touching a file the
// user already has. The name comes from a server or a page (untrusted); the folder is the user's.
// Called by the window layer's download handling on the main thread; plain POSIX, no toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tc::downloads {

// The folder downloads go to: the desktop's Download folder, or `home`/Downloads when the user
// has none configured (the desktop then names the home folder itself).
std::string download_folder(const std::optional<std::string>& configured, const std::string& home);

// A suggested name made safe to create in that folder: its last path component only, no control
// or bidirectional-formatting characters, no invalid UTF-8, no leading dots or spaces, at most
// kMaxNameBytes bytes (the extension kept); "download" when nothing is left.
inline constexpr std::size_t kMaxNameBytes = 200;
std::string safe_file_name(std::string_view suggested);

// "export.csv", 2 -> "export (2).csv": the number goes before the last extension.
std::string numbered_name(std::string_view name, unsigned number);

// A fresh file in `folder` that holds a download's bytes while it runs: hidden, named after
// `name` with a random part, created here exclusively, so the name is this download's alone.
// `companion_suffix`: a second name (path + suffix) the writer may use beside it, which must be
// free as well. Answers the file's path, or why nothing could be created in the folder.
Result<std::string> create_part_file(const std::string& folder, const std::string& name,
                                     std::string_view companion_suffix);

// Gives the finished part file its final name in `folder`: `name`, or the first free
// "name (N).ext". Never replaces an existing file: the name is taken with link(2), or with
// renameat2(RENAME_NOREPLACE) where the file system has no links. Answers the name used; on an
// error the part file is left where it is for the caller to remove.
Result<std::string> publish_part_file(const std::string& folder, const std::string& part_path,
                                      const std::string& name);

// Removes a part file that is not to be published, and the companion (path + suffix) its writer
// may have left beside it.
void remove_part_file(const std::string& part_path, std::string_view companion_suffix);

// Creates `folder` (and its parents) when missing.
Status ensure_folder(const std::string& folder);

}  // namespace tc::downloads
