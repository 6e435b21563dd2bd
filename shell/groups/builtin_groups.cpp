#include "shell/groups/builtin_groups.h"

#include "shell/bridge/bridge.h"
#include "shell/groups/command_table.h"
#include "shell/state/channel_data.h"
#include "shell/state/env.h"
#include "shell/state/plugin_store.h"

namespace tc {

namespace {

// The one list of built-in groups: registration order (the store's order) and the command
// names each dispatcher holds. A new group is one row here.
struct BuiltinGroup {
    std::string_view name;
    std::unique_ptr<CommandGroup> (*build)();
    std::vector<std::string_view> (*command_names)();
};

const BuiltinGroup kBuiltinGroups[] = {
    {"path", build_path_plugin, path_command_names},
    {"event", build_event_plugin, event_command_names},
    {"window", build_window_plugin, window_command_names},
    {"webview", build_webview_plugin, webview_command_names},
    {"app", build_app_plugin, app_command_names},
    {"resources", build_resources_plugin, resources_command_names},
    {"image", build_image_plugin, image_command_names},
    {"menu", build_menu_plugin, menu_command_names},
};

}  // namespace

Status register_builtin_groups(const ShellAppHandle& app) {
    // Web views are made only from the loop's first pass on, so the bridge is in place
    // before any page can call.
    install_command_bridge(app);

    for (const BuiltinGroup& group : kBuiltinGroups) TC_TRY(register_plugin(app, group.build()));
    return ok_status();
}

Status initialize_services(const ShellAppHandle& app) {
    app.manage_state(collect_environment());
    app.manage_state(Scopes{});
    app.manage_state(ChannelDataIpcQueue{});
    TC_TRY(register_plugin(app, build_channel_plugin()));

    return initialize_registered_plugins(app);
}

std::vector<std::string_view> group_command_names(std::string_view group) {
    for (const BuiltinGroup& g : kBuiltinGroups) {
        if (g.name == group) return g.command_names();
    }
    return {};
}

}  // namespace tc
