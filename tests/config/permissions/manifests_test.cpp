/*
 * Checks the manifest map from build_permission_manifests and the allowed-command table that
 * build_allowed_commands derives from it. Per-manifest rows pin the iteration order, record
 * counts, first and last records, and default-set ends. The totals test checks every record
 * against the rule linking identifier, command and its opposite record, and its sums cross-check
 * the per-manifest rows. Other tests pin the core default set's stored order, show that
 * identifiers stay inside their own manifest, and cover the replace-and-return behaviour of the
 * three insert helpers. One static map, reached through manifests(), is shared by every test and
 * only read.
 */
#include "config/permissions/manifests.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/config/permissions/derived_grants.h"

namespace tc {
namespace {

// Built on the first call and kept for the rest of the run; every test reads the same instance.
const ManifestMap& manifests() {
    static const ManifestMap map = build_permission_manifests();
    return map;
}

// Permission identifiers in the map's own iteration order, so front and back are its first and
// last records.
std::vector<std::string> permission_keys(const PermissionManifest& manifest) {
    std::vector<std::string> keys;
    for (const auto& [key, permission] : manifest.permissions) keys.push_back(key);
    return keys;
}

TEST(PermissionManifests, EachManifestInOrderWithItsCountsAndEnds) {
    // commands counts allow records, which are half of all records; default_entries is the default
    // set's size. core has no records, so its first and last permission fields are null.
    static const struct {
        const char* key;
        std::size_t commands;
        std::size_t default_entries;
        const char* first_permission;
        const char* last_permission;
        const char* first_default;
        const char* last_default;
    } cases[] = {
        {"core", 0, 9, nullptr, nullptr, "core:path:default", "core:tray:default"},
        {"core:app", 18, 8, "allow-app-hide", "deny-version", "allow-version",
         "allow-supports-multiple-windows"},
        {"core:event", 4, 4, "allow-emit", "deny-unlisten", "allow-listen", "allow-emit-to"},
        {"core:image", 5, 5, "allow-from-bytes", "deny-size", "allow-new", "allow-size"},
        {"core:menu", 22, 22, "allow-append", "deny-text", "allow-new", "allow-set-icon"},
        {"core:path", 9, 9, "allow-basename", "deny-resolve-external-bin",
         "allow-resolve-directory", "allow-is-absolute"},
        {"core:resources", 1, 1, "allow-close", "deny-close", "allow-close", "allow-close"},
        {"core:tray", 16, 16, "allow-get-by-id", "deny-show-menu", "allow-new",
         "allow-set-icon-with-as-template"},
        {"core:webview", 18, 4, "allow-clear-all-browsing-data", "deny-webview-size",
         "allow-get-all-webviews", "allow-internal-toggle-devtools"},
        {"core:window", 79, 28, "allow-activity-name", "deny-unminimize", "allow-get-all-windows",
         "allow-internal-toggle-maximize"},
        {"log", 1, 1, "allow-log", "deny-log", "allow-log", "allow-log"},
        {"updater", 4, 4, "allow-check", "deny-install", "allow-check",
         "allow-download-and-install"},
    };
    // The map is walked in step with the rows, so its iteration order must equal the row order.
    ASSERT_EQ(manifests().size(), std::size(cases));
    auto it = manifests().begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto& [key, manifest] = *it++;
        EXPECT_EQ(key, c.key);
        const auto keys = permission_keys(manifest);
        // Two records per command, allow-X and deny-X.
        ASSERT_EQ(keys.size(), 2 * c.commands);
        if (c.first_permission) {
            EXPECT_EQ(keys.front(), c.first_permission);
            EXPECT_EQ(keys.back(), c.last_permission);
            // Allow half, then deny half, both in the same command order.
            EXPECT_EQ(keys[c.commands - 1].substr(6), keys.back().substr(5));
            EXPECT_EQ(keys[c.commands].substr(5), keys.front().substr(6));
        }
        ASSERT_TRUE(manifest.defaultSet);
        // The same shape holds for every manifest: the default set is named "default" with an
        // empty description, and there are no other sets and no global scope schema.
        EXPECT_EQ(manifest.defaultSet->identifier, "default");
        EXPECT_EQ(manifest.defaultSet->description, "");
        ASSERT_EQ(manifest.defaultSet->permissions.size(), c.default_entries);
        EXPECT_EQ(manifest.defaultSet->permissions.front(), c.first_default);
        EXPECT_EQ(manifest.defaultSet->permissions.back(), c.last_default);
        EXPECT_TRUE(manifest.permissionSets.empty());
        EXPECT_FALSE(manifest.globalScopeSchema);
    }
}

// Every record's identifier equals its map key and begins with "allow-" or "deny-". Its one
// command is the suffix with hyphens turned into underscores, for example
// "allow-set-visible-on-all-workspaces" gives "set_visible_on_all_workspaces". Its opposite record
// also exists, and it carries no description, scope, platforms or version.
TEST(PermissionManifests, TotalsAndTheIdentifierRuleHoldForEveryRecord) {
    std::size_t permissions = 0, allow_records = 0, default_entries = 0;
    std::set<std::string> distinct_commands;
    for (const auto& [manifest_key, manifest] : manifests()) {
        SCOPED_TRACE(manifest_key);
        default_entries += manifest.defaultSet->permissions.size();
        bool seen_deny = false;
        for (const auto& [key, permission] : manifest.permissions) {
            SCOPED_TRACE(key);
            ++permissions;
            EXPECT_EQ(permission.identifier, key);
            const bool allow = key.starts_with("allow-");
            ASSERT_TRUE(allow || key.starts_with("deny-"));
            EXPECT_FALSE(allow && seen_deny) << "allow record after a deny record";
            // seen_deny turns true at the first deny record and stays true, so any later allow
            // record trips the check above.
            seen_deny = seen_deny || !allow;
            const auto& named = allow ? permission.commands.allow : permission.commands.deny;
            const auto& other = allow ? permission.commands.deny : permission.commands.allow;
            ASSERT_EQ(named.size(), 1u);
            EXPECT_TRUE(other.empty());
            // Hyphens after the prefix turned back into underscores give the command.
            std::string command = key.substr(allow ? 6 : 5);
            std::replace(command.begin(), command.end(), '-', '_');
            EXPECT_EQ(named.front(), command);
            // The opposite record is looked up by the hyphenated suffix, not by the underscored
            // command.
            EXPECT_EQ(manifest.permissions.count((allow ? "deny-" : "allow-") +
                                                 key.substr(allow ? 6 : 5)),
                      1u);
            EXPECT_FALSE(permission.description || permission.scope.allow ||
                         permission.scope.deny || permission.platforms || permission.version);
            if (allow) {
                ++allow_records;
                distinct_commands.insert(command);
            }
        }
        // core's default set names other manifests' default sets, not records of its own, so the
        // membership check would fail for it.
        if (manifest_key == "core") continue;
        // Default sets name allow records of their own manifest, each once.
        const auto& members = manifest.defaultSet->permissions;
        EXPECT_EQ(std::set<std::string>(members.begin(), members.end()).size(), members.size());
        for (const auto& member : members) {
            EXPECT_TRUE(member.starts_with("allow-") && manifest.permissions.count(member))
                << member;
        }
    }
    EXPECT_EQ(manifests().size(), 12u);
    EXPECT_EQ(allow_records, 177u);
    // 169 distinct names against 177 allow records means some command names occur in several
    // manifests, such as "close" in core:resources and core:window.
    EXPECT_EQ(distinct_commands.size(), 169u);
    EXPECT_EQ(permissions, 354u);
    // 354 is 2 × 177. 111 is the sum of the default_entries column above:
    // 9+8+4+5+22+9+1+16+4+28+1+4.
    EXPECT_EQ(default_entries, 111u);
}

TEST(PermissionManifests, CoreDefaultSetKeepsItsStoredOrder) {
    const auto& core = manifests().at("core");
    EXPECT_TRUE(core.permissions.empty());
    // The order is as stored, not sorted: path comes before event, and tray comes last.
    EXPECT_EQ(core.defaultSet->permissions,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(manifests().at("core:window").permissions.begin()->first, "allow-activity-name");
    const auto window_keys = permission_keys(manifests().at("core:window"));
    // core:window has 79 commands, so index 78 is the last allow record and index 79 the first
    // deny record.
    EXPECT_EQ(window_keys[78], "allow-unminimize");
    EXPECT_EQ(window_keys[79], "deny-activity-name");
    const auto& updater = manifests().at("updater").defaultSet->permissions;
    // Stored order again: "allow-install" comes before "allow-download-and-install".
    EXPECT_EQ(updater, (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                                 "allow-download-and-install"}));
}

// An identifier used in two manifests gives two separate records; lookups never reach another
// manifest's records; the underscored spelling is not an identifier; and "default" lives in
// defaultSet, not permissionSets.
TEST(PermissionManifests, IdentifiersBelongToTheirOwnManifest) {
    const auto& resources_close = manifests().at("core:resources").permissions.at("allow-close");
    const auto& window_close = manifests().at("core:window").permissions.at("allow-close");
    EXPECT_NE(&resources_close, &window_close);
    EXPECT_EQ(window_close.commands.allow, std::vector<std::string>{"close"});
    EXPECT_EQ(manifests().at("core:event").permissions.count("allow-exit"), 0u);
    EXPECT_EQ(manifests().at("updater").permissions.count("allow-log"), 0u);
    EXPECT_EQ(manifests().at("core:window").permissions.count("allow-set_title"), 0u);
    EXPECT_EQ(manifests().at("core:menu").permissions.count("allow-join"), 0u);
    EXPECT_EQ(manifests().at("core:app").permissionSets.count("default"), 0u);
    EXPECT_EQ(manifests()
                  .at("core:window")
                  .permissions.at("deny-set-visible-on-all-workspaces")
                  .commands.deny,
              std::vector<std::string>{"set_visible_on_all_workspaces"});
}

// Each insert helper returns empty for a new key. For a key already present, it returns the
// displaced value, and the map keeps one entry holding the new value.
TEST(PermissionManifests, InsertOfAPresentKeyReplacesAndHandsBackTheOldValue) {
    ManifestMap map;
    PermissionManifest first;
    first.defaultSet = PermissionSet{"default", "", {"allow-a"}};
    EXPECT_FALSE(manifest_map_insert(map, "core:x", std::move(first)));
    PermissionManifest second;
    second.defaultSet = PermissionSet{"default", "", {"allow-b"}};
    const auto old = manifest_map_insert(map, "core:x", std::move(second));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->defaultSet->permissions, std::vector<std::string>{"allow-a"});
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("core:x").defaultSet->permissions, std::vector<std::string>{"allow-b"});

    OrderedTextMap<Permission> permissions;
    EXPECT_FALSE(permission_map_insert(permissions, "allow-a",
                                       Permission{"allow-a", {}, {{"a"}, {}}, {}, {}, {}}));
    const auto old_permission = permission_map_insert(
        permissions, "allow-a", Permission{"allow-a", {}, {{"b"}, {}}, {}, {}, {}});
    ASSERT_TRUE(old_permission);
    EXPECT_EQ(old_permission->commands.allow, std::vector<std::string>{"a"});
    EXPECT_EQ(permissions.size(), 1u);

    CommandGrantMap grants;
    EXPECT_FALSE(resolved_command_map_insert(grants, "plugin:a|b", GrantList(1)));
    const auto old_list = resolved_command_map_insert(grants, "plugin:a|b", GrantList(2));
    ASSERT_TRUE(old_list);
    EXPECT_EQ(old_list->size(), 1u);
    EXPECT_EQ(grants.at("plugin:a|b").size(), 2u);
}

// 101 keys: the 111 default entries minus core's nine set names and log's one entry, that is 97
// from core's nine manifests plus updater's 4.
TEST(AllowedCommands, AreTheCommandsOfTheCoreAndUpdaterDefaultSets) {
    const auto allowed = build_allowed_commands(manifests());
    ASSERT_TRUE(allowed.ok()) << allowed.error().debug();

    const auto expected = testing::keys_granted_by_default_sets(manifests());
    std::set<std::string> actual;
    for (const auto& [key, entries] : *allowed) actual.insert(key);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(allowed->size(), 101u);
    EXPECT_EQ(allowed->begin()->first, "plugin:app|bundle_type");
    EXPECT_EQ(allowed->rbegin()->first, "plugin:window|title");

    std::map<std::string, int> per_group;
    for (const auto& [key, entries] : *allowed) {
        SCOPED_TRACE(key);
        // "plugin:" is seven characters, so for "plugin:window|title" the bar is at 13 and the
        // substring of length 6 is "window".
        ++per_group[key.substr(7, key.find('|') - 7)];
        ASSERT_EQ(entries.size(), 1u);
        const auto& entry = entries.front();
        // Every derived entry is the same shape: local context, window pattern "main" that matches
        // "main", no webviews and no scope.
        EXPECT_TRUE(std::holds_alternative<LocalContext>(entry.executionContext));
        ASSERT_EQ(entry.windows.size(), 1u);
        EXPECT_EQ(entry.windows.front().text(), "main");
        EXPECT_TRUE(entry.windows.front().matches("main"));
        EXPECT_TRUE(entry.webviews.empty());
        EXPECT_FALSE(entry.scopeId);
    }
    // Each group's count equals its manifest's default_entries from the per-manifest rows, with
    // updater's 4 included although updater is not in core's default set.
    EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 8},
                                                     {"event", 4},
                                                     {"image", 5},
                                                     {"menu", 22},
                                                     {"path", 9},
                                                     {"resources", 1},
                                                     {"tray", 16},
                                                     {"updater", 4},
                                                     {"webview", 4},
                                                     {"window", 28}}));

    // A key that is a prefix of another comes first.
    auto it = allowed->find("plugin:updater|download");
    ASSERT_NE(it, allowed->end());
    EXPECT_EQ((++it)->first, "plugin:updater|download_and_install");
    EXPECT_EQ((++it)->first, "plugin:updater|install");
}

}  // namespace
}  // namespace tc
