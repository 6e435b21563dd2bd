// The program's package information: name and version for the update check and the
// application commands. Built once from compiled-in texts by generated_context.
#pragma once

#include <string>
#include <string_view>

#include "support/semver.h"

namespace tc {

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view internalName;
};

}  // namespace tc
