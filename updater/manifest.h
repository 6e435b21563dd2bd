// The update manifest an endpoint answers with (JSON): the offered version, notes, date,
// and the package address and signature per target. Server input: read strictly and
// bounded; every fault is an error value that names what is wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.h"
#include "support/result.h"
#include "support/rfc3339.h"
#include "support/semver.h"

namespace tc {

// Larger manifests are refused before they are parsed.
inline constexpr std::size_t kMaxManifestSize = 1024 * 1024;

struct ManifestPackage {
    std::string url;
    std::string signature;  // base64 of a minisign signature file
    std::string target;     // the "platforms" key it came from; empty for the top-level form
};

struct UpdateManifest {
    SemanticVersion version;
    std::string versionText;  // as written, a leading "v" included
    std::optional<std::string> notes;
    std::optional<DateTime> pubDate;
    JsonValue raw;
};

// Reads the manifest text; the package entry is chosen later by `select_package`.
Result<UpdateManifest> parse_update_manifest(std::string_view text);

// The package for the first of `targets` that the manifest has ("platforms" form), or
// the top-level "url"/"signature" (other form). `allow_http` lets the package address be
// plain http (dangerousInsecureTransportProtocol).
Result<ManifestPackage> select_package(const UpdateManifest& manifest,
                                       const std::vector<std::string>& targets, bool allow_http);

}  // namespace tc
