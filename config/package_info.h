// The program's package information: name and version for the update check, the application
// commands and the About item; the other fields are carried and read by nothing here. Built
// once from compiled-in texts by generated_context.
#pragma once

#include <string>
#include <string_view>

#include "support/semver.h"

namespace tc {

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string_view authors;       // carried
    std::string_view description;   // carried
    std::string_view internalName;  // carried
};

}  // namespace tc
