#include "shell/state/plugin_store.h"

#include <algorithm>

#include "runtime/stop.h"
#include "shell/state/app_handle.h"

namespace tc {

void add_plugin(PluginList& list, std::shared_ptr<Plugin> plugin) {
    std::erase_if(list, [&](const std::shared_ptr<Plugin>& entry) {
        return entry->name() == plugin->name();
    });
    list.push_back(std::move(plugin));
}

std::shared_ptr<Plugin> find_plugin(PluginStore& store, std::string_view name) {
    auto list = store.lock_or_stop(kPoisonedPluginStore);
    for (const auto& service : *list) {
        if (service->name() == name) return service;
    }
    return nullptr;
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
    auto status = plugin.initialize(app, settings);
    if (!status.ok()) return plugin_initialization_error(plugin.name(), status.error().message);
    return ok_status();
}

Status register_plugin(const ShellAppHandle& app, std::unique_ptr<Plugin> plugin) {
    ShellManager& manager = app.manager();
    auto store = unwrap(manager.pluginStore.lock());
    TC_TRY(initialize_plugin(*plugin, app, manager.appConfig.plugins));
    add_plugin(*store, std::move(plugin));
    return ok_status();
}

}  // namespace tc
