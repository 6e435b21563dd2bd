// Permission records and the manifest map: what each command group allows and denies,
// and its default grant. Built once from compiled-in data by generated_context and then
// owned, read-only, by the permission authority; no page input reaches these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_value.h"
#include "support/ordered_map.h"

namespace tc {

struct PermissionCommands {
    std::vector<std::string> allow;
    std::vector<std::string> deny;  // carried: no grant of this program uses a deny record
};

// Carried whole: no permission of this program has a scope.
struct PermissionScope {
    std::optional<std::vector<JsonValue>> allow;
    std::optional<std::vector<JsonValue>> deny;
};

// Allows or denies exactly one command: "allow-"/"deny-" + the command name with its
// underscores turned into hyphens; the name itself, underscores kept, sits in `commands`.
struct Permission {
    std::string identifier;
    std::optional<std::string> description;  // carried
    PermissionCommands commands;
    PermissionScope scope;                               // carried
    std::optional<std::vector<std::uint8_t>> platforms;  // carried
    std::optional<std::uint64_t> version;                // carried
};

struct PermissionSet {
    std::string identifier;
    std::string description;  // carried
    // Member names in stored order, which is not key order.
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionSet> defaultSet;
    OrderedTextMap<Permission> permissions;
    OrderedTextMap<PermissionSet> permissionSets;  // carried: empty in every manifest
    std::optional<JsonValue> globalScopeSchema;    // carried: absent in every manifest
};

using ManifestMap = OrderedTextMap<PermissionManifest>;

// Both inserts keep a stored key text on replace and hand back the value it held.
inline std::optional<PermissionManifest> manifest_map_insert(ManifestMap& manifests,
                                                             std::string key,
                                                             PermissionManifest manifest) {
    return ordered_map_insert(manifests, std::move(key), std::move(manifest));
}

inline std::optional<Permission> permission_map_insert(OrderedTextMap<Permission>& permissions,
                                                       std::string identifier,
                                                       Permission permission) {
    return ordered_map_insert(permissions, std::move(identifier), std::move(permission));
}

}  // namespace tc
