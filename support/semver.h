// Semantic versions (SemVer 2.0.0): the package version and the versions an update server
// announces. The parser takes outside text and is strict; errors name the part at fault.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tc {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;

    std::string to_string() const;

    // Precedence order; build metadata takes no part, so 1.0.0+a == 1.0.0+b.
    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const {
        return (*this <=> other) == std::strong_ordering::equal;
    }
};

Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace tc
