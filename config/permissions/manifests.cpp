/*
 * Builds the compiled-in permission manifests and the program's one table of allowed command keys.
 * build_permission_manifests makes an umbrella "core" manifest, whose default set only names other
 * groups' default sets, plus one manifest per kManifests row holding an allow and a deny
 * permission for each command. build_allowed_commands walks the "core" and "updater" default sets
 * through collect_default_grants, which follows references to further default sets, and grants
 * every resulting key to window "main" for local pages. The grant step looks manifests up with
 * at(), so it expects the map that build_permission_manifests returns.
 */
#include "config/permissions/manifests.h"

#include <array>
#include <string_view>

namespace tc {
namespace {

// One command group's manifest, written once: its commands in byte order (the order in
// which their permissions are built) and its default set in stored order, both as command
// names separated by spaces. Identifiers are derived from the names.
struct ManifestData {
    std::string_view key;
    std::string_view commands;
    std::string_view default_set;
};

// Words in these lists are split on single spaces, so a doubled or leading space would yield an
// empty word; each default-set word must also appear in the same row's command list, because
// collect_default_grants looks its permission up with at().
constexpr std::array<ManifestData, 11> kManifests{{
    {"core:app",
     "app_hide app_show bundle_type default_window_icon exit fetch_data_store_identifiers "
     "fetch_profile_identifiers identifier name register_listener remove_data_store "
     "remove_listener "
     "remove_profile set_app_theme set_dock_visibility shell_version supports_multiple_windows "
     "version",
     "version name shell_version identifier bundle_type register_listener remove_listener "
     "supports_multiple_windows"},
    {"core:event", "emit emit_to listen unlisten", "listen unlisten emit emit_to"},
    {"core:image", "from_bytes from_path new rgba size", "new from_bytes from_path rgba size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     "new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
     "set_as_window_menu text set_text is_enabled set_enabled set_accelerator "
     "set_as_windows_menu_for_nsapp "
     "set_as_help_menu_for_nsapp is_checked set_checked set_icon"},
    {"core:path",
     "basename dirname extname is_absolute join normalize resolve resolve_directory "
     "resolve_external_bin",
     "resolve_directory resolve_external_bin resolve normalize join dirname extname basename "
     "is_absolute"},
    {"core:resources", "close", "close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_templated "
     "set_icon_with_as_template "
     "set_menu set_native_icon set_show_menu_on_left_click set_show_menu_on_right_click "
     "set_temp_dir_path "
     "set_title set_tooltip set_visible show_menu",
     "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible "
     "set_temp_dir_path "
     "set_icon_templated set_native_icon set_show_menu_on_left_click set_show_menu_on_right_click "
     "show_menu "
     "set_icon_as_template set_icon_with_as_template"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
     "internal_toggle_devtools "
     "print reparent set_webview_auto_resize set_webview_background_color set_webview_focus "
     "set_webview_position set_webview_size set_webview_zoom webview_close webview_hide "
     "webview_position "
     "webview_show webview_size",
     "get_all_webviews webview_position webview_size internal_toggle_devtools"},
    {"core:window",
     "activity_name available_monitors center close create current_monitor cursor_position destroy "
     "get_all_windows hide inner_position inner_size internal_toggle_maximize is_always_on_top "
     "is_closable "
     "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable "
     "is_minimized is_resizable is_visible maximize minimize monitor_from_point outer_position "
     "outer_size "
     "primary_monitor request_user_attention scale_factor scene_identifier set_always_on_bottom "
     "set_always_on_top set_background_color set_badge_count set_badge_label set_closable "
     "set_content_protected set_cursor_grab set_cursor_icon set_cursor_position set_cursor_visible "
     "set_decorations set_effects set_enabled set_focus set_focusable set_fullscreen "
     "set_fullscreen_on_monitor set_icon set_ignore_cursor_events set_max_size set_maximizable "
     "set_min_size set_minimizable set_overlay_icon set_position set_progress_bar set_resizable "
     "set_shadow "
     "set_simple_fullscreen set_size set_size_constraints set_skip_taskbar set_theme set_title "
     "set_title_bar_style set_visible_on_all_workspaces show start_dragging start_resize_dragging "
     "theme "
     "title toggle_maximize unmaximize unminimize",
     "get_all_windows scale_factor inner_position outer_position inner_size outer_size "
     "is_fullscreen "
     "is_minimized is_maximized is_focused is_decorated is_resizable is_maximizable is_minimizable "
     "is_closable is_visible is_enabled title current_monitor primary_monitor monitor_from_point "
     "available_monitors cursor_position theme is_always_on_top activity_name scene_identifier "
     "internal_toggle_maximize"},
    {"log", "log", "log"},
    {"updater", "check download download_and_install install",
     "check download install download_and_install"},
}};

// The umbrella manifest's default set names these groups' default sets, in this order.
constexpr std::string_view kCoreDefaultGroups =
    "path event window webview app image resources menu tray";

// The umbrella manifest's key, and one of the two default sets granted below.
constexpr std::string_view kCoreKey = "core";
constexpr std::string_view kCorePrefix = "core:";
// A default-set member ending in this suffix names another manifest's default set rather than a
// permission.
constexpr std::string_view kDefaultSuffix = ":default";
constexpr std::string_view kAllowPrefix = "allow-";
constexpr std::string_view kDenyPrefix = "deny-";

// Calls f on each word in turn and never on an empty list. For "a b", find returns 1, f gets "a",
// two characters are dropped, then find returns npos, so f gets "b" and the loop stops.
template <typename F>
void for_each_word(std::string_view list, F&& f) {
    while (!list.empty()) {
        const auto end = list.find(' ');
        f(list.substr(0, end));
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
}

// Used only to size the reserve before the words are pushed.
std::size_t word_count(std::string_view list) {
    std::size_t count = 0;
    for_each_word(list, [&](std::string_view) { ++count; });
    return count;
}

// Sizes the result first, so the joined text is built with a single allocation.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (auto part : parts) size += part.size();
    std::string text;
    text.reserve(size);
    for (auto part : parts) text += part;
    return text;
}

// "allow-" or "deny-" followed by the command name with every underscore as a hyphen.
std::string permission_identifier(std::string_view prefix, std::string_view command) {
    // Only characters after the prefix are changed, so "set_icon" with "allow-" becomes
    // "allow-set-icon".
    std::string id = concat({prefix, command});
    for (auto i = prefix.size(); i < id.size(); ++i) {
        if (id[i] == '_') id[i] = '-';
    }
    return id;
}

// Every set is named "default", which is what the ":default" suffix in umbrella references points
// at.
PermissionSet default_set(std::vector<std::string> members) {
    return PermissionSet{"default", "", std::move(members)};
}

PermissionManifest build_group_manifest(const ManifestData& data) {
    std::vector<std::string> members;
    members.reserve(word_count(data.default_set));
    for_each_word(data.default_set, [&](std::string_view command) {
        members.push_back(permission_identifier(kAllowPrefix, command));
    });

    PermissionManifest manifest;
    manifest.defaultSet = default_set(std::move(members));
    // All allow records, then all deny records: byte order of the identifiers.
    for (auto prefix : {kAllowPrefix, kDenyPrefix}) {
        // Each permission lists only its own command, under allow or under deny according to the
        // prefix.
        const bool allow = prefix == kAllowPrefix;
        for_each_word(data.commands, [&](std::string_view command) {
            Permission permission;
            permission.identifier = permission_identifier(prefix, command);
            (allow ? permission.commands.allow : permission.commands.deny).emplace_back(command);
            // The key is copied before the permission is moved, since the identifier lives inside
            // the permission.
            std::string key = permission.identifier;
            permission_map_insert(manifest.permissions, std::move(key), std::move(permission));
        });
    }
    return manifest;
}

// The umbrella has a default set and no permissions of its own; group "path" becomes the member
// "core:path:default".
PermissionManifest build_core_manifest() {
    std::vector<std::string> members;
    members.reserve(word_count(kCoreDefaultGroups));
    for_each_word(kCoreDefaultGroups, [&](std::string_view group) {
        members.push_back(concat({kCorePrefix, group, kDefaultSuffix}));
    });
    PermissionManifest manifest;
    manifest.defaultSet = default_set(std::move(members));
    return manifest;
}

// The page-side group name of a manifest: its key without the "core:" prefix.
std::string_view group_name(std::string_view manifest_key) {
    // Only "core:" is stripped, so "core:app" gives "app" while "updater" and "log" stay as they
    // are.
    if (manifest_key.starts_with(kCorePrefix)) manifest_key.remove_prefix(kCorePrefix.size());
    return manifest_key;
}

// Collects the commands that a default set allows, following entries that name the
// default set of another manifest.
void collect_default_grants(const ManifestMap& manifests, std::string_view manifest_key,
                            std::vector<std::string>& keys) {
    // Every referenced key must be in the map for the at() lookup; a manifest with no default set
    // adds nothing.
    const auto& manifest = manifests.at(std::string(manifest_key));
    if (!manifest.defaultSet) return;
    for (const auto& member : manifest.defaultSet->permissions) {
        std::string_view name = member;
        // For "core:path:default" the suffix is cut to "core:path" and that manifest's own default
        // set is walked in place of this member.
        if (name.ends_with(kDefaultSuffix)) {
            name.remove_suffix(kDefaultSuffix.size());
            collect_default_grants(manifests, name, keys);
            continue;
        }
        // A key is the plugin prefix, the group name, a bar and the command: "version" in
        // "core:app" gives the prefix followed by "app|version".
        for (const auto& command : manifest.permissions.at(member).commands.allow) {
            keys.push_back(concat({kPluginPrefix, group_name(manifest_key), "|", command}));
        }
    }
}

}  // namespace

ManifestMap build_permission_manifests() {
    ManifestMap manifests;
    // The umbrella is inserted before the groups it refers to; the references are only followed
    // later, when grants are collected.
    manifest_map_insert(manifests, std::string(kCoreKey), build_core_manifest());
    for (const auto& data : kManifests) {
        manifest_map_insert(manifests, std::string(data.key), build_group_manifest(data));
    }
    return manifests;
}

Result<CommandGrantMap> build_allowed_commands(const ManifestMap& manifests) {
    // The program's one grant: to window "main", for local pages, of the "core" and the
    // "updater" default sets.
    std::vector<std::string> keys;
    // Keys are gathered in walk order: the core groups in kCoreDefaultGroups order, then the
    // updater's default set.
    for (auto set : {kCoreKey, std::string_view("updater")})
        collect_default_grants(manifests, set, keys);

    // The "main" pattern is built once and copied into every entry; if building it fails, that
    // error is what this function returns.
    TC_ASSIGN_OR_RETURN(const GlobPattern main_window, new_glob_pattern("main"));
    CommandGrantMap allowed;
    for (auto& key : keys) {
        GrantList entries;
        entries.reserve(1);
        // Each key gets a single entry: local pages only, window pattern "main", and no web view
        // patterns.
        entries.push_back(ResolvedCommand{LocalContext{}, {main_window}, {}, std::nullopt});
        resolved_command_map_insert(allowed, std::move(key), std::move(entries));
    }
    return allowed;
}

}  // namespace tc
