// The files this program makes and holds while it works (an update's download and install, the
// part files of downloads): each is made under a fixed name pattern and held under an exclusive
// flock for as long as it is in use, so that a later run can tell the leftovers of a killed one
// (unlocked) from files in use and remove them. Only regular files of the caller's own pattern,
// owned by this user, are ever touched. Callers: the updater, the downloads' files; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tc {

enum class FreshLock {
    Held,    // the file is locked and still has its name
    Gone,    // a sweep of another copy removed it before the lock was taken: make another
    Failed,  // errno tells why
};

// Takes the exclusive lock of a file this copy has just made (exclusively) under `fd`, waiting
// for a sweep that holds it for a moment.
FreshLock lock_fresh_file(int fd);

// Removes the leftovers in `folder`: the regular files whose names `ours` accepts, owned by this
// user and locked by nobody. Each goes while this sweep holds its lock, and only while its name
// still leads to the file that was locked; `with_it(dir, name)`, when given, runs just before
// (under the same lock) to remove the files that belong to it (`dir`: the folder's descriptor).
// A file that cannot be removed is left as it is.
void sweep_leftovers(const std::string& folder, const std::function<bool(std::string_view)>& ours,
                     const std::function<void(int dir, const std::string& name)>& with_it = {});

// Makes a new private file (mode 0600, close-on-exec) in `folder`, named `prefix` plus six
// name characters, and locks it; `path` receives its path. Answers the descriptor, or -1 with
// errno set. First removes the leftovers of earlier runs: the files of the same pattern.
int create_locked_file(const std::string& folder, std::string_view prefix, std::string& path);

// Gives the file `existing` a second name in `folder` of the same pattern; `path` receives it.
// Answers 0, or -1 with errno set (EPERM or EOPNOTSUPP where the file system has no hard
// links). The caller holds the file locked, so no sweep takes the new name for a leftover.
int link_locked_file(const std::string& folder, std::string_view prefix,
                     const std::string& existing, std::string& path);

}  // namespace tc
