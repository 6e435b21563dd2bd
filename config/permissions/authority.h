// The permission authority: decides, on every page call, whether the call's command key is
// granted to the calling window, web view and origin. Built once by generated_context; the
// command bridge consults it under its lock. Its inputs (key, labels, origin) come from the
// page side of the trust boundary, so every decision fails closed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions/permission.h"
#include "config/permissions/resolved_command.h"
#include "support/json_value.h"

namespace tc {

// The command the bridge itself serves to hand out parked channel data; it needs no grant.
inline constexpr std::string_view kChannelFetchKey = "plugin:__SHELL_CHANNEL__|fetch";

struct ScopeRecord {
    std::vector<JsonValue> allow;
    std::vector<JsonValue> deny;
};

struct PermissionTables {
    CommandGrantMap allowedCommands;
    CommandGrantMap deniedCommands;
    std::map<std::uint64_t, ScopeRecord> commandScopes;
    OrderedTextMap<ScopeRecord> globalScopes;
    bool hasAppManifest = false;
};

// A lock-guarded table of resolved scope values; boxed so the authority stays movable.
struct ScopeCache {
    std::mutex mutex;
    std::vector<JsonValue> values;
};

struct ScopeTables {
    std::map<std::uint64_t, ScopeRecord> commandScopes;
    OrderedTextMap<ScopeRecord> globalScopes;
    std::map<std::uint64_t, std::unique_ptr<ScopeCache>> commandScopeCache;
    std::unique_ptr<ScopeCache> globalScopeCache;
};

// Read-only after new_permission_authority returns.
struct PermissionAuthority {
    // Carried: the granted table is derived from the manifests before the authority is made;
    // no decision reads them.
    ManifestMap manifests;
    CommandGrantMap allowedCommands;
    CommandGrantMap deniedCommands;
    ScopeTables scopeTables;  // carried: empty, and no command body reads scopes
    bool hasAppManifest = false;
};

PermissionAuthority new_permission_authority(ManifestMap manifests, PermissionTables tables);

// Where a call comes from, as the bridge's origin test classed it.
struct CallOrigin {
    enum class Kind { Local, Remote };
    // Fails closed: an origin that nobody classified is Remote.
    Kind kind = Kind::Remote;
    // Remote only: the calling page's address as the bridge took it from the request.
    std::string page_url;

    static CallOrigin local() { return {Kind::Local, {}}; }
    static CallOrigin remote(std::string page_url) { return {Kind::Remote, std::move(page_url)}; }
};

// The grants that apply to one call, copied in stored order; none when nothing applies
// (never an empty list). A matching denied entry wins over every grant.
std::optional<GrantList> match_command_grants(const PermissionAuthority& authority,
                                              std::string_view command_key,
                                              std::string_view window_label,
                                              std::string_view webview_label,
                                              const CallOrigin& origin);

// The bridge's answer before any command group runs: refuse, or go on with the grants.
struct GateDecision {
    // Fails closed: a decision that nobody made is a refusal.
    bool refused = true;
    // When refused: "Command {} not allowed by ACL" with the command key in the braces.
    std::string refusal;
    // When going on: the grants that matched, or none (an ungranted key that needs none).
    std::optional<GrantList> grants;
};

GateDecision apply_permission_gate(const PermissionAuthority& authority,
                                   std::string_view command_key, std::string_view window_label,
                                   std::string_view webview_label, const CallOrigin& origin);

}  // namespace tc
