/*
 * Builds the "app" command group: the table maps each command name to a handler, and
 * table_dispatcher routes page calls to them by name. The handlers answer from the group handle's
 * package info and identifier, the TC_SHELL_VERSION macro, or the environment. Rows given nullptr
 * carry no handler in this file.
 */
#include <cstdlib>

#include "config/package_info.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"

namespace tc {

namespace {

CommandResult app_version(const GroupHandle& app, Invoke&) {
    return JsonValue(app.package_info().version.to_string());
}

CommandResult app_name(const GroupHandle& app, Invoke&) {
    return JsonValue(app.package_info().name);
}

CommandResult app_identifier(const GroupHandle& app, Invoke&) {
    return JsonValue(app.identifier());
}

// Answers the version of the shell built into the program, not the packaged app's version that
// app_version returns.
CommandResult app_shell_version(const GroupHandle&, Invoke&) { return JsonValue(TC_SHELL_VERSION); }

// The only package form this build can recognise by itself is an AppImage, whose runtime
// announces itself in APPIMAGE; anything else is unknown (null).
CommandResult app_bundle_type(const GroupHandle&, Invoke&) {
    // getenv is non-null even when APPIMAGE is set to an empty string, which therefore still
    // answers "appimage".
    return std::getenv("APPIMAGE") ? JsonValue("appimage") : JsonValue(nullptr);
}

CommandResult app_supports_multiple_windows(const GroupHandle&, Invoke&) { return JsonValue(true); }

// Rows are in alphabetical order, and app_command_names reports them in this order.
constexpr CommandEntry kAppCommands[] = {
    {"app_hide", nullptr},
    {"app_show", nullptr},
    {"bundle_type", app_bundle_type},
    {"default_window_icon", nullptr},
    {"exit", nullptr},
    {"fetch_data_store_identifiers", nullptr},
    {"fetch_profile_identifiers", nullptr},
    {"identifier", app_identifier},
    {"name", app_name},
    {"remove_data_store", nullptr},
    {"remove_profile", nullptr},
    {"set_app_theme", nullptr},
    {"set_dock_visibility", nullptr},
    {"shell_version", app_shell_version},
    {"supports_multiple_windows", app_supports_multiple_windows},
    {"version", app_version},
};

}  // namespace

std::unique_ptr<CommandGroup> build_app_plugin() {
    auto group = std::make_unique<CommandGroup>("app");
    // Reads settings as EmptySettings; the set-up ignores its arguments and always succeeds.
    group->set_setup(CommandGroup::typed_setup<EmptySettings>(
        read_empty_settings,
        [](const GroupHandle&, const PluginApi&, EmptySettings) { return ok_status(); }));
    group->set_dispatcher(table_dispatcher(kAppCommands));
    return group;
}

// Taken from the same table the dispatcher uses, so the names reported cannot drift from the
// commands dispatched.
std::vector<std::string_view> app_command_names() { return names_of(kAppCommands); }

}  // namespace tc
