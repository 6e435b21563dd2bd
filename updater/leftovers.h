// The files this program makes while it downloads or installs an update: made under a fixed
// name pattern and held under an exclusive flock for as long as they are in use, so that a
// later run can tell the leftovers of a killed one (unlocked) from files in use and remove
// them. Only files of our own pattern, owned by this user, are ever touched.
#pragma once

#include <string>
#include <string_view>

namespace tc {

// Makes a new private file (mode 0600, close-on-exec) from `path`, which ends in "XXXXXX"
// and receives the name, and locks it. Answers the descriptor, or -1 with errno set.
int create_locked_file(std::string& path);

// Removes the regular files in `folder` named `prefix` plus six name characters (the
// pattern create_locked_file fills), owned by this user and not locked by anyone. Errors
// are ignored: a file that cannot be removed is left as it is.
void sweep_leftovers(const std::string& folder, std::string_view prefix);

}  // namespace tc
