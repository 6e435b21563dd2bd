// Where the files that hosted pages offer are saved, and how, without ever touching a file the
// user already has. The name comes from a server or a page (untrusted); the folder is the user's.
// Called by the window layer's download handling on the main thread (the sweep of leftovers on
// a thread of its own); plain POSIX, no toolkit.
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

// A running download's files in its folder, all hidden and named after the download with one
// random part: the part file ".name.<random>.part", made here exclusively and held under an
// exclusive lock for as long as this object keeps it (the mark that a running copy owns the
// files of that name), and beside it the file the writer fills (`data_path()`), plus the
// companion the writer may use (data path + `writer_suffix`). The part file itself stays empty:
// a writer that moves its result over its destination would otherwise drop the lock with it.
// Gone (all of them) when this object goes unless published.
class PartFile {
public:
    // Answers the new part file, or why nothing could be created in `folder`.
    static Result<PartFile> create(const std::string& folder, const std::string& name,
                                   std::string_view writer_suffix);
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&&) = delete;
    ~PartFile();

    const std::string& path() const { return m_path; }
    // Where the writer puts the bytes; free when this object was made.
    std::string data_path() const;

    // Gives the finished bytes their final name in `folder`: `name`, or the first free
    // "name (N).ext". Never replaces an existing file: the name is taken with link(2), or with
    // renameat2(RENAME_NOREPLACE) where the file system has no links. Answers the name used,
    // after which nothing of the part is left; on an error every file stays for `discard`.
    Result<std::string> publish(const std::string& folder, const std::string& name);
    // Removes the bytes, the writer's companion and the part file, then lets the lock go.
    void discard();

private:
    PartFile(std::string path, int fd, std::string writer_suffix);

    std::string m_path;
    int m_fd = -1;
    std::string m_writer_suffix;
};

// Removes what downloads of earlier runs left in `folder` when their program was killed: the
// part files of this program's name pattern, owned by this user and held by no running copy,
// with the files that went with them.
void sweep_stale_parts(const std::string& folder, std::string_view writer_suffix);

// Creates `folder` (and its parents) when missing.
Status ensure_folder(const std::string& folder);

}  // namespace tc::downloads
