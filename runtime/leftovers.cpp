/*
 * Keeps this program's working files in a folder under an exclusive flock, so that a later run can
 * remove the ones nobody holds. sweep_leftovers lists the folder and passes each name that `ours`
 * accepts to remove_if_unused. That function checks the file's type and owner, opens it without
 * following links, confirms it is the same file, takes a non-blocking lock, checks the name again
 * and only then unlinks it. create_locked_file first sweeps its own pattern, then makes files with
 * mkostemp until lock_fresh_file holds one. link_locked_file adds a second name by hard link.
 */
#include "runtime/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

namespace tc {
namespace {

constexpr std::string_view kNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool name_char(char c) { return kNameChars.find(c) != std::string_view::npos; }

bool has_pattern(std::string_view name, std::string_view prefix) {
    // A name qualifies only when it is the prefix plus exactly six characters from kNameChars. For
    // example, prefix "dl-" accepts "dl-aB3x9Z" (9 = 3 + 6) but not "dl-aB3x9" or "dl-aB3x9Z_".
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size()))
        if (!name_char(c)) return false;
    return true;
}

int lock_exclusive(int fd, int flags) {
    int result;
    do {
        // With flags 0 this waits for the lock; with LOCK_NB it fails at once when another
        // descriptor holds it. Only EINTR is retried.
        result = ::flock(fd, LOCK_EX | flags);
    } while (result != 0 && errno == EINTR);
    return result;
}

bool same_file(const struct stat& a, const struct stat& b) {
    // Device plus inode identifies a file whatever name leads to it.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes one candidate if it is ours and nobody holds it. The lock is held while the name
// is removed, and the name must still lead to the file that was locked.
void remove_if_unused(int dir, const std::string& name,
                      const std::function<void(int, const std::string&)>& with_it) {
    struct stat by_name {};
    // AT_SYMLINK_NOFOLLOW describes a symlink itself, so the S_ISREG test below rejects it.
    if (::fstatat(dir, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(by_name.st_mode) || by_name.st_uid != ::geteuid()) return;
    // O_NOFOLLOW makes the open fail if the name became a symlink after the fstatat.
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {};
    // The name may have been replaced between fstatat and openat. LOCK_NB skips a file someone
    // holds instead of waiting for it.
    if (::fstat(fd, &opened) == 0 && same_file(opened, by_name) &&
        lock_exclusive(fd, LOCK_NB) == 0) {
        struct stat now {};
        // Checked again under the lock, since another sweep may have removed or replaced the name
        // between the open and the lock.
        if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(now, opened)) {
            // The callback runs before the unlink and while this lock is still held.
            if (with_it) with_it(dir, name);
            ::unlinkat(dir, name.c_str(), 0);
        }
    }
    ::close(fd);
}

}  // namespace

FreshLock lock_fresh_file(int fd) {
    struct stat st {};
    // The blocking lock waits out a sweep that holds the new file for a moment. A link count of 0
    // means that sweep unlinked it.
    if (lock_exclusive(fd, 0) != 0 || ::fstat(fd, &st) != 0) return FreshLock::Failed;
    // A sweep can catch the file between its making and its lock; it then has no name left.
    return st.st_nlink > 0 ? FreshLock::Held : FreshLock::Gone;
}

void sweep_leftovers(const std::string& folder, const std::function<bool(std::string_view)>& ours,
                     const std::function<void(int dir, const std::string& name)>& with_it) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    DIR* listing = ::fdopendir(dir);
    if (listing == nullptr) {
        ::close(dir);
        return;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> owner(listing, ::closedir);
    while (dirent* entry = ::readdir(listing)) {
        if (ours(entry->d_name)) remove_if_unused(dir, entry->d_name, with_it);
    }
}

int create_locked_file(const std::string& folder, std::string_view prefix, std::string& path) {
    // Sweeping only this prefix's pattern leaves other files in the folder alone.
    sweep_leftovers(folder, [prefix](std::string_view name) { return has_pattern(name, prefix); });
    const std::string pattern = folder + "/" + std::string(prefix) + "XXXXXX";
    for (int attempt = 0; attempt < 16; ++attempt) {
        path = pattern;
        int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // Gone retries with a new name. Held and Failed both end the loop.
        switch (lock_fresh_file(fd)) {
        case FreshLock::Held:
            return fd;
        case FreshLock::Gone:
            ::close(fd);
            continue;
        case FreshLock::Failed: {
            // errno is saved because unlink and close may overwrite it.
            int error = errno;
            ::unlink(path.c_str());
            ::close(fd);
            errno = error;
            return -1;
        }
        }
    }
    // Reached only when all 16 files were removed by sweeps before they could be locked.
    errno = EEXIST;
    return -1;
}

int link_locked_file(const std::string& folder, std::string_view prefix,
                     const std::string& existing, std::string& path) {
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        path = folder + "/" + std::string(prefix);
        for (int i = 0; i < 6; ++i) path += kNameChars[pick(source)];
        // EEXIST means the random name is taken, so another is tried. Any other failure ends at
        // once.
        if (::link(existing.c_str(), path.c_str()) == 0) return 0;
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace tc
