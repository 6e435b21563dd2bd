// The files this program makes while it downloads or installs an update: made under a fixed
// name pattern and held under an exclusive flock for as long as they are in use, so that a
// later run can tell the leftovers of a killed one (unlocked) from files in use and remove
// them. Only files of our own pattern, owned by this user, are ever touched.
#pragma once

#include <string>
#include <string_view>

namespace tc {

// Makes a new private file (mode 0600, close-on-exec) in `folder`, named `prefix` plus six
// name characters, and locks it; `path` receives its path. Answers the descriptor, or -1 with
// errno set. First removes the leftovers of earlier runs: the regular files of the same
// pattern in `folder`, owned by this user and not locked by anyone (a file that cannot be
// removed is left as it is).
int create_locked_file(const std::string& folder, std::string_view prefix, std::string& path);

// Gives the file `existing` a second name in `folder` of the same pattern; `path` receives it.
// Answers 0, or -1 with errno set (EPERM or EOPNOTSUPP where the file system has no hard
// links). The caller holds the file locked, so no sweep takes the new name for a leftover.
int link_locked_file(const std::string& folder, std::string_view prefix,
                     const std::string& existing, std::string& path);

}  // namespace tc
