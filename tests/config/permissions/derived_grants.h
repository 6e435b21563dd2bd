// Test-side view of the manifests: every command they name, and the command keys that the
// program's one grant ("core" default sets plus the "updater" default set) should yield,
// worked out from the default-set identifiers alone.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/permissions/permission.h"

namespace tc::testing {

inline std::string group_of(const std::string& manifest_key) {
    return manifest_key.starts_with("core:") ? manifest_key.substr(5) : manifest_key;
}

inline std::string command_key(const std::string& manifest_key, const std::string& command) {
    return "plugin:" + group_of(manifest_key) + "|" + command;
}

// One command key per command of every manifest (177), from the allow records.
inline std::vector<std::string> every_command_key(const ManifestMap& manifests) {
    std::vector<std::string> keys;
    for (const auto& [manifest_key, manifest] : manifests) {
        for (const auto& [id, permission] : manifest.permissions) {
            for (const auto& command : permission.commands.allow)
                keys.push_back(command_key(manifest_key, command));
        }
    }
    return keys;
}

inline std::set<std::string> keys_granted_by_default_sets(const ManifestMap& manifests) {
    const std::string suffix = ":default";
    std::vector<std::string> granted_manifests;
    for (const auto& set_name : manifests.at("core").defaultSet->permissions) {
        granted_manifests.push_back(set_name.substr(0, set_name.size() - suffix.size()));
    }
    granted_manifests.push_back("updater");

    std::set<std::string> keys;
    for (const auto& manifest_key : granted_manifests) {
        for (const auto& id : manifests.at(manifest_key).defaultSet->permissions) {
            std::string command = id.substr(std::string("allow-").size());
            std::replace(command.begin(), command.end(), '-', '_');
            keys.insert(command_key(manifest_key, command));
        }
    }
    return keys;
}

}  // namespace tc::testing
