/*
 * Tests the permission gate by building a PermissionAuthority, either from the program's manifests
 * with allowed commands derived from them or from hand-built tables, and calling
 * apply_permission_gate or match_command_grants with a command key, window label, webview label
 * and CallOrigin. Each check looks at the refused flag, the exact refusal text and the grant
 * entries handed back. The main sweep takes its expectations from the test-side derivation of
 * default-set keys, not from the authority's own table. Table building and the gate are therefore
 * checked against an independent reading of the manifests. The smaller tests use one-key tables to
 * pin single rules: denied entries, webview patterns and empty tables.
 */
#include "config/permissions/authority.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "config/permissions/manifests.h"
#include "tests/config/permissions/derived_grants.h"

namespace tc {
namespace {

// The manifests go to build_allowed_commands before being moved into the authority, so the allowed
// table is derived from the same manifests the authority then holds.
PermissionAuthority program_authority() {
    ManifestMap manifests = build_permission_manifests();
    auto allowed = build_allowed_commands(manifests);
    EXPECT_TRUE(allowed.ok());
    PermissionTables tables;
    tables.allowedCommands = std::move(allowed).value();
    return new_permission_authority(std::move(manifests), std::move(tables));
}

// The pattern text is streamed into the failure message, so a literal that fails to compile names
// itself.
GlobPattern pattern(std::string_view text) {
    auto compiled = new_glob_pattern(text);
    EXPECT_TRUE(compiled.ok()) << text;
    return std::move(compiled).value();
}

// Builds the remote variant of ExecutionContext: the compiled pattern behind a shared const
// pointer, paired with its source text.
ExecutionContext remote_context(std::string_view text) {
    return RemoteContext{std::make_shared<const GlobPattern>(pattern(text)), std::string(text)};
}

// The exact message the gate is expected to give for every refused key, whatever the origin or
// labels.
std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// Every command of every manifest, from every origin and window label, plus keys that only
// look like granted ones. The expected outcome comes from the default sets, not from the
// authority's table.
TEST(PermissionGate, DecidesEveryCommandForEveryOriginAndWindowLabel) {
    const PermissionAuthority authority = program_authority();
    const auto granted = testing::keys_granted_by_default_sets(authority.manifests);

    std::vector<std::string> keys = testing::every_command_key(authority.manifests);
    // 177 is the number of allow records across all manifests, one key per command.
    ASSERT_EQ(keys.size(), 177u);
    // Each granted key adds four near-misses. For "plugin:window|title" they are
    // "plugin:window|Title", "plugin:window|titles", "plugin:window|title " and "window|title";
    // the last no longer starts with "plugin:", so a local call with it skips the gate.
    for (const auto& key : granted) {
        std::string upper = key;
        // command_key always puts a '|' between group and command, so the character after the bar
        // belongs to the command.
        const auto bar = upper.find('|');
        upper[bar + 1] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(upper[bar + 1])));
        keys.push_back(upper);
        keys.push_back(key + "s");
        keys.push_back(key + " ");
        keys.push_back(key.substr(std::string("plugin:").size()));
    }
    // Fixed keys: the channel-fetch key with its case changed or a suffix, a capitalized prefix, a
    // bare prefix, the empty key, an unprefixed command, and keys with an empty command or group.
    for (const char* key : {"plugin:__SHELL_CHANNEL__|fetch", "plugin:__shell_channel__|fetch",
                            "plugin:__SHELL_CHANNEL__|fetchx", "Plugin:window|title", "plugin:", "",
                            "title", "plugin:window|", "plugin:|title"}) {
        keys.emplace_back(key);
    }

    const CallOrigin origins[] = {CallOrigin::local(),
                                  CallOrigin::remote("https://example.com/page")};
    // Only "main" is an exact match; the others differ by case, suffix, prefix or emptiness, so a
    // pass on any of them would show the "main" pattern matching partially.
    const char* const window_labels[] = {"main", "Main", "main2", "xmain", ""};
    std::size_t decisions = 0, granted_passes = 0;
    for (const auto& key : keys) {
        for (const auto& origin : origins) {
            for (const char* window : window_labels) {
                const bool local = origin.kind == CallOrigin::Kind::Local;
                // A grant comes only from a local call, window "main" and a derived key. For
                // example, a remote call for "plugin:window|title" is refused, while a local
                // "window|title" from "xmain" passes with no grants.
                const bool has_grant =
                    local && std::string_view(window) == "main" && granted.count(key);
                const bool skips_gate = local && !key.starts_with("plugin:");
                const bool expect_pass =
                    has_grant || skips_gate || key == "plugin:__SHELL_CHANNEL__|fetch";

                // The web view label never stands in for the window label.
                const auto decision = apply_permission_gate(authority, key, window, "main", origin);
                ++decisions;
                const std::string where =
                    "key \"" + key + "\" window \"" + window + "\" " + (local ? "local" : "remote");
                // ASSERT stops at the first wrong decision, so the checks on refusal text and
                // grants never run against it.
                ASSERT_EQ(decision.refused, !expect_pass) << where;
                if (decision.refused) {
                    EXPECT_EQ(decision.refusal, refusal(key)) << where;
                    EXPECT_FALSE(decision.grants) << where;
                    continue;
                }
                // Passes without a matching grant, whether from skipping the gate or from channel
                // fetch, carry no grant list at all, not an empty one.
                ASSERT_EQ(decision.grants.has_value(), has_grant) << where;
                if (has_grant) {
                    ++granted_passes;
                    // Each derived key has one entry: local context, the window pattern "main", no
                    // webviews and no scope.
                    ASSERT_EQ(decision.grants->size(), 1u) << where;
                    const auto& entry = decision.grants->front();
                    EXPECT_TRUE(std::holds_alternative<LocalContext>(entry.executionContext))
                        << where;
                    ASSERT_EQ(entry.windows.size(), 1u) << where;
                    EXPECT_EQ(entry.windows.front().text(), "main") << where;
                    EXPECT_TRUE(entry.webviews.empty()) << where;
                    EXPECT_FALSE(entry.scopeId) << where;
                }
            }
        }
    }
    // 177 keys × 2 origins × 5 labels is the floor; the near-miss and fixed keys push the count
    // past it.
    EXPECT_GT(decisions, 177u * 2 * 5);
    // Granted keys pass with grants only from the local origin and window "main", so this counts
    // granted keys once each; the allowed table itself is checked elsewhere to hold 101.
    EXPECT_EQ(granted_passes, 101u);
}

// A denied entry whose execution context matches the call's origin refuses the call, even though
// its window pattern matches no label here. Denied Local refuses local calls only, and a denied
// remote pattern refuses only pages it matches.
TEST(PermissionGate, MatchingDeniedEntryRefusesWhateverTheLabels) {
    static const struct {
        const char* denied;  // nullptr: Local, otherwise a remote address pattern
        bool local_call;
        const char* page_url;
        bool expect_refused;
    } cases[] = {
        {nullptr, true, "", true},
        {nullptr, false, "https://good.example/", false},
        {"https://evil.example/*", false, "https://evil.example/x", true},
        {"https://evil.example/*", false, "https://good.example/", false},
        {"https://evil.example/*", true, "", false},
    };
    const char* const labels[] = {"main", "other", "view-1", ""};
    for (const auto& c : cases) {
        PermissionTables tables;
        // Two allowed entries, local for any window and remote https pages for any webview, so
        // without the denial every case here would pass.
        GrantList allowed(2);
        allowed[0].executionContext = LocalContext{};
        allowed[0].windows.push_back(pattern("*"));
        allowed[1].executionContext = remote_context("https://*");
        allowed[1].webviews.push_back(pattern("*"));
        resolved_command_map_insert(tables.allowedCommands, "plugin:window|title",
                                    std::move(allowed));
        GrantList denied(1);
        denied[0].executionContext =
            c.denied ? remote_context(c.denied) : ExecutionContext{LocalContext{}};
        // This window pattern never matches, which shows that window and webview labels play no
        // part in applying a denial.
        denied[0].windows.push_back(pattern("nothing-matches-this"));
        resolved_command_map_insert(tables.deniedCommands, "plugin:window|title",
                                    std::move(denied));
        const auto authority = new_permission_authority({}, std::move(tables));

        const auto origin = c.local_call ? CallOrigin::local() : CallOrigin::remote(c.page_url);
        for (const char* window : labels) {
            for (const char* webview : labels) {
                SCOPED_TRACE(std::string(c.denied ? c.denied : "local") + " " + c.page_url + " " +
                             window + "/" + webview);
                const auto decision = apply_permission_gate(authority, "plugin:window|title",
                                                            window, webview, origin);
                EXPECT_EQ(decision.refused, c.expect_refused);
                if (!decision.refused) {
                    // One entry applies: the one for the call's origin class.
                    ASSERT_TRUE(decision.grants);
                    ASSERT_EQ(decision.grants->size(), 1u);
                    EXPECT_EQ(std::holds_alternative<LocalContext>(
                                  decision.grants->front().executionContext),
                              c.local_call);
                }
            }
        }
    }
}

// An entry grants when either its webview patterns match the webview label or its window patterns
// match the window label. ("other", "panel-1") passes through the webview pattern and ("main",
// "x") through the window pattern. ("other", "panel") fails because "panel-*" needs the hyphen.
TEST(PermissionGate, WebViewPatternsGrantWithoutAWindowMatch) {
    PermissionTables tables;
    GrantList entries(1);
    entries[0].webviews.push_back(pattern("panel-*"));
    entries[0].windows.push_back(pattern("main"));
    resolved_command_map_insert(tables.allowedCommands, "plugin:event|emit", std::move(entries));
    const auto authority = new_permission_authority({}, std::move(tables));
    const auto local = CallOrigin::local();
    EXPECT_TRUE(match_command_grants(authority, "plugin:event|emit", "other", "panel-1", local));
    EXPECT_TRUE(match_command_grants(authority, "plugin:event|emit", "main", "x", local));
    EXPECT_FALSE(match_command_grants(authority, "plugin:event|emit", "other", "panel", local));
}

// With no allowed or denied commands, every manifest key and the bare "plugin:" are refused from
// both origins, with or without an app manifest. The channel-fetch key still passes, without
// grants.
TEST(PermissionGate, EmptyTablesRefuseEveryPluginKeyButChannelFetch) {
    for (const bool has_app_manifest : {false, true}) {
        PermissionTables tables;
        tables.hasAppManifest = has_app_manifest;
        const auto authority =
            new_permission_authority(build_permission_manifests(), std::move(tables));
        // With empty tables the per-command scope cache is empty, yet the global scope cache is
        // still present.
        EXPECT_TRUE(authority.scopeTables.commandScopeCache.empty());
        EXPECT_TRUE(authority.scopeTables.globalScopeCache);
        auto keys = testing::every_command_key(authority.manifests);
        keys.push_back("plugin:");
        for (const auto& origin :
             {CallOrigin::local(), CallOrigin::remote("https://example.com/")}) {
            for (const auto& key : keys) {
                const auto decision = apply_permission_gate(authority, key, "main", "main", origin);
                EXPECT_TRUE(decision.refused) << key;
                EXPECT_EQ(decision.refusal, refusal(key));
            }
            const auto fetch =
                apply_permission_gate(authority, kChannelFetchKey, "main", "main", origin);
            EXPECT_FALSE(fetch.refused);
            EXPECT_FALSE(fetch.grants);
            // Keys outside the plugin namespace need a grant once the app declares its own.
            const bool local = origin.kind == CallOrigin::Kind::Local;
            // Example: "my_command" passes only for a local call when hasAppManifest is false; a
            // remote call, or any call once an app manifest exists, is refused.
            EXPECT_EQ(
                apply_permission_gate(authority, "my_command", "main", "main", origin).refused,
                has_app_manifest || !local);
        }
    }
}

}  // namespace
}  // namespace tc
