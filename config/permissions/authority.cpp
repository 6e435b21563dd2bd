/*
 * Decides whether a page call's command key is granted, using the tables held in a
 * PermissionAuthority. new_permission_authority moves prepared tables into a new authority and
 * gives each command scope, and the global scope, an empty boxed cache. apply_permission_gate asks
 * match_command_grants, which first checks the denied entries and then collects allowed entries
 * whose execution context fits the origin and whose window or web view patterns fit the labels.
 * The gate then refuses only when a grant was required and none was found.
 */
#include "config/permissions/authority.h"

#include <utility>
#include <variant>

namespace tc {
namespace {

// A remote entry fits only a remote call whose page URL matches its pattern, and an entry with no
// pattern fits no remote call; every other context fits only local calls.
bool context_matches(const ExecutionContext& context, const CallOrigin& origin) {
    if (const auto* remote = std::get_if<RemoteContext>(&context)) {
        return origin.kind == CallOrigin::Kind::Remote && remote->pattern &&
               remote->pattern->matches(origin.page_url);
    }
    return origin.kind == CallOrigin::Kind::Local;
}

// An empty pattern list matches no label.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    for (const auto& pattern : patterns) {
        if (pattern.matches(label)) return true;
    }
    return false;
}

}  // namespace

PermissionAuthority new_permission_authority(ManifestMap manifests, PermissionTables tables) {
    PermissionAuthority authority;
    // The caches are keyed from tables.commandScopes before that table is moved into the authority
    // below; iterating after the move would find nothing to key.
    for (const auto& [id, scope] : tables.commandScopes) {
        authority.scopeTables.commandScopeCache.emplace(id, std::make_unique<ScopeCache>());
    }
    authority.scopeTables.globalScopeCache = std::make_unique<ScopeCache>();
    authority.manifests = std::move(manifests);
    authority.allowedCommands = std::move(tables.allowedCommands);
    authority.deniedCommands = std::move(tables.deniedCommands);
    authority.scopeTables.commandScopes = std::move(tables.commandScopes);
    authority.scopeTables.globalScopes = std::move(tables.globalScopes);
    authority.hasAppManifest = tables.hasAppManifest;
    return authority;
}

std::optional<GrantList> match_command_grants(const PermissionAuthority& authority,
                                              std::string_view command_key,
                                              std::string_view window_label,
                                              std::string_view webview_label,
                                              const CallOrigin& origin) {
    const std::string key(command_key);

    // A denied entry for the call's origin refuses whatever the labels say.
    if (auto denied = authority.deniedCommands.find(key);
        denied != authority.deniedCommands.end()) {
        for (const auto& entry : denied->second) {
            if (context_matches(entry.executionContext, origin)) return std::nullopt;
        }
    }

    // A key with no allowed entry has no grants; whether that refuses the call is the gate's
    // choice.
    const auto allowed = authority.allowedCommands.find(key);
    if (allowed == authority.allowedCommands.end()) return std::nullopt;
    GrantList grants;
    for (const auto& entry : allowed->second) {
        if (!context_matches(entry.executionContext, origin)) continue;
        // A match on either label suffices: an entry with windows ["main"] and no web view
        // patterns grants a call from window "main" whatever its web view label is.
        if (any_matches(entry.webviews, webview_label) ||
            any_matches(entry.windows, window_label)) {
            grants.push_back(entry);
        }
    }
    // Nothing is returned rather than an empty list, so callers only have to test for presence.
    if (grants.empty()) return std::nullopt;
    return grants;
}

GateDecision apply_permission_gate(const PermissionAuthority& authority,
                                   std::string_view command_key, std::string_view window_label,
                                   std::string_view webview_label, const CallOrigin& origin) {
    auto grants = match_command_grants(authority, command_key, window_label, webview_label, origin);
    // A grant is required for keys with the plugin prefix, for every key once an app manifest
    // exists, and for every remote call; otherwise an ungranted key passes with no grants.
    const bool needs_grant = command_key.starts_with(kPluginPrefix) || authority.hasAppManifest ||
                             origin.kind == CallOrigin::Kind::Remote;
    // The channel fetch key passes this test even with no grants, including when a denied entry
    // stripped them.
    if (needs_grant && command_key != kChannelFetchKey && !grants) {
        std::string refusal;
        refusal.reserve(command_key.size() + 28);
        refusal.append("Command ").append(command_key).append(" not allowed by ACL");
        return GateDecision{true, std::move(refusal), std::nullopt};
    }
    // Going on with no grants is possible here, for a key that needs none.
    return GateDecision{false, {}, std::move(grants)};
}

}  // namespace tc
