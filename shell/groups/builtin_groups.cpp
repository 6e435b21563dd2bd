#include "shell/groups/builtin_groups.h"

#include "shell/bridge/bridge.h"
#include "shell/state/channel_data.h"
#include "shell/state/env.h"
#include "shell/groups/command_table.h"
#include "shell/state/plugin_store.h"

namespace tc {

Status register_builtin_groups(const ShellAppHandle& app) {
    // Web views are made only from the loop's first pass on, so the bridge is in place
    // before any page can call.
    install_command_bridge(app);

    using Constructor = std::unique_ptr<CommandGroup> (*)(const ShellAppHandle&);
    static const Constructor kGroups[] = {
        [](const ShellAppHandle&) { return build_path_plugin(); },
        [](const ShellAppHandle& a) { return build_event_plugin(a); },
        [](const ShellAppHandle&) { return build_window_plugin(); },
        [](const ShellAppHandle&) { return build_webview_plugin(); },
        [](const ShellAppHandle&) { return build_app_plugin(); },
        [](const ShellAppHandle&) { return build_resources_plugin(); },
        [](const ShellAppHandle&) { return build_image_plugin(); },
        [](const ShellAppHandle&) { return build_menu_plugin(); },
    };
    for (Constructor make : kGroups) TC_TRY(register_plugin(app, make(app)));
    return ok_status();
}

Status initialize_services(const ShellAppHandle& app) {
    app.manage_state(collect_environment());
    app.manage_state(Scopes{});
    app.manage_state(ChannelDataIpcQueue{});
    TC_TRY(register_plugin(app, build_channel_plugin()));

    ShellManager& manager = app.manager();
    // On a copy of the list: a set-up may look up or register services.
    for (auto& service : plugin_snapshot(manager.pluginStore)) {
        TC_TRY(initialize_plugin(*service, app, manager.appConfig.plugins));
    }
    return ok_status();
}

std::vector<std::string_view> group_command_names(std::string_view group) {
    static const struct {
        std::string_view name;
        std::vector<std::string_view> (*names)();
    } kGroups[] = {
        {"path", path_command_names},   {"event", event_command_names},         {"window", window_command_names},
        {"webview", webview_command_names}, {"app", app_command_names},         {"resources", resources_command_names},
        {"image", image_command_names}, {"menu", menu_command_names},
    };
    for (const auto& g : kGroups) {
        if (g.name == group) return g.names();
    }
    return {};
}

}  // namespace tc
