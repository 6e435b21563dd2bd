#include "shell/state/plugin_store.h"

#include <algorithm>

#include "runtime/stop.h"
#include "shell/state/app_handle.h"
#include "shell/state/shell_manager.h"

namespace tc {

PluginList add_plugin(PluginList& list, std::shared_ptr<Plugin> plugin) {
    PluginList removed;
    std::erase_if(list, [&](std::shared_ptr<Plugin>& entry) {
        if (entry->name() != plugin->name()) return false;
        removed.push_back(std::move(entry));
        return true;
    });
    list.push_back(std::move(plugin));
    return removed;
}

std::shared_ptr<Plugin> find_plugin(PluginStore& store, std::string_view name) {
    auto list = store.lock_or_stop(kPoisonedPluginStore);
    for (const auto& service : *list) {
        if (service->name() == name) return service;
    }
    return nullptr;
}

PluginList plugin_snapshot(PluginStore& store, std::source_location where) {
    return *store.lock_or_stop(kPoisonedPluginStore, where);
}

Error plugin_initialization_error(const std::string& name, const std::string& text) {
    return make_error("failed to initialize plugin `" + name + "`: " + text,
                      "PluginInitialization(" + debug_quote(name) + ", " + debug_quote(text) + ")");
}

Status initialize_plugin(Plugin& plugin, const ShellAppHandle& app,
                         const PluginSettingsMap& plugins) {
    JsonValue settings;  // null when the map has no entry
    if (!plugins.empty()) {
        auto it = plugins.find(plugin.name());
        if (it != plugins.end()) settings = it->second;
    }
    auto status = plugin.initialize(GroupHandle(app), settings);
    if (!status.ok()) return plugin_initialization_error(plugin.name(), status.error().message);
    return ok_status();
}

Status register_plugin(const ShellAppHandle& app, std::unique_ptr<Plugin> plugin) {
    ShellManager& manager = app.manager();
    // A poisoned store stops before the plugin is initialised.
    manager.check_plugin_store();
    // Initialised outside the lock: a set-up that looks up or registers a service would
    // otherwise wait on itself. Initialise-then-add still holds (a plugin whose set-up fails
    // never enters the store), and add_plugin, under the lock, keeps one entry per name
    // whatever registered in between: of two plugins with one name, the one added last stays.
    TC_TRY(initialize_plugin(*plugin, app, manager.app_config().plugins));
    // A plugin this one replaces is released after the lock, like any other plugin code.
    PluginList replaced = manager.add_plugin(std::move(plugin));
    return ok_status();
}

Status initialize_registered_plugins(const ShellAppHandle& app, std::source_location where) {
    ShellManager& manager = app.manager();
    // On a copy of the list: a set-up may look up or register services.
    for (auto& service : manager.plugins(where)) {
        TC_TRY(initialize_plugin(*service, app, manager.app_config().plugins));
    }
    return ok_status();
}

}  // namespace tc
